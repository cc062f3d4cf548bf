// The database module against the real core in browser mode: the real load
// and migrations, the real SQL channel and the real batch command.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startCore, type Core } from '../test/core';

type DbModule = typeof import('./index');

// A fresh page: the module's cached handle and the bridge's configuration
// start empty, as after a reload.
async function freshPage(core: Core): Promise<DbModule> {
  vi.resetModules();
  const bridge = await import('../bridge');
  bridge.configureBridge({ baseUrl: core.baseUrl, key: core.key });
  return import('./index');
}

// The commands the core received, from its call log.
function callLog(core: Core): string[] {
  const seen: string[] = [];
  let partial = '';
  core.process.stderr!.on('data', (d: Buffer) => {
    const lines = (partial + d.toString()).split('\n');
    partial = lines.pop() ?? '';
    for (const line of lines) {
      const m = /^ipc (\S+) \d+$/.exec(line);
      if (m) seen.push(m[1]);
    }
  });
  return seen;
}

// Waits until the log holds every call sent so far: a last call marks its end.
async function logSettled(calls: string[]): Promise<void> {
  const { invoke } = await import('../bridge');
  const marks = calls.filter((c) => c === 'app_info').length;
  await invoke('app_info');
  await expect.poll(() => calls.filter((c) => c === 'app_info').length).toBe(marks + 1);
}

