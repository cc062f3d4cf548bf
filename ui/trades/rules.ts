// The trader's plan: the checklist rules, the daily limits, today's counts
// against them and the checklist draft of the day. Rules are archived, never
// deleted, so the checks recorded with older trades keep their rule.
import { useEffect, useState } from 'react';
import { dbTransaction, getDb, getSetting, getSettings, setSetting, type Statement } from '../db';
import { translateIn } from '../i18n/translate';
import type { Language } from '../i18n/types';
import { dayOf, toLocalIso } from '../shell/localTime';
import { notifyTradesChanged, TRADES_CHANGED } from './stats';
import { relocalizeCatalogueText } from './catalogue';

export const RULES_CHANGED = 'vantorell:rules-changed';

export function notifyRulesChanged(): void {
  globalThis.window?.dispatchEvent(new Event(RULES_CHANGED));
}

export interface Rule {
  id: number;
  text: string;
  required: boolean;
}

export interface RuleRow {
  id: number | null;
  text: string;
  required: boolean;
}

export interface LimitSettings {
  maxTradesPerDay: number;
  maxLossesPerDay: number;
  minRR: number;
  lockLogging: boolean;
}

export interface DailyLimits {
  trades: number;
  maxTrades: number;
  losses: number;
  maxLosses: number;
  lockLogging: boolean;
}

/** Rule id -> ticked. */
export type ChecklistChecks = Record<number, boolean>;

export interface ChecklistResult {
  checks: ChecklistChecks;
  followedPlan: boolean;
  overrideReason: string | null;
}

const today = (now: Date = new Date()) => dayOf(toLocalIso(now));

const defaultRequired = [true, true, true, true, true, false];

export function defaultRules(language: Language): { text: string; required: boolean }[] {
  return defaultRequired.map((required, i) => ({ text: translateIn(language, `rules.default.${i + 1}`), required }));
}

export async function loadRules(): Promise<Rule[]> {
  const db = await getDb();
  const rows = await db.select<{ id: number; text: string; required: number }[]>(
    'SELECT id, text, required FROM rules WHERE archived = 0 ORDER BY position, id',
  );
  return rows.map((r) => ({ id: r.id, text: r.text, required: r.required === 1 }));
}

const LIMIT_KEYS = ['max_trades_per_day', 'max_losses_per_day', 'min_rr', 'lock_logging'] as const;

/** The stored settings among `keys` as numbers; a key never stored is left out. */
async function settingNumbers(keys: readonly string[]): Promise<Map<string, number>> {
  const stored = Object.entries(await getSettings(keys)).filter((e): e is [string, string] => e[1] !== null);
  return new Map(stored.map(([key, value]) => [key, Number(value)]));
}

export async function loadLimits(): Promise<LimitSettings> {
  const values = await settingNumbers(LIMIT_KEYS);
  const read = (key: string, fallback: number) => {
    const n = values.get(key);
    return n === undefined || !Number.isFinite(n) ? fallback : n;
  };
  return {
    maxTradesPerDay: read('max_trades_per_day', 3),
    maxLossesPerDay: read('max_losses_per_day', 2),
    minRR: read('min_rr', 2),
    lockLogging: read('lock_logging', 1) === 1,
  };
}

export async function loadDailyLimits(now: Date = new Date()): Promise<DailyLimits> {
  const db = await getDb();
  const [counts, values] = await Promise.all([
    db.select<{ trades: number; losses: number | null }[]>(
      "SELECT COUNT(*) AS trades, SUM(outcome = 'LOSS') AS losses FROM trades WHERE substr(opened_at, 1, 10) = $1",
      [today(now)],
    ),
    settingNumbers(['max_trades_per_day', 'max_losses_per_day', 'lock_logging']),
  ]);
  // Here a missing limit means no limit, unlike the rules page's defaults.
  const read = (key: string) => values.get(key) ?? 0;
  return {
    trades: counts[0]?.trades ?? 0,
    maxTrades: read('max_trades_per_day'),
    losses: counts[0]?.losses ?? 0,
    maxLosses: read('max_losses_per_day'),
    lockLogging: read('lock_logging') === 1,
  };
}

export const lossLimitReached = (d: DailyLimits) => d.maxLosses > 0 && d.losses >= d.maxLosses;
export const tradeLimitReached = (d: DailyLimits) => d.maxTrades > 0 && d.trades >= d.maxTrades;
export const loggingLocked = (d: DailyLimits) => d.lockLogging && (lossLimitReached(d) || tradeLimitReached(d));

/** Today's counts, read again whenever trades or limits change; null until the first read. */
export function useDailyLimits(): DailyLimits | null {
  const [limits, setLimits] = useState<DailyLimits | null>(null);
  useEffect(() => {
    let live = true;
    const load = () =>
      loadDailyLimits().then(
        (d) => live && setLimits(d),
        (e: unknown) => console.error('Failed to load daily limits', e),
      );
    void load();
    window.addEventListener(TRADES_CHANGED, load);
    return () => {
      live = false;
      window.removeEventListener(TRADES_CHANGED, load);
    };
  }, []);
  return limits;
}

