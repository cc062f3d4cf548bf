// The data section of the settings page, clicked through with the keyboard
// against the real core and its real journal file: a backup, an erase behind
// its typed word, the restore that brings the journal back, and the settings
// reset that keeps what it promises to keep. Slow steps are held at the
// network edge so the test sees what the trader sees while they run.
import type { Locator, Page } from 'playwright-core';
import { lstatSync, mkdirSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFileManager, type FileManager } from './file_manager';
import { expectDialogKeyboardRoundTrip, expectTabStaysInDialog, focused } from './focus';
import { answerSessionAsSignedIn, coreCall, hold, openSession, sql, storeSetting, type Session } from './harness';

let s: Session;
let files: FileManager;

const tradeCount = async () => (await sql<{ n: number }>(s.core, 'SELECT COUNT(*) AS n FROM trades'))[0].n;
const settings = async () =>
  Object.fromEntries((await sql<{ key: string; value: string }>(s.core, 'SELECT key, value FROM settings')).map((r) => [r.key, r.value]));

/**
 * Runs the step that ends a dialog's work and waits for the page to reload;
 * fails at once with the dialog's error line when the work failed instead.
 */
async function reloadsAfter(page: Page, dialog: Locator, step: () => Promise<unknown>): Promise<void> {
  const alert = dialog.getByRole('alert');
  const [outcome] = await Promise.all([
    Promise.race([page.waitForEvent('load').then(() => null), alert.waitFor().then(() => alert.textContent())]),
    step(),
  ]);
  if (outcome !== null) throw new Error(`the dialog failed instead of reloading: ${outcome}`);
}

/** Presses a button by the keyboard alone: focus, then Enter. */
async function pressWithKeyboard(page: Page, name: string): Promise<void> {
  await page.getByRole('button', { name, exact: true }).focus();
  await page.keyboard.press('Enter');
}

async function openDataSection(page: Page): Promise<void> {
  await page.goto(`${s.core.url}#/settings`);
  await page.getByRole('button', { name: /^Data & Storage/ }).click();
  await page.getByRole('heading', { name: 'Your Library', level: 2 }).waitFor();
}

beforeAll(async () => {
  files = await startFileManager();
  s = await openSession({ env: { VANTORELL_SECRET_STORE: 'memory', ...files.env } });
  await answerSessionAsSignedIn(s.page);
  await sql(s.core, 
    'INSERT INTO trades (opened_at, symbol, direction, entry, outcome, followed_plan) VALUES ($1, $2, $3, $4, $5, $6)',
    ['2026-03-02T09:30', 'XAUUSD', 'BUY', 2650.5, 'WIN', 1],
  );
  await storeSetting(s.core, 'theme', 'dark');
});
afterAll(() => s.close());

