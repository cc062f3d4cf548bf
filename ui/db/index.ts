// The page's one road to the journal database: a shared handle to the loaded
// `sqlite:vantorell.db`, the settings store, and statement batches that run in
// one transaction in the core. Every page writes its own SQL against the
// schema; errors are passed on unchanged so each caller decides what to show.
import { invoke } from '../bridge';

export const DB_KEY = 'sqlite:vantorell.db';

/** A statement parameter: bound to $1, $2, ... in order. */
export type SqlValue = string | number | boolean | null | InsertIdRef;

/** Stands for the row id that statement `insertIdOf` of the same batch inserted. */
export interface InsertIdRef {
  insertIdOf: number;
}

export interface Statement {
  sql: string;
  values?: SqlValue[];
}

export interface QueryResult {
  rowsAffected: number;
  lastInsertId: number;
}

export type Row = Record<string, unknown>;

export interface Database {
  readonly path: string;
  execute(query: string, values?: unknown[]): Promise<QueryResult>;
  select<T = Row[]>(query: string, values?: unknown[]): Promise<T>;
  close(db?: string): Promise<boolean>;
}

class SqlHandle implements Database {
  constructor(readonly path: string) {}

  async execute(query: string, values: unknown[] = []): Promise<QueryResult> {
    const [rowsAffected, lastInsertId] = await invoke<[number, number]>('plugin:sql|execute', {
      db: this.path,
      query,
      values,
    });
    return { rowsAffected, lastInsertId };
  }

  select<T = Row[]>(query: string, values: unknown[] = []): Promise<T> {
    return invoke<T>('plugin:sql|select', { db: this.path, query, values });
  }

  close(db?: string): Promise<boolean> {
    return invoke<boolean>('plugin:sql|close', { db: db ?? this.path });
  }
}

/** Statements of one ordered series on their way to the core at once. */
const SERIES_DEPTH = 4;

/**
 * Runs the statements one by one, each committed on its own, in the order
 * given; `onDone` hears of each as it finishes, in that order. A failing
 * statement stops the series: the ones before it stay, none after it runs,
 * and its error is thrown.
 *
 * The next statement is already on its way while one is written (the core
 * keeps them in order by their place in the series), so a long write pays
 * for the trip to the core about once, not once per statement. The
 * statements are asked of `statements` one at a time, as they are sent.
 */
export async function executeInOrder(statements: Iterable<Statement>, onDone?: (index: number) => void): Promise<void> {
  const db = await getDb();
  const series = crypto.randomUUID();
  const onTheirWay: Promise<unknown>[] = [];
  let sent = 0;
  let finished = 0;
  const finishOne = async () => {
    await onTheirWay.shift();
    onDone?.(finished++);
  };
  for (const { sql, values = [] } of statements) {
    const call = invoke('plugin:sql|execute', { db: db.path, query: sql, values }, { headers: { 'X-Sql-Series': `${series}:${sent++}` } });
    // A later statement refused after an earlier one failed is not news.
    call.catch(() => undefined);
    onTheirWay.push(call);
    if (onTheirWay.length >= SERIES_DEPTH) await finishOne();
  }
  while (onTheirWay.length > 0) await finishOne();
}

let handle: Promise<Database> | null = null;

/**
 * The loaded journal database. The first call starts the load (which creates
 * and migrates the file); every later call shares that promise, including a
 * failed one, so a page that could not open its database fails consistently
 * until it is reloaded.
 */
export function getDb(): Promise<Database> {
  handle ??= invoke<string>('plugin:sql|load', { db: DB_KEY }).then((key) => new SqlHandle(key));
  return handle;
}

/** The stored text of a setting, or null when the key has no row. */
export async function getSetting(key: string): Promise<string | null> {
  const db = await getDb();
  const rows = await db.select<{ value: string }[]>('SELECT value FROM settings WHERE key = $1', [key]);
  return rows.length > 0 ? rows[0].value : null;
}

/** The stored texts of several settings in one read; null for a key with no row. */
export async function getSettings<K extends string>(keys: readonly K[]): Promise<Record<K, string | null>> {
  const db = await getDb();
  const placeholders = keys.map((_, i) => `$${i + 1}`).join(', ');
  const rows = await db.select<{ key: K; value: string }[]>(
    `SELECT key, value FROM settings WHERE key IN (${placeholders})`,
    [...keys],
  );
  const found = Object.fromEntries(keys.map((key) => [key, null])) as Record<K, string | null>;
  for (const row of rows) found[row.key] = row.value;
  return found;
}

// The writes of one key still on their way. The core may run calls that are
// in flight together in any order, so two quick changes of a setting would
// sometimes leave the older value stored: each write of a key waits for the
// one before it.
const settingWrites = new Map<string, Promise<void>>();

export function setSetting(key: string, value: string): Promise<void> {
  const write = (settingWrites.get(key) ?? Promise.resolve())
    .catch(() => undefined)
    .then(async () => {
      const db = await getDb();
      await db.execute(
        'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
        [key, value],
      );
      announceSettingsChanged();
    });
  settingWrites.set(key, write);
  const forget = () => {
    if (settingWrites.get(key) === write) settingWrites.delete(key);
  };
  write.then(forget, forget);
  return write;
}

/** Window event after stored settings changed, for views that sum them up elsewhere on the screen. */
export const SETTINGS_CHANGED = 'vantorell:settings-changed';

export function announceSettingsChanged(): void {
  globalThis.window?.dispatchEvent(new Event(SETTINGS_CHANGED));
}

export function insertIdRef(statementIndex: number): InsertIdRef {
  return { insertIdOf: statementIndex };
}

/**
 * Runs the statements in order in one transaction; resolves with the last
 * inserted row id after each statement. Waits for the load first, so the
 * batch always meets a migrated database.
 */
export async function dbTransaction(statements: Statement[]): Promise<number[]> {
  await getDb();
  return invoke<number[]>('db_transaction', { statements });
}

export { SETTING_KEYS, SEED_SETTINGS, JOURNAL_REVIEW_PREFIX, type SettingKey } from './settings';
