// Logging a trade in the browser: checklist, form, two screenshots, and what
// lands in the journal; the daily lock; and failures half-way through a save.
// The trader signs in for real against the local sign-in service.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Route } from 'playwright-core';
import { answerSessionAsSignedIn, openSession, sql, type Session } from './harness';
import { changeJournalFile } from '../ui/test/core';

let s: Session;

// A 1×1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);
const png = (name: string) => ({ name, mimeType: 'image/png', buffer: PNG });

function storedFiles(dir = join(s.core.dataDir, 'screenshots')): string[] {
  let out: string[] = [];
  try {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      out = statSync(path).isDirectory() ? [...out, ...storedFiles(path)] : [...out, path];
    }
  } catch {
    return out;
  }
  return out;
}

async function openNewTrade(): Promise<void> {
  await s.page.goto(`${s.core.url}#/settings`);
  await s.page.goto(`${s.core.url}#/journal/new`);
  await s.page.getByRole('dialog', { name: 'Pre-Trade Checklist' }).waitFor();
}

async function tickAllAndContinue(): Promise<void> {
  const dialog = s.page.getByRole('dialog', { name: 'Pre-Trade Checklist' });
  await expect.poll(() => dialog.getByRole('checkbox').count()).toBeGreaterThan(0);
  for (const box of await dialog.getByRole('checkbox').all()) await box.check();
  await dialog.getByRole('button', { name: 'Continue to Log Trade' }).click();
  await s.page.getByRole('heading', { name: 'Log Trade', level: 1 }).waitFor();
}

const entryField = () => s.page.getByRole('textbox', { name: /^Entry/ });
const saveButton = () => s.page.getByRole('button', { name: 'Save Entry' });

beforeAll(async () => {
  s = await openSession();
  await answerSessionAsSignedIn(s.page);
});
afterAll(() => s.close());

