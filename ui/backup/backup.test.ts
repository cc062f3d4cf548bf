// Backups, reset and erase against the real core in browser mode: the real
// journal file, the real backup folder under Documents, the real commands.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { changeJournalFile, startCore, type Core } from '../test/core';

// One transparent pixel, a real PNG the screenshot store accepts.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

async function page(core: Core) {
  vi.resetModules();
  const bridge = await import('../bridge');
  bridge.configureBridge({ baseUrl: core.baseUrl, key: core.key });
  const db = await import('../db');
  return {
    invoke: bridge.invoke,
    db,
    backup: await import('./backupApi'),
    reset: await import('./resetData'),
    sql: await db.getDb(),
  };
}
type Page = Awaited<ReturnType<typeof page>>;

async function settingsOf(p: Page): Promise<Record<string, string>> {
  const rows = await p.sql.select<{ key: string; value: string }[]>('SELECT key, value FROM settings ORDER BY key');
  return Object.fromEntries(rows.map((r) => [r.key, r.value]));
}

const count = async (p: Page, table: string) =>
  (await p.sql.select<{ n: number }[]>(`SELECT COUNT(*) AS n FROM ${table}`))[0].n;

const defaults = (p: Page) => Object.fromEntries(p.reset.defaultSettings.map(([k, v]) => [k, v]));

/** A journal with something in every kind of data a trader keeps. */
let fills = 0;
async function fillJournal(p: Page): Promise<string> {
  const n = ++fills;
  const shot = await p.invoke<string>('save_screenshot', Buffer.from(PNG, 'base64'), { headers: { 'x-ext': 'png', 'x-month': '2026/03' } });
  await p.db.dbTransaction([
    {
      sql: 'INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, source) VALUES ($1, $2, $3, $4, $5)',
      values: [shot, '2026-03-02T09:30', 'H1', 'XAUUSD', 'upload'],
    },
    {
      sql: 'INSERT INTO trades (opened_at, symbol, direction, entry, outcome, followed_plan) VALUES ($1, $2, $3, $4, $5, $6)',
      values: ['2026-03-02T09:30', 'XAUUSD', 'BUY', 2650.5, 'WIN', 1],
    },
    { sql: "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES ($1, $2, 'BEFORE')", values: [p.db.insertIdRef(1), p.db.insertIdRef(0)] },
    { sql: 'INSERT INTO setups (name) VALUES ($1)', values: [`My own setup ${n}`] },
    { sql: 'INSERT INTO rules (text, required, position) VALUES ($1, 1, 7)', values: ['Wait for the close'] },
    {
      sql: 'INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ($1, $2, $3, $4, $5, $6, $7, $8)',
      values: ['XAUUSD', 'H1', 1772443800 + 3600 * n, 1, 2, 0.5, 1.5, 10],
    },
    { sql: 'INSERT INTO chat_conversations (title) VALUES ($1)', values: ['Gold this week'] },
    { sql: 'INSERT INTO chat_messages (conversation_id, role, content) VALUES ($1, $2, $3)', values: [p.db.insertIdRef(6), 'user', 'Hi'] },
  ]);
  for (const [k, v] of [
    ['theme', 'dark'],
    ['language', 'id'],
    ['max_trades_per_day', '9'],
    ['ai_provider', 'anthropic'],
    ['custom_pairs', '["BTCUSD"]'],
    ['onboarding_done', 'true'],
    ['last_backup', '{"at":"2026-03-01T10:00:00.000Z","path":"/somewhere"}'],
  ])
    await p.db.setSetting(k, v);
  await p.invoke('set_api_key', { provider: 'anthropic', key: 'sk-ant-test' });
  return shot;
}

