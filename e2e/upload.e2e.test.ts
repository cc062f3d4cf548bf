// The upload dialog in a real browser: a file chosen after the dialog opened,
// then another, each time the fields show the file's chart time and Save
// stores exactly what they show; and the dialog holds and returns the focus.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';
import { buildHost, openHost, type BuiltHost } from './host';

// A 1×1 PNG: the dialog only needs a supported image type.
const PNG = Buffer.from(
  '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082',
  'hex',
);

let s: Session;
let host: BuiltHost;

beforeAll(async () => {
  host = await buildHost('upload');
  // East of UTC, so a late-evening UTC name lands on the next local day.
  s = await openSession({ context: { timezoneId: 'Asia/Jakarta' } });
  await openHost(s, host);
});
afterAll(async () => {
  await s?.close();
  host?.remove();
});

async function choose(name: string): Promise<void> {
  const dialog = s.page.getByRole('dialog');
  const [chooser] = await Promise.all([
    s.page.waitForEvent('filechooser'),
    dialog.getByRole('button', { name: 'Choose File' }).click(),
  ]);
  await chooser.setFiles({ name, mimeType: 'image/png', buffer: PNG });
}

describe('upload dialog chart time', () => {
  it('shows and saves the time of each file chosen inside the dialog', async () => {
    const { page } = s;
    const opener = page.getByRole('button', { name: 'Open upload' });
    const dialog = page.getByRole('dialog');
    const inDialog = () => page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null);
    const onOpener = () => opener.evaluate((el) => el === document.activeElement);

    // Opened and left with the keyboard: the focus goes in and comes back.
    await opener.focus();
    await page.keyboard.press('Enter');
    await expect.poll(inDialog).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await onOpener()).toBe(true);

    await page.keyboard.press('Enter');
    await expect.poll(inDialog).toBe(true);
    const date = dialog.getByLabel('Date', { exact: true });
    const time = dialog.getByLabel('Time', { exact: true });
    const save = dialog.getByRole('button', { name: 'Save to Timeline' });
    await expect.poll(() => save.isDisabled()).toBe(true);

    // Opened empty, then given a file: 23:30 UTC on Jan 31 is Feb 1, 06:30 in Jakarta.
    await choose('XAUUSD_2026-01-31_23-30-00.png');
    await expect.poll(() => date.inputValue()).toBe('02/01/2026');
    expect(await time.inputValue()).toBe('06:30');
    expect(await dialog.locator('[aria-invalid="true"]').count()).toBe(0);
    expect(await save.isEnabled()).toBe(true);

    // A second file replaces the guess entirely.
    await choose('EURUSD_2026-03-10_08-00-00.png');
    await expect.poll(() => date.inputValue()).toBe('03/10/2026');
    expect(await time.inputValue()).toBe('15:00');

    // A time typed by hand, then the same file again: the new image's guess
    // wins in the fields and in what is stored, although the guess itself
    // did not change.
    await time.fill('16:45');
    await time.press('Tab');
    await choose('EURUSD_2026-03-10_08-00-00.png');
    await expect.poll(() => time.inputValue()).toBe('15:00');

    await save.click();
    await expect.poll(() => page.getByLabel('stored chart time').textContent()).toBe('2026-03-10T15:00');
  });
});
