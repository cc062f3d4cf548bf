// The journal list, its export into Downloads and the dashboard, clicked
// through in Chromium against the real core. The account commands are not
// part of this build yet, so the session read is answered at the network
// edge; every other call meets the real core.
import { mkdirSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addTrade, answerSessionAsSignedIn, openSession, sql, storeSetting, type Session } from './harness';
import { contrast } from './styles';

let s: Session;
let downloads: string;
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// Every date in this file is a UTC date, and so is the browser's clock zone.
const dayBefore = (n: number) => new Date(Date.now() - n * 86_400_000).toISOString().slice(0, 10);
const today = dayBefore(0);
// A weekday at least a week back, so it is a cell of the activity map.
const pastWeekday = (() => {
  for (let n = 7; ; n++) {
    const d = new Date(Date.now() - n * 86_400_000);
    if (d.getUTCDay() >= 1 && d.getUTCDay() <= 5) return d.toISOString().slice(0, 10);
  }
})();

beforeAll(async () => {
  s = await openSession({ context: { timezoneId: 'UTC' } });
  await answerSessionAsSignedIn(s.page);
  downloads = join(s.core.home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  await addTrade(s.core, `${today}T00:05`, { outcome: 'WIN', setupId: 1, notes: '=HYPERLINK("http://evil")' });
  await addTrade(s.core, `${today}T00:10`, { outcome: 'LOSS', setupId: 1 });
  await addTrade(s.core, `${today}T00:15`, { outcome: 'WIN', setupId: 1 });
  await addTrade(s.core, `${today}T00:20`, { symbol: 'EURUSD' });
  await addTrade(s.core, `${pastWeekday}T09:00`, { outcome: 'WIN' });
  await storeSetting(s.core, 'active_pair', 'XAUUSD');
});
afterAll(() => s.close());

const rows = () => s.page.locator('tbody tr');

const card = (label: string) => s.page.getByRole('region', { name: label, exact: true });

describe('journal page', () => {
  it('lists the pair over all time with cards over everything loaded', async () => {
    await s.page.goto(`${s.core.url}#/journal`);
    await s.page.getByRole('combobox', { name: 'Period' }).selectOption('All time');
    await expect.poll(() => rows().count()).toBe(4);
    expect(await card('Total Trades').textContent()).toContain('4');
    expect(await card('Win Rate').textContent()).toContain('75%3 wins · 1 loss');
    expect(await card('Planned RR').textContent()).toContain('1 : 2.0');
    expect(await card('Best Setup').textContent()).toContain('Breakout Retest2 of 3 won so far');

    // Filters hide rows; the cards keep counting what was loaded.
    await s.page.getByRole('radio', { name: 'Losses' }).click();
    await expect.poll(() => rows().count()).toBe(1);
    expect(await card('Total Trades').textContent()).toContain('4');
    await s.page.getByRole('radio', { name: 'All' }).first().click();
    await expect.poll(() => rows().count()).toBe(4);
  });

  it('opens a trade from its row with the keyboard', async () => {
    await rows().nth(1).focus();
    await s.page.keyboard.press('Shift+Tab');
    // The row the keyboard is on wears a ring that stands out from the card.
    const ring = await rows().first().evaluate((row) => {
      const style = getComputedStyle(row);
      const card = getComputedStyle(row.closest('.vk-card') ?? document.body).backgroundColor;
      return { focused: row === document.activeElement, style: style.outlineStyle, width: style.outlineWidth, color: style.outlineColor, card };
    });
    expect(ring).toMatchObject({ focused: true, style: 'solid', width: '2px' });
    expect(contrast(ring.color, ring.card)).toBeGreaterThanOrEqual(3);
    await s.page.keyboard.press('Enter');
    await s.page.getByRole('heading', { name: 'Edit Trade', level: 1 }).waitFor();
    await s.page.goBack();
    await expect.poll(() => rows().count()).toBeGreaterThan(0);
  });

  it('filters from a keyboard-only panel that closes on Escape and gives focus back', async () => {
    const button = s.page.getByRole('button', { name: 'Filters' });
    await button.click();
    const panel = s.page.getByRole('dialog', { name: 'Filters' });
    await panel.waitFor();
    await expect.poll(() => s.page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null)).toBe(true);
    await panel.getByRole('button', { name: 'Breakout Retest' }).click();
    await expect.poll(() => panel.getByText('Showing 3 of 4 trades').count()).toBe(1);
    // Tab wraps inside the panel rather than leaving it.
    for (let i = 0; i < 12; i++) await s.page.keyboard.press('Tab');
    expect(await s.page.evaluate(() => document.activeElement?.closest('[role="dialog"]') !== null)).toBe(true);
    await s.page.keyboard.press('Escape');
    await expect.poll(() => panel.count()).toBe(0);
    expect(await s.page.evaluate(() => document.activeElement?.textContent)).toBe('Filters · 1');
    await s.page.getByRole('button', { name: 'Filters · 1' }).click();
    await s.page.getByRole('dialog', { name: 'Filters' }).getByRole('button', { name: 'Clear all' }).click();
    await expect.poll(() => s.page.getByText('Showing 4 of 4 trades').count()).toBe(1);
    await s.page.keyboard.press('Escape');
    await expect.poll(() => panel.count()).toBe(0);
  });

  it('exports the shown trades into Downloads, never over an earlier export', async () => {
    const name = `vantorell-journal-xauusd-${today}.csv`;
    writeFileSync(join(downloads, name), 'an earlier export');
    await s.page.getByRole('button', { name: 'Export CSV' }).click();
    await s.page.getByText('Exported 4 trades to Downloads.').waitFor();
    expect(await s.page.getByRole('button', { name: 'Show in Files' }).count()).toBe(1);
    expect(readFileSync(join(downloads, name), 'utf8')).toBe('an earlier export');
    const csv = readFileSync(join(downloads, name.replace('.csv', ' (2).csv')), 'utf8');
    const lines = csv.split('\r\n');
    expect(lines[0]).toBe('opened_at,symbol,direction,entry,stop_loss,take_profit,lot,planned_rr,outcome,setup,emotion,followed_plan,override_reason,notes,images');
    expect(lines).toHaveLength(6);
    // The note cannot run as a formula when the file is opened in a spreadsheet.
    expect(csv).toContain(`"'=HYPERLINK(""http://evil"")"`);

    await s.page.getByRole('radio', { name: 'Wins' }).click();
    // A double click exports once: the button is busy while the file is written.
    const exports: string[] = [];
    const seeExport = (r: { url(): string }) => r.url().endsWith('/ipc/export_file') && exports.push(r.url());
    s.page.on('request', seeExport);
    await s.page.getByRole('button', { name: 'Export CSV' }).dblclick();
    await s.page.getByText('Exported 3 trades to Downloads.').waitFor();
    s.page.off('request', seeExport);
    expect(exports).toHaveLength(1);
    expect(readdirSync(downloads).sort()).toEqual([name, name.replace('.csv', ' (2).csv'), name.replace('.csv', ' (3).csv')].sort());
    await s.page.getByRole('button', { name: 'Dismiss' }).click();
    await s.page.getByRole('radio', { name: 'All' }).first().click();
  });

  it('makes the Downloads folder when the home has none', async () => {
    const moved = join(s.core.home, 'Downloads-moved');
    renameSync(downloads, moved);
    try {
      await s.page.getByRole('button', { name: 'Export CSV' }).click();
      await s.page.getByText('Exported 4 trades to Downloads.').waitFor();
      expect(readdirSync(downloads)).toEqual([`vantorell-journal-xauusd-${today}.csv`]);
    } finally {
      rmSync(downloads, { recursive: true, force: true });
      renameSync(moved, downloads);
    }
    await s.page.getByRole('button', { name: 'Dismiss' }).click();
  });

  it('shows the save failure and keeps the page when Downloads cannot be made', async () => {
    const moved = join(s.core.home, 'Downloads-moved');
    renameSync(downloads, moved);
    writeFileSync(downloads, 'a file where the folder belongs');
    try {
      await s.page.getByRole('button', { name: 'Export CSV' }).click();
      const alert = s.page.getByRole('alert').filter({ hasText: 'Could not save' });
      await alert.waitFor();
      expect(await alert.textContent()).toContain(`Could not save ${join(downloads, `vantorell-journal-xauusd-${today}.csv`)}: Not a directory`);
      expect(readFileSync(downloads, 'utf8')).toBe('a file where the folder belongs');
    } finally {
      rmSync(downloads, { force: true });
      renameSync(moved, downloads);
    }
    await s.page.getByRole('button', { name: 'Dismiss' }).click();
  });

  it('keeps every column in view on the narrowest window in Indonesian, with all pairs', async () => {
    await sql(s.core, "UPDATE settings SET value = 'ALL' WHERE key = 'active_pair'");
    await storeSetting(s.core, 'language', 'id');
    await s.page.setViewportSize({ width: 1200, height: 900 });
    try {
      await s.page.reload();
      await s.page.getByRole('columnheader', { name: 'Gambar' }).waitFor();
      await s.page.getByRole('columnheader', { name: 'Pair' }).waitFor();
      const wrap = s.page.locator('.vj-table-wrap');
      expect(await wrap.evaluate((w) => w.scrollWidth - w.clientWidth)).toBeLessThanOrEqual(0);
      // The ratio's decimal is written as the prices beside it are.
      await expect.poll(() => rows().first().textContent()).toContain('2.350,50');
      expect(await rows().first().textContent()).toContain('1 : 2,0');
      expect(await card('RR Rencana').textContent()).toContain('1 : 2,0');
    } finally {
      await sql(s.core, "UPDATE settings SET value = 'en' WHERE key = 'language'");
      await sql(s.core, "UPDATE settings SET value = 'XAUUSD' WHERE key = 'active_pair'");
      await s.page.setViewportSize({ width: 1440, height: 900 });
      await s.page.reload();
    }
  });
});