describe('ui/db against the real core', () => {
  let core: Core;
  let calls: string[];
  let db: DbModule;

  beforeAll(async () => {
    core = await startCore({ env: { VANTORELL_LOG_IPC: '1' } });
    calls = callLog(core);
  });
  afterAll(() => core.stop());
  beforeEach(async () => {
    db = await freshPage(core);
  });

  it('shares one load between callers that start before it finishes', async () => {
    const before = calls.filter((c) => c === 'plugin:sql|load').length;
    const [a, b] = await Promise.all([db.getDb(), db.getDb()]);
    expect(a).toBe(b);
    expect(a.path).toBe('sqlite:vantorell.db');
    await db.getSetting('theme');
    await logSettled(calls);
    expect(calls.filter((c) => c === 'plugin:sql|load').length).toBe(before + 1);
  });

  it('reads seeded and absent settings, inserts new keys and replaces existing ones', async () => {
    await expect(db.getSetting('theme')).resolves.toBe('system');
    await expect(db.getSetting('broker_timezone')).resolves.toBe('us-dst');
    await expect(db.getSetting('never_written')).resolves.toBeNull();
    await expect(db.getSettings(['theme', 'broker_timezone', 'never_written'])).resolves.toEqual({
      theme: 'system',
      broker_timezone: 'us-dst',
      never_written: null,
    });

    await db.setSetting('mt5_seen', '{}');
    await expect(db.getSetting('mt5_seen')).resolves.toBe('{}');
    await db.setSetting('mt5_seen', '{"srv":{"XAUUSD_H1.csv":1}}');
    await expect(db.getSetting('mt5_seen')).resolves.toBe('{"srv":{"XAUUSD_H1.csv":1}}');
    const rows = await (await db.getDb()).select<{ n: number }[]>(
      'SELECT count(*) AS n FROM settings WHERE key = $1',
      ['mt5_seen'],
    );
    expect(rows).toEqual([{ n: 1 }]);
  });

  it('lists the seed settings exactly as a new journal holds them', async () => {
    const rows = await (await db.getDb()).select<{ key: string; value: string }[]>(
      "SELECT key, value FROM settings WHERE key NOT IN ('mt5_seen') ORDER BY rowid",
    );
    const stored = new Map(rows.map((r) => [r.key, r.value]));
    for (const [key, value] of db.SEED_SETTINGS) expect(stored.get(key), key).toBe(value);
    expect(db.SEED_SETTINGS).toHaveLength(12);
    const keys = new Set<string>(Object.values(db.SETTING_KEYS));
    for (const [key] of db.SEED_SETTINGS) expect(keys.has(key), key).toBe(true);
  });

  it('executes and selects through the handle with typed rows', async () => {
    const handle = await db.getDb();
    const res = await handle.execute('INSERT INTO tags (name) VALUES ($1)', ['gold']);
    expect(res).toEqual({ rowsAffected: 1, lastInsertId: expect.any(Number) });
    const rows = await handle.select('SELECT id, name FROM tags WHERE name = $1', ['GOLD']);
    expect(rows).toEqual([{ id: res.lastInsertId, name: 'gold' }]);
    await expect(handle.execute('INSERT INTO tags (name) VALUES ($1)', ['Gold'])).rejects.toBe(
      'error returned from database: (code: 2067) UNIQUE constraint failed: tags.name',
    );
  });

  it('writes a parent and its children in one batch', async () => {
    const ids = await db.dbTransaction([
      {
        sql: 'INSERT INTO trades (opened_at, direction, entry, stop_loss, followed_plan) VALUES ($1, $2, $3, $4, $5)',
        values: ['2024-03-04T10:15', 'BUY', 2150.5, null, 1],
      },
      {
        sql: 'INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)',
        values: [db.insertIdRef(0), 1, true],
      },
      { sql: 'INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, 2, 0)', values: [db.insertIdRef(0)] },
    ]);
    expect(ids).toHaveLength(3);
    expect(db.insertIdRef(0)).toEqual({ insertIdOf: 0 });
    const checks = await (await db.getDb()).select(
      'SELECT rule_id, checked FROM trade_rule_checks WHERE trade_id = $1 ORDER BY rule_id',
      [ids[0]],
    );
    expect(checks).toEqual([
      { rule_id: 1, checked: 1 },
      { rule_id: 2, checked: 0 },
    ]);
  });

  it('rejects a failing batch with its text and stores none of it', async () => {
    const handle = await db.getDb();
    const count = async () => (await handle.select<{ n: number }[]>('SELECT count(*) AS n FROM tags'))[0].n;
    const before = await count();
    await expect(
      db.dbTransaction([
        { sql: 'INSERT INTO tags (name) VALUES ($1)', values: ['first'] },
        { sql: 'INSERT INTO tags (name) VALUES ($1)', values: ['second'] },
        { sql: 'INSERT INTO tags (name) VALUES ($1)', values: ['FIRST'] },
      ]),
    ).rejects.toBe('error returned from database: (code: 2067) UNIQUE constraint failed: tags.name');
    await expect(
      db.dbTransaction([
        { sql: 'INSERT INTO tags (name) VALUES ($1)', values: ['third'] },
        { sql: 'SELECT $1', values: [db.insertIdRef(1)] },
      ]),
    ).rejects.toBe('insertIdOf(1) refers to a later statement');
    expect(await count()).toBe(before);
  });
});

describe('ui/db when the journal cannot be opened', () => {
  let core: Core;
  let calls: string[];

  beforeAll(async () => {
    core = await startCore({ env: { VANTORELL_LOG_IPC: '1' } });
    calls = callLog(core);
    // A folder where the database file belongs: the load cannot open it.
    mkdirSync(join(core.dataDir, 'vantorell.db'), { recursive: true });
  });
  afterAll(() => core.stop());

  it('fails every call with the load text and never sends the batch', async () => {
    const db = await freshPage(core);
    const text = 'error returned from database: (code: 14) unable to open database file';
    await expect(db.getDb()).rejects.toBe(text);
    await expect(db.getSetting('theme')).rejects.toBe(text);
    await expect(db.setSetting('theme', 'dark')).rejects.toBe(text);
    await expect(db.dbTransaction([{ sql: 'SELECT 1' }])).rejects.toBe(text);
    await logSettled(calls);
    // The failed load is kept: no second load within the page.
    expect(calls.filter((c) => c === 'plugin:sql|load')).toHaveLength(1);
    expect(calls).not.toContain('db_transaction');
  });
});