/** Stores the rule list (in its order) and the limits in one batch. */
export async function saveChecklist(rows: readonly RuleRow[], limits: LimitSettings): Promise<void> {
  const kept = rows.filter((r) => r.text.trim() !== '');
  const keptIds = new Set(kept.flatMap((r) => (r.id === null ? [] : [r.id])));
  const db = await getDb();
  const active = await db.select<{ id: number }[]>('SELECT id FROM rules WHERE archived = 0');
  const statements: Statement[] = [
    ...active
      .filter((r) => !keptIds.has(r.id))
      .map((r) => ({ sql: 'UPDATE rules SET archived = 1 WHERE id = $1', values: [r.id] })),
    ...kept.map((r, i) =>
      r.id === null
        ? { sql: 'INSERT INTO rules (text, required, position) VALUES ($1, $2, $3)', values: [r.text.trim(), r.required ? 1 : 0, i + 1] }
        : {
            sql: 'UPDATE rules SET text = $2, required = $3, position = $4 WHERE id = $1',
            values: [r.id, r.text.trim(), r.required ? 1 : 0, i + 1],
          },
    ),
    ...(
      [
        ['max_trades_per_day', String(limits.maxTradesPerDay)],
        ['max_losses_per_day', String(limits.maxLossesPerDay)],
        ['min_rr', String(limits.minRR)],
        ['lock_logging', limits.lockLogging ? '1' : '0'],
      ] as const
    ).map(([key, value]) => ({
      sql: 'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
      values: [key, value],
    })),
  ];
  await dbTransaction(statements);
  notifyTradesChanged();
  notifyRulesChanged();
}

export interface MissedRule {
  ruleId: number;
  text: string;
  count: number;
}

export async function mostMissedRules(since: string, n = 5): Promise<MissedRule[]> {
  const db = await getDb();
  return db.select<MissedRule[]>(
    "SELECT r.id AS ruleId, r.text AS text, COUNT(*) AS count FROM trade_rule_checks c JOIN trades t ON t.id = c.trade_id JOIN rules r ON r.id = c.rule_id WHERE c.checked = 0 AND t.outcome = 'LOSS' AND t.opened_at >= $1 GROUP BY r.id ORDER BY count DESC, r.position LIMIT $2",
    [since, n],
  );
}

/** The text of a default or catalogue rule in another language; null for the trader's own wording. */
export function relocalizedRuleText(text: string, language: Language): string | null {
  for (const from of ['en', 'id'] as const) {
    const index = defaultRules(from).findIndex((r) => r.text === text);
    if (index >= 0) return defaultRules(language)[index].text;
  }
  return relocalizeCatalogueText(text, language);
}

/** Rewrites the built-in and catalogue rules (archived ones too) into the language. */
export async function relocalizeRules(language: Language): Promise<number> {
  const db = await getDb();
  const rows = await db.select<{ id: number; text: string }[]>('SELECT id, text FROM rules');
  const statements: Statement[] = [];
  for (const r of rows) {
    const next = relocalizedRuleText(r.text, language);
    if (next !== null && next !== r.text) statements.push({ sql: 'UPDATE rules SET text = $2 WHERE id = $1', values: [r.id, next] });
  }
  if (statements.length === 0) return 0;
  await dbTransaction(statements);
  notifyRulesChanged();
  return statements.length;
}

// ---------------------------------------------------------------------------
// The checklist draft of the day (the dashboard ticks it; a saved trade clears it)

export async function loadChecklistDraft(now: Date = new Date()): Promise<ChecklistChecks> {
  try {
    const draft: unknown = JSON.parse((await getSetting('checklist_draft')) ?? 'null');
    if (draft !== null && typeof draft === 'object' && !Array.isArray(draft)) {
      const { day, checks } = draft as { day?: unknown; checks?: unknown };
      if (day === today(now) && checks !== null && typeof checks === 'object' && !Array.isArray(checks)) {
        return Object.fromEntries(Object.entries(checks as Record<string, unknown>).map(([k, v]) => [Number(k), v === true]));
      }
    }
  } catch (e) {
    // A draft that is not JSON is no draft; a database failure is the caller's.
    if (!(e instanceof SyntaxError)) throw e;
  }
  return {};
}

export function saveChecklistDraft(checks: ChecklistChecks, now: Date = new Date()): Promise<void> {
  return setSetting('checklist_draft', JSON.stringify({ day: today(now), checks }));
}

export function clearChecklistDraft(): Promise<void> {
  return setSetting('checklist_draft', 'null');
}
