// Where the keyboard focus is, for journeys driven by the keyboard alone.
import type { Locator, Page } from 'playwright-core';
import { expect } from 'vitest';

/** A short description of the focused element, for assertions and messages. */
export const focused = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return { where: 'body', name: '' };
    const where = el.closest('[role="dialog"]') ? 'dialog' : el.closest('[data-popover]') ? 'popover' : el.closest('aside') ? 'sidebar' : 'page';
    return { where, name: (el.getAttribute('aria-label') ?? el.getAttribute('placeholder') ?? el.textContent ?? '').trim() };
  });

export async function expectTabStaysInDialog(page: Page, presses: number): Promise<void> {
  for (const key of ['Tab', 'Shift+Tab']) {
    for (let n = 0; n < presses; n++) {
      await page.keyboard.press(key);
      expect((await focused(page)).where, `after ${n + 1} × ${key}`).toBe('dialog');
    }
  }
}

/**
 * Opens a dialog with Enter on its opener, checks that the focus went in and
 * stays in on Tab, closes it with Escape and checks the focus came back.
 * The opener keeps the focus, so another Enter opens the dialog again.
 */
export async function expectDialogKeyboardRoundTrip(page: Page, opener: Locator, dialog: Locator, presses: number): Promise<void> {
  await opener.focus();
  await page.keyboard.press('Enter');
  await dialog.waitFor();
  await expect.poll(async () => (await focused(page)).where).toBe('dialog');
  await expectTabStaysInDialog(page, presses);
  await page.keyboard.press('Escape');
  await expect.poll(() => dialog.count()).toBe(0);
  expect(await opener.evaluate((el) => el === document.activeElement)).toBe(true);
}