describe('logging a trade', () => {
  it('stores the trade with its two screenshots and the ticked checklist', async () => {
    await openNewTrade();
    await tickAllAndContinue();
    expect(await s.page.getByText('All checklist rules met before entry (6/6)').count()).toBe(1);
    await entryField().fill('2350.5');
    await s.page.getByRole('textbox', { name: /^Stop Loss/ }).fill('2345');
    await s.page.getByRole('textbox', { name: /^Take Profit/ }).fill('2361.5');
    expect(await s.page.locator('output').textContent()).toBe('1 : 2.0 (auto)');
    await s.page.locator('[data-testid="trade-files"]').setInputFiles([png('first.png'), png('second.png')]);
    await expect.poll(() => s.page.locator('[data-shot-key]').count()).toBe(2);
    await saveButton().click();
    await expect.poll(() => s.page.url()).toMatch(/#\/journal$/);

    const trades = await sql<{ id: number; entry: number; stop_loss: number; followed_plan: number }>(
      s.core,
      'SELECT id, entry, stop_loss, followed_plan FROM trades',
    );
    expect(trades).toEqual([{ id: trades[0].id, entry: 2350.5, stop_loss: 2345, followed_plan: 1 }]);
    const links = await sql<{ file_path: string }>(
      s.core,
      'SELECT s.file_path FROM trade_screenshots ts JOIN screenshots s ON s.id = ts.screenshot_id WHERE ts.trade_id = $1',
      [trades[0].id],
    );
    expect(links).toHaveLength(2);
    expect(storedFiles()).toHaveLength(2);
    const checks = await sql<{ rule_id: number; checked: number }>(
      s.core,
      'SELECT rule_id, checked FROM trade_rule_checks WHERE trade_id = $1 ORDER BY rule_id',
      [trades[0].id],
    );
    expect(checks.map((c) => c.checked)).toEqual([1, 1, 1, 1, 1, 1]);
    await expect.poll(() => s.page.locator('[data-limit="trades"]').textContent()).toBe('1 / 3');
  });

  it('is blocked, and says why, once the daily trade limit is reached with logging locked', async () => {
    await sql(s.core, "UPDATE settings SET value = '1' WHERE key = 'max_trades_per_day'");
    await openNewTrade();
    const dialog = s.page.getByRole('dialog', { name: 'Pre-Trade Checklist' });
    await dialog.getByText('Daily trade limit reached — logging is locked until tomorrow').waitFor();
    expect(await dialog.getByRole('button', { name: 'Continue to Log Trade' }).isDisabled()).toBe(true);
    expect(await dialog.getByRole('button', { name: 'Log Anyway' }).count()).toBe(0);
    for (const box of await dialog.getByRole('checkbox').all()) expect(await box.isDisabled()).toBe(true);
    await sql(s.core, "UPDATE settings SET value = '3' WHERE key = 'max_trades_per_day'");
  });
});

describe('a save that fails half-way', () => {
  it('takes a refused screenshot file away, keeps stored images on a refused trade, and saves once on retry', async () => {
    await openNewTrade();
    await tickAllAndContinue();
    await entryField().fill('1.2345');
    await s.page.locator('[data-testid="trade-files"]').setInputFiles([png('third.png')]);
    await expect.poll(() => s.page.locator('[data-shot-key]').count()).toBe(1);

    // The screenshot's rows are refused after its file was written: the file goes again.
    await changeJournalFile(s.core, "CREATE TRIGGER refuse_shot BEFORE INSERT ON screenshots BEGIN SELECT RAISE(ABORT, 'test fault: no screenshots'); END");
    await saveButton().click();
    await s.page.getByRole('alert').filter({ hasText: 'test fault: no screenshots' }).waitFor();
    expect(storedFiles()).toHaveLength(2);
    await changeJournalFile(s.core, 'DROP TRIGGER refuse_shot');

    // The trade batch is refused: the new image stays on the timeline.
    await changeJournalFile(s.core, "CREATE TRIGGER refuse_trade BEFORE INSERT ON trades BEGIN SELECT RAISE(ABORT, 'test fault: no trades'); END");
    await saveButton().click();
    await s.page.getByRole('alert').filter({ hasText: 'test fault: no trades' }).waitFor();
    expect(await sql(s.core, 'SELECT id FROM screenshots')).toHaveLength(3);
    expect(storedFiles()).toHaveLength(3);
    await changeJournalFile(s.core, 'DROP TRIGGER refuse_trade');

    // Trying again links the image already stored and logs the trade once.
    await saveButton().click();
    await expect.poll(() => s.page.url()).toMatch(/#\/journal$/);
    expect(await sql(s.core, 'SELECT id FROM screenshots')).toHaveLength(3);
    expect(storedFiles()).toHaveLength(3);
    const trades = await sql<{ id: number }>(s.core, 'SELECT id FROM trades WHERE entry = 1.2345');
    expect(trades).toHaveLength(1);
    expect(await sql(s.core, 'SELECT screenshot_id FROM trade_screenshots WHERE trade_id = $1', [trades[0].id])).toHaveLength(1);
  });

  it('opens the stored trade, shows a screenshot in the viewer and picks one from the timeline', async () => {
    const [trade] = await sql<{ id: number }>(s.core, 'SELECT id FROM trades WHERE entry = 1.2345');
    await s.page.goto(`${s.core.url}#/journal/${trade.id}`);
    await s.page.getByRole('heading', { name: 'Edit Trade', level: 1 }).waitFor();
    await expect.poll(() => s.page.locator('[data-shot-key]').count()).toBe(1);

    // Opened with the keyboard: the focus goes in, and back to the button on leaving.
    const opener = s.page.getByRole('button', { name: 'Zoom image' }).first();
    await opener.focus();
    await s.page.keyboard.press('Enter');
    const viewer = s.page.getByRole('dialog', { name: /^(Before|After) · XAUUSD · H1 — / });
    await viewer.waitFor();
    await expect.poll(() => viewer.evaluate((v) => v.contains(document.activeElement))).toBe(true);
    for (let n = 0; n < 6; n++) {
      await s.page.keyboard.press('Tab');
      expect(await viewer.evaluate((v) => v.contains(document.activeElement)), `after ${n + 1} × Tab`).toBe(true);
    }
    expect(await viewer.getByText('1 of 1 · Trade: BUY · ').count()).toBe(1);
    const zoomIn = viewer.getByRole('button', { name: 'Zoom in' });
    await expect.poll(() => zoomIn.isEnabled()).toBe(true);
    expect(await viewer.getByRole('button', { name: 'Fit', exact: true }).isDisabled()).toBe(true);
    await zoomIn.click();
    expect(await viewer.getByRole('button', { name: 'Fit', exact: true }).isEnabled()).toBe(true);
    await s.page.keyboard.press('Escape');
    expect(await viewer.count()).toBe(0);
    expect(await opener.evaluate((el) => el === document.activeElement)).toBe(true);
    expect(s.page.url()).toContain(`#/journal/${trade.id}`);

    // The list is held on its way to the core: the picker shows that it is loading.
    const listPattern = `**/ipc/${encodeURIComponent('plugin:sql|select')}`;
    let listArrived!: (r: Route) => void;
    const listCall = new Promise<Route>((r) => (listArrived = r));
    await s.page.route(listPattern, (r) =>
      r.request().postData()?.includes('FROM screenshots s') ? listArrived(r) : r.continue(),
    );
    await s.page.getByRole('button', { name: 'Pick from Timeline' }).click();
    const picker = s.page.getByRole('dialog', { name: 'Pick from Timeline' });
    const held = await listCall;
    await picker.getByRole('status').filter({ hasText: 'Loading screenshots…' }).waitFor({ state: 'attached' });
    await held.continue();
    await s.page.unroute(listPattern);
    await picker.getByRole('status').waitFor({ state: 'detached' });
    // The two other XAUUSD screenshots; the one already linked is left out.
    await expect.poll(() => picker.locator('.vt-pick').count()).toBe(2);
    await picker.locator('.vt-pick').first().click();
    await picker.getByRole('button', { name: 'Add 1 to trade' }).click();
    await expect.poll(() => s.page.locator('[data-shot-key]').count()).toBe(2);
    await s.page.getByRole('button', { name: 'Save Changes' }).click();
    await expect.poll(() => s.page.url()).toMatch(/#\/journal$/);
    expect(await sql(s.core, 'SELECT screenshot_id FROM trade_screenshots WHERE trade_id = $1', [trade.id])).toHaveLength(2);
    expect(await sql(s.core, 'SELECT id FROM screenshots')).toHaveLength(3);
  });
});

describe('deleting a trade', () => {
  it('asks first, with the keyboard on the question and back on Delete when the trade is kept', async () => {
    const [trade] = await sql<{ id: number }>(s.core, 'SELECT id FROM trades ORDER BY id LIMIT 1');
    await s.page.goto(`${s.core.url}#/journal/${trade.id}`);
    await s.page.getByRole('heading', { name: 'Edit Trade', level: 1 }).waitFor();
    const question = s.page.getByRole('alert').filter({ hasText: 'Delete this trade? Screenshots stay on the Timeline.' });
    const active = () => s.page.evaluate(() => ({ text: document.activeElement?.textContent ?? '', inQuestion: !!document.activeElement?.closest('[role="alert"]') }));

    await s.page.getByRole('button', { name: 'Delete', exact: true }).focus();
    await s.page.keyboard.press('Enter');
    await question.waitFor();
    expect(await active()).toEqual({ text: 'Keep', inQuestion: true });
    await s.page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    expect(await active()).toEqual({ text: 'Delete', inQuestion: false });

    await s.page.keyboard.press('Enter');
    await question.waitFor();
    await s.page.keyboard.press('Shift+Tab');
    expect(await active()).toEqual({ text: 'Delete', inQuestion: true });
    await s.page.keyboard.press('Enter');
    await expect.poll(() => s.page.url()).toMatch(/#\/journal$/);
    expect(await sql(s.core, 'SELECT id FROM trades WHERE id = $1', [trade.id])).toHaveLength(0);
  });
});

describe('rules page', () => {
  it('edits the checklist and limits, refuses a bad limit, and archives a removed rule', async () => {
    await s.page.goto(`${s.core.url}#/rules`);
    await s.page.getByRole('heading', { name: 'Daily Limits', level: 2 }).waitFor();
    const first = s.page.getByRole('textbox', { name: 'H4 & H1 trends are aligned' });
    await first.fill('H4 and H1 agree');
    await s.page.getByRole('button', { name: 'Remove rule' }).last().click();
    const maxLosses = s.page.getByRole('textbox', { name: /^Max losses per day/ });
    await maxLosses.fill('1000');
    await s.page.getByText('Whole number, 0 for no limit').waitFor();
    const save = s.page.getByRole('button', { name: 'Save Changes' });
    expect(await save.isDisabled()).toBe(true);
    await maxLosses.fill('1');
    await s.page.getByRole('textbox', { name: /^Minimum planned RR/ }).fill('1 : 2,5');
    await save.click();
    await s.page.getByText('Saved. New trades use this checklist and these limits.').waitFor();

    const rules = await sql<{ text: string; archived: number }>(s.core, 'SELECT text, archived FROM rules ORDER BY id');
    expect(rules[0]).toEqual({ text: 'H4 and H1 agree', archived: 0 });
    expect(rules[5]).toEqual({ text: 'Trade only during London or New York session', archived: 1 });
    expect(await sql(s.core, "SELECT key, value FROM settings WHERE key IN ('max_losses_per_day', 'min_rr') ORDER BY key")).toEqual([
      { key: 'max_losses_per_day', value: '1' },
      { key: 'min_rr', value: '2.5' },
    ]);
  });

  it('rewrites the built-in rules when the interface language changes, and leaves the trader\'s own', async () => {
    await sql(s.core, "UPDATE settings SET value = 'id' WHERE key = 'language'");
    await sql(s.core, "INSERT INTO settings (key, value) VALUES ('language', 'id') ON CONFLICT (key) DO NOTHING");
    await s.page.reload();
    await expect
      .poll(async () => (await sql<{ text: string }>(s.core, 'SELECT text FROM rules ORDER BY id')).map((r) => r.text))
      .toEqual([
        'H4 and H1 agree',
        'Entry di zona S/R yang sudah ditandai',
        'Risiko ≤ 1% dan RR minimal 1:2',
        'Tidak ada berita high-impact dalam 30 menit ke depan',
        'Mindset tenang (tanpa revenge trading / FOMO)',
        'Trade hanya di sesi London atau New York',
      ]);
    await sql(s.core, "UPDATE settings SET value = 'en' WHERE key = 'language'");
  });

  it('raised no policy violations', () => {
    expect(s.consoleErrors.filter((e) => /Content Security Policy|Refused/i.test(e))).toEqual([]);
  });
});