describe('reset and erase', () => {
  let core: Core;
  beforeAll(async () => {
    core = await startCore({ env: { VANTORELL_SECRET_STORE: 'memory' } });
  });
  afterAll(() => core.stop());

  it('a settings reset keeps the three kept settings and the data, and brings back every default', async () => {
    const p = await page(core);
    await fillJournal(p);
    await p.db.setSetting('journal_review:all', '{"x":1}');
    await p.reset.resetSettings();
    expect(await settingsOf(p)).toEqual({
      ...defaults(p),
      custom_pairs: '["BTCUSD"]',
      onboarding_done: 'true',
      last_backup: '{"at":"2026-03-01T10:00:00.000Z","path":"/somewhere"}',
    });
    expect(await count(p, 'trades')).toBe(1);
    expect(await count(p, 'screenshots')).toBe(1);
    expect(await p.invoke('has_api_key', { provider: 'anthropic' })).toBe(true);
  });

  it('an erase leaves the defaults only, restarts the counters and removes the files and keys', async () => {
    const p = await page(core);
    const shot = await fillJournal(p);
    await p.reset.eraseAllData();

    expect(await settingsOf(p)).toEqual(defaults(p));
    for (const table of p.reset.erasableTables.filter((t) => t !== 'rules' && t !== 'setups')) expect(await count(p, table), table).toBe(0);
    const rules = await p.sql.select<{ text: string; required: number; position: number }[]>('SELECT text, required, position FROM rules ORDER BY id');
    expect(rules.map((r) => [r.required, r.position])).toEqual([[1, 1], [1, 2], [1, 3], [1, 4], [1, 5], [0, 6]]);
    expect(await p.sql.select('SELECT name FROM setups ORDER BY id')).toEqual(p.reset.defaultSetups.map((name) => ({ name })));
    const ids = await p.db.dbTransaction([
      { sql: 'INSERT INTO trades (opened_at, symbol, direction, entry, outcome, followed_plan) VALUES ($1, $2, $3, $4, $5, $6)', values: ['2026-03-03T10:00', 'XAUUSD', 'SELL', 1, 'LOSS', 1] },
    ]);
    expect(ids).toEqual([1]);
    expect(existsSync(join(core.dataDir, 'screenshots', shot))).toBe(false);
    expect(await p.invoke('has_api_key', { provider: 'anthropic' })).toBe(false);
  });

  it('an erase whose database batch fails changes no table, file or key', async () => {
    const p = await page(core);
    const shot = await fillJournal(p);
    await changeJournalFile(core, "CREATE TRIGGER keep_candles BEFORE DELETE ON candles BEGIN SELECT RAISE(ABORT, 'candles are kept'); END");
    const before = await settingsOf(p);
    const counts = async () => Promise.all(['trades', 'screenshots', 'chat_messages', 'rules', 'setups'].map((t) => count(p, t)));
    const countsBefore = await counts();
    try {
      await expect(p.reset.eraseAllData()).rejects.toMatch('candles are kept');
      expect(await settingsOf(p)).toEqual(before);
      expect(await counts()).toEqual(countsBefore);
      expect(existsSync(join(core.dataDir, 'screenshots', shot))).toBe(true);
      expect(await p.invoke('has_api_key', { provider: 'anthropic' })).toBe(true);
    } finally {
      await changeJournalFile(core, 'DROP TRIGGER keep_candles');
    }
  });
});

