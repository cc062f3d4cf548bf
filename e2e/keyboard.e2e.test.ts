// The signed-in pages with the keyboard alone: the pair picker takes the
// typing at once and sits next to its button in the Tab order, and every
// dialog takes the focus, keeps Tab inside and gives the focus back.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectTabStaysInDialog, focused } from './focus';
import { openSignedInOnSettings, type Session } from './harness';

let s: Session;

beforeAll(async () => {
  s = await openSignedInOnSettings();
});
afterAll(() => s.close());

/** Presses Tab (or Shift+Tab) until the focus is on `name`, at most `limit` times; returns the count. */
async function tabTo(page: Page, name: RegExp, limit: number, key = 'Tab'): Promise<number> {
  for (let n = 1; n <= limit; n++) {
    await page.keyboard.press(key);
    if (name.test((await focused(page)).name)) return n;
  }
  throw new Error(`${name} not reached in ${limit} presses; focus is on ${JSON.stringify(await focused(page))}`);
}

describe('pair picker with the keyboard', () => {
  it('opens with Enter, takes the typing, and picks with Enter', async () => {
    const { page } = s;
    await page.locator('body').focus();
    await tabTo(page, /^Active pair/, 5);
    await page.keyboard.press('Enter');
    await expect.poll(() => focused(page)).toEqual({ where: 'popover', name: expect.stringMatching(/^Search pairs/) });
    await page.keyboard.type('euro');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.vp-control strong').textContent()).toBe('EURUSD');
    // Closing hands the focus back to the picker's button, and the panel stays closed.
    expect((await focused(page)).name).toMatch(/^Active pair/);
    expect(await page.locator('[data-popover]').count()).toBe(0);
  });

  it('sits right after its button in the Tab order', async () => {
    const { page } = s;
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await focused(page)).where).toBe('popover');
    await page.keyboard.press('Shift+Tab');
    expect((await focused(page)).name).toMatch(/^Active pair/);
    await page.keyboard.press('Tab');
    expect((await focused(page)).where).toBe('popover');
    // Tab through the panel comes out at the first navigation entry after the button.
    const panelStops = await page.locator('[data-popover]').evaluate(
      (panel) => panel.querySelectorAll('button:not([disabled]), input').length,
    );
    let presses = 0;
    while ((await focused(page)).where === 'popover' && presses <= panelStops) {
      await page.keyboard.press('Tab');
      presses++;
    }
    expect(presses).toBeLessThanOrEqual(panelStops);
    expect(
      await page.evaluate(() => document.activeElement === document.querySelector('.vl-sidebar__nav a, .vl-sidebar__nav button')),
    ).toBe(true);
    await page.keyboard.press('Shift+Tab');
    expect((await focused(page)).where).toBe('popover');
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('[data-popover]').count()).toBe(0);
  });
});

describe('dialogs with the keyboard', () => {
  it('support: opened with Enter, holds Tab, drawn over the page, gives the focus back', async () => {
    const { page } = s;
    const opener = page.getByRole('button', { name: 'Contact Support' });
    await opener.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Contact Support' });
    await dialog.waitFor();
    await expect.poll(async () => (await focused(page)).where).toBe('dialog');
    expect(await dialog.evaluate((d) => d.closest('aside') === null)).toBe(true);
    await expectTabStaysInDialog(page, 8);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await opener.evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it('pre-trade checklist: opens with the focus inside and holds Tab', async () => {
    const { page } = s;
    await page.goto(`${s.core.url}#/journal/new`);
    const dialog = page.getByRole('dialog', { name: 'Pre-Trade Checklist' });
    await dialog.waitFor();
    await expect.poll(async () => (await focused(page)).where).toBe('dialog');
    await expectTabStaysInDialog(page, 12);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
  });
});