describe('dashboard', () => {
  it('shows the figures for the pair and opens a day of the activity map in the journal', async () => {
    await s.page.goto(`${s.core.url}#/`);
    await s.page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
    await expect.poll(() => card('Win Rate · 30 days').textContent()).toContain('75%');
    expect(await card('Win Rate · 30 days').textContent()).toContain('Not enough trades to compare yet');
    expect(await card('Plan Adherence').textContent()).toContain('4 of 4 trades followed the plan');
    expect(await card('Trades Today').textContent()).toContain('4 / 3Daily limit reached');
    expect(await s.page.getByText('Breakout Retest').count()).toBeGreaterThan(0);

    await s.page.locator(`button[data-day="${pastWeekday}"]`).click();
    await s.page.getByRole('button', { name: 'Show the whole period' }).waitFor();
    await expect.poll(() => rows().count()).toBe(1);
    await s.page.getByRole('button', { name: 'Show the whole period' }).click();
    await expect.poll(() => rows().count()).toBeGreaterThan(1);
  });

  it('keeps the daily checklist ticks for the next trade of the day', async () => {
    await s.page.goto(`${s.core.url}#/`);
    const box = s.page.getByRole('checkbox').first();
    await box.check();
    await expect
      .poll(async () => {
        const r = await sql<{ value: string }>(s.core, "SELECT value FROM settings WHERE key = 'checklist_draft'");
        return r[0]?.value ?? '';
      })
      .toContain(`"day":"${today}"`);
  });

  it('says nothing about the activity until its query has answered', async () => {
    // The activity query alone is held; the rest of the page loads.
    let release!: () => void;
    const released = new Promise<void>((r) => (release = r));
    let held = 0;
    await s.page.route('**/ipc/plugin%3Asql%7Cselect', async (route) => {
      if (!(route.request().postData() ?? '').includes('AS day')) return route.continue();
      held += 1;
      await released;
      // The page may have moved on meanwhile and dropped the request.
      await route.continue().catch(() => undefined);
    });
    try {
      await s.page.goto(`${s.core.url}#/journal`);
      await s.page.getByRole('heading', { name: 'Journal', level: 1 }).waitFor();
      await s.page.goto(`${s.core.url}#/`);
      const activity = s.page.locator('section').filter({ has: s.page.getByRole('heading', { name: 'Trading Activity' }) });
      await activity.waitFor();
      await expect.poll(() => held).toBeGreaterThan(0);
      await activity.locator('[aria-busy="true"]').waitFor();
      expect(await activity.textContent()).not.toMatch(/\d+ trading days?/);
      release();
      await expect.poll(() => activity.textContent()).toMatch(/\d+ trading days? · \d+ trades?/);
      expect(await activity.locator('[aria-busy="true"]').count()).toBe(0);
    } finally {
      release();
      await s.page.unroute('**/ipc/plugin%3Asql%7Cselect');
    }
  });

  // A copied picture is dated now; a file copied in a file manager comes
  // with its list of addresses, and its own name still dates it.
  it.each([
    { what: 'a copied picture', name: 'image.png', uris: null, says: 'Pasted from clipboard — date & time set to now.' },
    {
      what: 'a copied chart file',
      name: 'XAUUSD_2026-03-02_09-30-00.png',
      uris: 'file:///home/trader/XAUUSD_2026-03-02_09-30-00.png',
      says: 'Detected from file name · XAUUSD_2026-03-02_09-30-00.png',
    },
  ])('opens the upload dialog on $what pasted, dated as such', async ({ name, uris, says }) => {
    await s.page.goto(`${s.core.url}#/`);
    await s.page.getByRole('heading', { name: 'Dashboard', level: 1 }).click();
    await s.page.evaluate(
      ([b64, fileName, list]) => {
        const dt = new DataTransfer();
        const bytes = Uint8Array.from(atob(b64!), (ch) => ch.charCodeAt(0));
        dt.items.add(new File([bytes], fileName!, { type: 'image/png', lastModified: Date.now() }));
        if (list) dt.setData('text/uri-list', list);
        document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
      },
      [PNG, name, uris],
    );
    const dialog = s.page.getByRole('dialog', { name: 'Add Screenshot' });
    await dialog.waitFor();
    expect(await dialog.getByText(says, { exact: false }).count()).toBe(1);
    expect(await dialog.getByText('last change', { exact: false }).count()).toBe(0);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('has no errors in the console', () => {
    // The save failure this journey provokes is an HTTP error reply, which
    // the browser logs by itself.
    expect(s.consoleErrors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
  });
});