describe('backups', () => {
  let core: Core;
  let home: string;
  beforeAll(async () => {
    // A user name with an apostrophe puts one into every backup path.
    home = mkdtempSync(join(tmpdir(), "vantorell-o'brien-"));
    core = await startCore({ home, env: { VANTORELL_SECRET_STORE: 'memory' } });
  });
  afterAll(async () => {
    await core.stop();
    rmSync(home, { recursive: true, force: true });
  });

  it('backs up into Documents, a second in the same minute beside the first, and restores with a safety backup first', async () => {
    const p = await page(core);
    await fillJournal(p);
    const first = await p.backup.createBackup();
    const second = await p.backup.createBackup();
    expect(first.path).toContain("o'brien");
    expect(first.path.startsWith(join(home, 'Documents', 'Vantorell Test Backups'))).toBe(true);
    // Both made within the same minute unless the clock turned in between.
    if (first.path.slice(-15) === second.path.slice(-15)) expect(second.path).toBe(`${first.path} (2)`);
    expect(p.backup.parseLastBackup(await p.db.getSetting('last_backup'))).toEqual(second);
    expect(second.at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    const listed = await p.backup.listBackups();
    expect(listed.map((e) => e.path).sort()).toEqual([first.path, second.path].sort());
    expect(listed[0].summary).toEqual({ trades: 1, screenshots: 1, candles: 1 });

    await p.reset.eraseAllData();
    expect(await count(p, 'trades')).toBe(0);

    const steps: string[] = [];
    const summary = await p.backup.restoreFromBackup(listed.find((e) => e.path === second.path)!, (s) => steps.push(s));
    expect(steps).toEqual(['safety', 'restoring']);
    expect(summary).toEqual({ trades: 1, screenshots: 1, candles: 1 });
    expect(await settingsOf(p)).toMatchObject({ theme: 'dark', custom_pairs: '["BTCUSD"]' });
    const safety = p.backup.parseLastBackup(await p.db.getSetting('last_backup'));
    expect(safety?.path).toMatch(/ before restore$/);
    expect(existsSync(join(safety!.path, 'vantorell.db'))).toBe(true);
  });

  it('a failed safety backup stops before anything is replaced', async () => {
    const p = await page(core);
    const entry = (await p.backup.listBackups())[0];
    const before = await count(p, 'trades');
    // A file where the backups folder should be: no folder can be made in it.
    const root = join(home, 'Documents', 'Vantorell Test Backups');
    rmSync(root, { recursive: true });
    writeFileSync(root, '');
    const steps: string[] = [];
    await expect(p.backup.restoreFromBackup(entry, (s) => steps.push(s))).rejects.toMatch(/^Could not create /);
    expect(steps).toEqual(['safety']);
    expect(await count(p, 'trades')).toBe(before);
  });
});

describe('a backup whose copy fails part-way', () => {
  let core: Core;
  beforeAll(async () => {
    core = await startCore({
      env: { VANTORELL_SECRET_STORE: 'memory' },
      // A file-size limit stands in for a full disk: a write past it fails.
      // The signal such a write also raises is ignored, as a full disk
      // raises none.
      launcher: ['sh', '-c', 'trap "" XFSZ; exec "$@"', 'sh'],
    });
  });
  afterAll(() => core.stop());

  const fileSizeLimit = (limit: string) => execFileSync('prlimit', ['--pid', String(core.process.pid), `--fsize=${limit}:`]);

  it('leaves nothing in Documents and says so plainly, and the next backup is whole', async () => {
    const p = await page(core);
    await fillJournal(p);
    await p.db.setSetting('bulk', 'x'.repeat(2_000_000));
    const { installTexts } = await import('../i18n/translate');
    const texts = await import('./texts');
    installTexts({ en: texts.en, id: texts.id });
    const lastBackup = await p.db.getSetting('last_backup');
    fileSizeLimit('500000');
    try {
      await expect(p.backup.createBackup()).rejects.toThrow(
        'The backup could not be written — the disk may be full. Free some space and try again.',
      );
    } finally {
      fileSizeLimit('unlimited');
    }
    const root = join(core.home, 'Documents', 'Vantorell Test Backups');
    expect(readdirSync(root)).toEqual([]);
    expect(await p.db.getSetting('last_backup')).toBe(lastBackup);

    const made = await p.backup.createBackup();
    expect(readdirSync(root)).toHaveLength(1);
    expect(existsSync(join(made.path, 'vantorell.db'))).toBe(true);
  });
});

describe('texts of the data section', async () => {
  const { formatBytes, summaryText } = await import('./backupApi');
  const { confirmsErase } = await import('../shell/kit/ConfirmWordField');

  it.each([
    [0, '0 KB'],
    [499, '0 KB'],
    [1_500, '2 KB'],
    [2_500_000, '2.5 MB'],
    [1_000_000_000, '1.0 GB'],
  ])('formatBytes(%d) is %s', (n, text) => expect(formatBytes(n)).toBe(text));

  it('summaryText counts each kind in its plural form, grouped', () => {
    expect(summaryText({ trades: 12, screenshots: 30, candles: 1200 })).toBe('12 trades · 30 screenshots · 1,200 candles');
    expect(summaryText({ trades: 1, screenshots: 1, candles: 1 })).toBe('1 trade · 1 screenshot · 1 candle');
  });

  it.each([
    ['DELETE', true],
    ['  delete ', true],
    ['DELET', false],
    ['', false],
    ['DELETE IT', false],
  ])('typing %j confirms the erase: %s', (typed, ok) => expect(confirmsErase(typed, 'DELETE')).toBe(ok));
});
