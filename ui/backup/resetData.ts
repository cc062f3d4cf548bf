// Bringing the journal on this computer back to a known state: the settings
// alone (the data stays), or everything (the data, the screenshot files and
// the stored AI keys), each followed by the default settings again.
import { deleteApiKey, keyedProviders } from '../shell/ai/settings';
import { SEED_SETTINGS, dbTransaction, getDb, type Statement } from '../db';
import { currentLocale } from '../i18n/translate';
import { defaultRules } from '../trades/rules';
import { clearCandlesCache } from '../ta/candles';
import { invoke } from '../bridge';

/** The rows a reset and an erase write back, in this order. */
export const defaultSettings = SEED_SETTINGS;

/** What a trader would not expect a settings reset to forget. */
export const settingsKeptOnReset = ['last_backup', 'custom_pairs', 'onboarding_done'] as const;

export const defaultSetups = ['Breakout Retest', 'Pullback EMA', 'S/R Bounce', 'Liquidity Sweep'] as const;

/**
 * Every table of the journal's data. Tables that reference others come
 * first, so no delete ever meets a row that still points at it.
 */
export const erasableTables = [
  'chat_messages',
  'chat_conversations',
  'ai_analyses',
  'screenshot_drawings',
  'trade_rule_checks',
  'trade_screenshots',
  'screenshot_tags',
  'trades',
  'screenshots',
  'tags',
  'setups',
  'rules',
  'candle_imports',
  'candles',
] as const;

const placeholders = (count: number, perRow: number, tail: (row: number) => string = () => ''): string =>
  Array.from({ length: count }, (_, row) => {
    const cells = Array.from({ length: perRow }, (_, i) => `$${row * perRow + i + 1}`);
    return `(${cells.join(', ')}${tail(row)})`;
  }).join(', ');

export function upsertDefaultSettings(): Statement {
  return {
    sql: `INSERT INTO settings (key, value) VALUES ${placeholders(defaultSettings.length, 2)}\nON CONFLICT (key) DO UPDATE SET value = excluded.value`,
    values: defaultSettings.flat(),
  };
}

export async function resetSettings(): Promise<void> {
  await dbTransaction([
    {
      sql: `DELETE FROM settings WHERE key NOT IN (${settingsKeptOnReset.map((_, i) => `$${i + 1}`).join(', ')})`,
      values: [...settingsKeptOnReset],
    },
    upsertDefaultSettings(),
  ]);
}

/**
 * Erases the journal. The database goes first and as one batch, so a failure
 * there changes nothing; a later step that fails leaves an emptied database
 * whose remaining steps can be run again.
 */
export async function eraseAllData(): Promise<void> {
  const rules = defaultRules(currentLocale());
  await dbTransaction([
    ...[...erasableTables, 'settings'].map((table) => ({ sql: `DELETE FROM ${table}` })),
    { sql: 'DELETE FROM sqlite_sequence' },
    {
      sql: `INSERT INTO rules (text, required, position) VALUES ${placeholders(rules.length, 2, (row) => `, ${row + 1}`)}`,
      values: rules.flatMap((r) => [r.text, r.required ? 1 : 0]),
    },
    { sql: `INSERT INTO setups (name) VALUES ${placeholders(defaultSetups.length, 1)}`, values: [...defaultSetups] },
    upsertDefaultSettings(),
  ]);
  clearCandlesCache();
  await invoke<void>('erase_screenshot_files');
  await Promise.all(keyedProviders.map((kind) => deleteApiKey(kind)));
  const db = await getDb();
  await db.execute('VACUUM');
}