describe('data section', () => {
  it('shows the library and makes a backup, busy while it runs', async () => {
    const { page } = s;
    await openDataSection(page);
    await expect.poll(() => page.locator('[data-library-size]').textContent()).toMatch(/^0 screenshots · 1 trade · 0 candles · \d+ KB$/);
    await expect.poll(() => page.locator('[data-last-backup]').textContent()).toBe('No backup yet — saved to Documents › Vantorell Test Backups');
    expect(await page.getByText('Accounts on this computer').count()).toBe(1);

    // The journal's folder, shown selected in the desktop's file manager.
    await page.getByRole('button', { name: 'Show in Files' }).focus();
    await page.keyboard.press('Enter');
    await files.waitForShown(s.core.dataDir);

    // A folder that is gone by the time of the click: the core's own failure
    // is told in the library card, beside the button, not in another card.
    await page.route('**/ipc/plugin%3Aopener%7Creveal_item_in_dir', (r) => r.continue({ postData: JSON.stringify({ path: `${s.core.home}/gone` }) }), { times: 1 });
    await page.getByRole('button', { name: 'Show in Files' }).click();
    const library = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Your Library', level: 2 }) });
    await library.getByRole('alert').filter({ hasText: `path does not exist: ${s.core.home}/gone` }).waitFor();
    expect(await page.locator('[data-data-notice]').count()).toBe(0);
    await page.getByRole('button', { name: 'Show in Files' }).click();
    await files.waitForShown(s.core.dataDir);
    await expect.poll(() => library.getByRole('alert').count()).toBe(0);

    const held = await hold(page, 'prepare_backup');
    await pressWithKeyboard(page, 'Back Up Now');
    await held.arrived;
    const busy = page.getByRole('button', { name: 'Backing up…' });
    expect(await busy.getAttribute('aria-busy')).toBe('true');
    expect(await busy.isDisabled()).toBe(true);
    await held.release();

    await page.getByRole('status').filter({ hasText: 'Backup saved: database and all screenshots.' }).waitFor();
    expect(await page.locator('[data-last-backup]').textContent()).toMatch(/^Last backup: .+ · \d\d:\d\d · saved to Documents › Vantorell Test Backups$/);
    const stored = JSON.parse((await settings()).last_backup) as { at: string; path: string };
    expect(Object.keys(stored)).toEqual(['at', 'path']);
    expect(stored.path.startsWith(`${s.core.home}/Documents/Vantorell Test Backups/`)).toBe(true);
    await page.getByRole('status').getByRole('button', { name: 'Show in Files' }).click();
    await files.waitForShown(stored.path);
  });

  it('erases only after the typed word, with the focus in the dialog and held there', async () => {
    const { page } = s;
    // The screenshots folder moved to another disk: a link to where the
    // images are, which the erase empties.
    const shots = `${s.core.dataDir}/screenshots`;
    const otherDisk = `${s.core.home}/other disk`;
    rmSync(shots, { recursive: true, force: true });
    mkdirSync(`${otherDisk}/2026/03`, { recursive: true });
    writeFileSync(`${otherDisk}/2026/03/1767225600000000000.png`, 'image');
    symlinkSync(otherDisk, shots);
    const opener = page.getByRole('button', { name: 'Erase All Data', exact: true });
    const dialog = page.getByRole('dialog', { name: 'Erase all data?' });
    await expectDialogKeyboardRoundTrip(page, opener, dialog, 5);
    expect(await tradeCount()).toBe(1);

    await page.keyboard.press('Enter');
    await dialog.waitFor();
    // The word's field has the focus from the start.
    expect(await focused(page)).toEqual({ where: 'dialog', name: 'DELETE' });
    const confirm = dialog.getByRole('button', { name: 'Erase Everything' });
    await page.keyboard.type('DELET');
    expect(await confirm.isDisabled()).toBe(true);
    await page.keyboard.press('Enter');
    expect(await tradeCount()).toBe(1);
    await page.keyboard.type('e ');
    expect(await confirm.isDisabled()).toBe(false);

    const held = await hold(page, 'db_transaction');
    await page.keyboard.press('Enter');
    await held.arrived;
    expect(await confirm.getAttribute('aria-busy')).toBe('true');
    // While it works the dialog cannot be dismissed.
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(1);
    await reloadsAfter(page, dialog, held.release);

    expect(await tradeCount()).toBe(0);
    expect(readdirSync(otherDisk)).toEqual([]);
    expect(lstatSync(shots).isSymbolicLink()).toBe(true);
    const after = await settings();
    expect(after.theme).toBe('system');
    expect(after.last_backup).toBeUndefined();
  });

  it('restores the backup: the journal comes back, the steps show while they run, the notice shows once', async () => {
    const { page } = s;
    await storeSetting(s.core, 'onboarding_done', 'true');
    await openDataSection(page);

    const opener = page.getByRole('button', { name: 'Restore…' });
    const dialog = page.getByRole('dialog', { name: 'Restore a Backup' });
    await expectDialogKeyboardRoundTrip(page, opener, dialog, 6);

    await page.keyboard.press('Enter');
    await dialog.waitFor();
    const radios = dialog.getByRole('radio');
    await expect.poll(() => radios.count()).toBe(1);
    expect(await radios.first().isChecked()).toBe(true);
    await expect.poll(() => dialog.getByRole('radiogroup').textContent()).toContain('1 trade · 0 screenshots · 0 candles');
    await expectTabStaysInDialog(page, 6);
    const safety = await hold(page, 'prepare_backup');
    const restore = await hold(page, 'restore_backup');
    await pressWithKeyboard(page, 'Restore');
    await safety.arrived;
    await dialog.getByRole('status').filter({ hasText: 'Backing up your current data…' }).waitFor();
    expect(await dialog.getByRole('button', { name: 'Cancel' }).isDisabled()).toBe(true);
    await safety.release();
    await restore.arrived;
    await dialog.getByRole('status').filter({ hasText: 'Restoring…' }).waitFor();
    await page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(1);
    await reloadsAfter(page, dialog, restore.release);

    const notice = 'Backup restored: 1 trade · 0 screenshots · 0 candles. Your previous data was backed up first.';
    await page.getByRole('status').filter({ hasText: notice }).waitFor();
    expect(await tradeCount()).toBe(1);
    const restored = await settings();
    expect(restored.theme).toBe('dark');
    expect(JSON.parse(restored.last_backup).path).toMatch(/ before restore$/);

    await page.getByRole('button', { name: /^Trading/ }).click();
    await page.getByRole('button', { name: /^Data & Storage/ }).click();
    await page.getByRole('heading', { name: 'Your Library', level: 2 }).waitFor();
    await expect.poll(() => page.locator('[data-library-size]').textContent()).toMatch(/1 trade/);
    expect(await page.getByText(notice).count()).toBe(0);
  });

  it('resets the settings, keeping the last backup, the own pairs and the finished set-up', async () => {
    const { page } = s;
    await storeSetting(s.core, 'custom_pairs', '["BTCUSD"]');
    await storeSetting(s.core, 'max_trades_per_day', '9');
    await storeSetting(s.core, 'font_family', 'serif');
    const before = await settings();

    const opener = page.getByRole('button', { name: 'Reset Settings', exact: true });
    const dialog = page.getByRole('dialog', { name: 'Reset settings?' });
    await expectDialogKeyboardRoundTrip(page, opener, dialog, 4);

    await page.keyboard.press('Enter');
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Reset Settings' }).focus();
    await reloadsAfter(page, dialog, () => page.keyboard.press('Enter'));

    const after = await settings();
    expect(after).toEqual({
      symbol: 'XAUUSD',
      default_timeframe: 'H1',
      active_sessions: '["LONDON","NEW_YORK"]',
      theme: 'system',
      max_trades_per_day: '3',
      max_losses_per_day: '2',
      min_rr: '2',
      lock_logging: '1',
      ai_provider: 'none',
      ai_model: '',
      ai_base_url: '',
      broker_timezone: 'us-dst',
      last_backup: before.last_backup,
      custom_pairs: '["BTCUSD"]',
      onboarding_done: 'true',
    });
    expect(await tradeCount()).toBe(1);
  });

  it('restore dialog: a newer backup cannot be picked, and a failed restore leaves the list usable', async () => {
    const { page } = s;
    // A backup whose history names a version this build does not have. One
    // handle for all three statements: loading the journal again checks its
    // history and refuses the planted version.
    const db = await coreCall<string>(s.core, 'plugin:sql|load', { db: 'sqlite:vantorell.db' });
    const execute = (query: string) => coreCall(s.core, 'plugin:sql|execute', { db, query, values: [] });
    await execute("INSERT INTO _migrations (version, description, success, checksum, execution_time) VALUES (99, 'later', 1, x'00', 0)");
    try {
      const folder = await coreCall<string>(s.core, 'prepare_backup', { stamp: 'from a newer app' });
      await execute(`VACUUM INTO '${folder.replaceAll("'", "''")}/vantorell.db'`);
    } finally {
      await execute('DELETE FROM _migrations WHERE version = 99');
    }
    await openDataSection(page);
    const trades = await tradeCount();

    await pressWithKeyboard(page, 'Restore…');
    const dialog = page.getByRole('dialog', { name: 'Restore a Backup' });
    const radios = dialog.getByRole('radio');
    await expect.poll(() => radios.count()).toBeGreaterThanOrEqual(3);
    const newer = dialog.locator('label', { hasText: 'from a newer app' });
    expect(await newer.textContent()).toContain('Made by a newer version of Vantorell — update the app to restore it');
    expect(await newer.getByRole('radio').isDisabled()).toBe(true);
    expect(await newer.getByRole('radio').isChecked()).toBe(false);
    // The newest backup this build can read is the one picked.
    const picked = dialog.getByRole('radio', { checked: true });
    expect(await picked.getAttribute('value')).toMatch(/ before restore$/);

    // The arrow keys pick another; its folder goes from the disk while the dialog is open.
    await picked.focus();
    await page.keyboard.press('ArrowDown');
    const path = await picked.getAttribute('value');
    expect(path).toMatch(/\d{4}-\d\d-\d\d \d{4}$/);
    rmSync(path!, { recursive: true });
    await pressWithKeyboard(page, 'Restore');
    await dialog.getByRole('alert').filter({ hasText: 'That backup no longer exists.' }).waitFor();
    expect(await dialog.getByRole('status').count()).toBe(0);
    expect(await dialog.getByRole('button', { name: 'Cancel' }).isDisabled()).toBe(false);
    expect(await picked.isDisabled()).toBe(false);
    expect(await tradeCount()).toBe(trades);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
  });
});
