// Trades: the one definition of a trade as the interface sees it, the SQL of
// trades, setups, rule checks and screenshot links, the journal's filters and
// periods, and the figures and CSV text made from a list of trades. No money
// is stored; the planned reward-to-risk ratio is worked out from the levels
// whenever it is needed.
import { dbTransaction, getDb, insertIdRef, type SqlValue, type Statement } from '../db';
import { dayOf, toLocalIso } from '../shell/localTime';
import { ALL_PAIRS } from '../shell/pairs';
import { screenshotUrlResolver, toScreenshot, type Screenshot, type ScreenshotRow } from '../screenshots/api';

export const emotions = ['CALM', 'HESITANT', 'FEARFUL', 'FOMO', 'REVENGE'] as const;
export type Emotion = (typeof emotions)[number];
export type Direction = 'BUY' | 'SELL';
export type Outcome = 'WIN' | 'LOSS' | 'BE';
export type ShotKind = 'BEFORE' | 'AFTER';

export const periods = ['This week', 'This month', 'All time'] as const;
export type Period = (typeof periods)[number];

export const resultFilters = ['All', 'Wins', 'Losses'] as const;
export type ResultFilter = (typeof resultFilters)[number];

export interface TradeDraft {
  openedAt: string;
  symbol: string;
  direction: Direction;
  entry: number;
  stopLoss: number | null;
  takeProfit: number | null;
  lot: number | null;
  outcome: Outcome | null;
  setupId: number | null;
  emotion: Emotion | null;
  followedPlan: boolean;
  overrideReason?: string | null;
  notes?: string | null;
}

/** A stored trade: the draft's fields, with the notes always read back. */
export interface Trade extends TradeDraft {
  id: number;
  setupName: string | null;
  overrideReason: string | null;
  notes: string | null;
  shotCount: number;
}

export interface LinkedShot {
  id: number;
  kind: ShotKind;
}

/** Rule id -> ticked or not, as the checklist stood when the trade was logged. */
export type RuleChecks = Record<number, boolean>;

export type TradeScreenshot = Screenshot & { kind: ShotKind };

export interface TradeFilters {
  result: ResultFilter;
  search: string;
  setupIds: number[];
  direction: 'All' | Direction;
  plan: 'All' | 'Followed' | 'Broken';
  emotion: 'Any' | Emotion;
}

export const defaultTradeFilters: TradeFilters = {
  result: 'All',
  search: '',
  setupIds: [],
  direction: 'All',
  plan: 'All',
  emotion: 'Any',
};

export interface BestSetup {
  name: string;
  wins: number;
  closed: number;
}

export interface TradeStats {
  total: number;
  wins: number;
  losses: number;
  winRate: number | null;
  avgRR: number | null;
  bestSetup: BestSetup | null;
}

export interface DayTrade {
  id: number;
  openedAt: string;
  direction: Direction;
  outcome: Outcome | null;
  setupName: string | null;
  followedPlan: boolean;
  notes: string | null;
}

export interface Setup {
  id: number;
  name: string;
}

export const TRADES_CHANGED = 'vantorell:trades-changed';

/** Tells the pages that show trades to read them again. */
export function notifyTradesChanged(): void {
  globalThis.window?.dispatchEvent(new Event(TRADES_CHANGED));
}

// ---------------------------------------------------------------------------
// Reads

interface TradeRow {
  id: number;
  opened_at: string;
  symbol: string;
  direction: Direction;
  entry: number;
  stop_loss: number | null;
  take_profit: number | null;
  lot: number | null;
  outcome: Outcome | null;
  setup_id: number | null;
  setup_name: string | null;
  emotion: Emotion | null;
  followed_plan: number;
  override_reason: string | null;
  notes: string | null;
  shot_count: number;
}

const TRADE_SELECT =
  'SELECT t.id, t.opened_at, t.symbol, t.direction, t.entry, t.stop_loss, t.take_profit, t.lot, t.outcome, t.setup_id, s.name AS setup_name, t.emotion, t.followed_plan, t.override_reason, t.notes, (SELECT COUNT(*) FROM trade_screenshots ts WHERE ts.trade_id = t.id) AS shot_count FROM trades t LEFT JOIN setups s ON s.id = t.setup_id';

function toTrade(r: TradeRow): Trade {
  return {
    id: r.id,
    openedAt: r.opened_at,
    symbol: r.symbol,
    direction: r.direction,
    entry: r.entry,
    stopLoss: r.stop_loss,
    takeProfit: r.take_profit,
    lot: r.lot,
    outcome: r.outcome,
    setupId: r.setup_id,
    setupName: r.setup_name,
    emotion: r.emotion,
    followedPlan: r.followed_plan === 1,
    overrideReason: r.override_reason,
    notes: r.notes,
    shotCount: r.shot_count,
  };
}

/**
 * Trades of one symbol (or all) opened on or after a day (or ever), newest
 * first; with a limit only that many of the newest.
 */
export async function listTrades(symbol: string | null, since: string | null, limit?: number): Promise<Trade[]> {
  const db = await getDb();
  // The day compares as text with the opening time, so the whole day counts.
  // A negative LIMIT is SQLite's "no limit".
  const rows = await db.select<TradeRow[]>(
    `${TRADE_SELECT} WHERE ($1 IS NULL OR t.symbol = $1) AND ($2 IS NULL OR t.opened_at >= $2) ORDER BY t.opened_at DESC, t.id DESC LIMIT $3`,
    [symbol, since, limit ?? -1],
  );
  return rows.map(toTrade);
}

export async function getTrade(id: number): Promise<Trade | null> {
  const db = await getDb();
  const rows = await db.select<TradeRow[]>(`${TRADE_SELECT} WHERE t.id = $1`, [id]);
  return rows.length > 0 ? toTrade(rows[0]) : null;
}

export async function tradeScreenshots(tradeId: number): Promise<TradeScreenshot[]> {
  const db = await getDb();
  const rows = await db.select<(ScreenshotRow & { kind: ShotKind })[]>(
    'SELECT s.id, s.file_path, s.chart_time, s.timeframe, s.symbol, s.source, s.note, ts.kind, (SELECT group_concat(t.name, char(31)) FROM screenshot_tags st JOIN tags t ON t.id = st.tag_id WHERE st.screenshot_id = s.id) AS tags FROM trade_screenshots ts JOIN screenshots s ON s.id = ts.screenshot_id WHERE ts.trade_id = $1 ORDER BY s.chart_time, s.id',
    [tradeId],
  );
  const resolve = await screenshotUrlResolver();
  return rows.map((r) => ({ ...toScreenshot(r, resolve), kind: r.kind }));
}

export async function tradesOfDay(symbol: string, day: string): Promise<DayTrade[]> {
  const db = await getDb();
  const rows = await db.select<
    { id: number; opened_at: string; direction: Direction; outcome: Outcome | null; setup_name: string | null; followed_plan: number; notes: string | null }[]
  >(
    'SELECT t.id, t.opened_at, t.direction, t.outcome, s.name AS setup_name, t.followed_plan, t.notes FROM trades t LEFT JOIN setups s ON s.id = t.setup_id WHERE t.symbol = $1 AND substr(t.opened_at, 1, 10) = $2 ORDER BY t.opened_at',
    [symbol, day],
  );
  return rows.map((r) => ({
    id: r.id,
    openedAt: r.opened_at,
    direction: r.direction,
    outcome: r.outcome,
    setupName: r.setup_name,
    followedPlan: r.followed_plan === 1,
    notes: r.notes,
  }));
}

export async function listSetups(): Promise<Setup[]> {
  const db = await getDb();
  return db.select<Setup[]>('SELECT id, name FROM setups WHERE archived = 0 ORDER BY id');
}

/**
 * Adds a setup, or brings back the one of that name in any letter case
 * (which keeps its stored spelling).
 */
export async function createSetup(name: string): Promise<Setup> {
  const trimmed = name.trim();
  const db = await getDb();
  await db.execute('INSERT INTO setups (name) VALUES ($1) ON CONFLICT (name) DO UPDATE SET archived = 0', [trimmed]);
  const rows = await db.select<Setup[]>('SELECT id, name FROM setups WHERE name = $1', [trimmed]);
  return rows[0];
}

// ---------------------------------------------------------------------------
// Writes

const trimmedOrNull = (text: string | null | undefined): string | null => {
  const t = text?.trim() ?? '';
  return t === '' ? null : t;
};

function tradeValues(d: TradeDraft): SqlValue[] {
  return [
    d.openedAt,
    d.symbol,
    d.direction,
    d.entry,
    d.stopLoss,
    d.takeProfit,
    d.lot,
    d.outcome,
    d.setupId,
    d.emotion,
    d.followedPlan ? 1 : 0,
    trimmedOrNull(d.overrideReason),
    trimmedOrNull(d.notes),
  ];
}

function linkStatements(tradeId: SqlValue, shots: LinkedShot[]): Statement[] {
  return [
    { sql: 'DELETE FROM trade_screenshots WHERE trade_id = $1', values: [tradeId] },
    ...shots.map((s) => ({
      sql: 'INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES ($1, $2, $3)',
      values: [tradeId, s.id, s.kind],
    })),
  ];
}

/** Logs a trade with its checklist snapshot and screenshots, all or nothing. */
export async function createTrade(draft: TradeDraft, checks: RuleChecks, shots: LinkedShot[]): Promise<number> {
  const ruleIds = Object.keys(checks)
    .map(Number)
    .sort((a, b) => a - b);
  const ids = await dbTransaction([
    {
      sql: 'INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, lot, outcome, setup_id, emotion, followed_plan, override_reason, notes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)',
      values: tradeValues(draft),
    },
    ...ruleIds.map((ruleId) => ({
      sql: 'INSERT INTO trade_rule_checks (trade_id, rule_id, checked) VALUES ($1, $2, $3)',
      values: [insertIdRef(0), ruleId, checks[ruleId] ? 1 : 0],
    })),
    ...linkStatements(insertIdRef(0), shots),
  ]);
  notifyTradesChanged();
  return ids[0];
}

/** Rewrites a trade and replaces its screenshot links; its rule checks stay as logged. */
export async function updateTrade(id: number, draft: TradeDraft, shots: LinkedShot[]): Promise<void> {
  await dbTransaction([
    {
      sql: 'UPDATE trades SET opened_at = $2, symbol = $3, direction = $4, entry = $5, stop_loss = $6, take_profit = $7, lot = $8, outcome = $9, setup_id = $10, emotion = $11, followed_plan = $12, override_reason = $13, notes = $14 WHERE id = $1',
      values: [id, ...tradeValues(draft)],
    },
    ...linkStatements(id, shots),
  ]);
  notifyTradesChanged();
}

/** Deletes a trade with its checks and links; its screenshots stay. */
export async function deleteTrade(id: number): Promise<void> {
  await dbTransaction([
    { sql: 'DELETE FROM trade_rule_checks WHERE trade_id = $1', values: [id] },
    { sql: 'DELETE FROM trade_screenshots WHERE trade_id = $1', values: [id] },
    { sql: 'DELETE FROM trades WHERE id = $1', values: [id] },
  ]);
  notifyTradesChanged();
}

// ---------------------------------------------------------------------------
// Periods and filters

/** The first local day of the period that contains `now`, or null for all time. */
export function periodStart(period: Period, now: Date = new Date()): string | null {
  if (period === 'All time') return null;
  if (period === 'This month') return `${dayOf(toLocalIso(now)).slice(0, 7)}-01`;
  // Weeks begin on Monday: a Sunday belongs to the week six days before it.
  const back = (now.getDay() + 6) % 7;
  return dayOf(toLocalIso(new Date(now.getFullYear(), now.getMonth(), now.getDate() - back)));
}

export function activeFilterCount(f: TradeFilters): number {
  return (
    (f.setupIds.length > 0 ? 1 : 0) +
    (f.direction !== 'All' ? 1 : 0) +
    (f.plan !== 'All' ? 1 : 0) +
    (f.emotion !== 'Any' ? 1 : 0)
  );
}

export function filterTrades(trades: Trade[], f: TradeFilters): Trade[] {
  const search = f.search.trim().toLowerCase();
  return trades.filter((t) => {
    if (f.result === 'Wins' && t.outcome !== 'WIN') return false;
    if (f.result === 'Losses' && t.outcome !== 'LOSS') return false;
    if (f.setupIds.length > 0 && (t.setupId === null || !f.setupIds.includes(t.setupId))) return false;
    if (f.direction !== 'All' && t.direction !== f.direction) return false;
    if (f.plan === 'Followed' && !t.followedPlan) return false;
    if (f.plan === 'Broken' && t.followedPlan) return false;
    if (f.emotion !== 'Any' && t.emotion !== f.emotion) return false;
    if (search === '') return true;
    return [t.setupName, t.notes, t.symbol].some((text) => (text ?? '').toLowerCase().includes(search));
  });
}

// ---------------------------------------------------------------------------
// Figures

type Levels = Pick<TradeDraft, 'entry' | 'stopLoss' | 'takeProfit'>;

/** Distance to target over distance to stop; the direction is not consulted. */
export function plannedRR(trade: Levels): number | null {
  if (trade.stopLoss === null || trade.takeProfit === null) return null;
  const risk = Math.abs(trade.entry - trade.stopLoss);
  if (risk === 0) return null;
  return Math.abs(trade.takeProfit - trade.entry) / risk;
}

export function tradeStats(trades: Trade[]): TradeStats {
  const wins = trades.filter((t) => t.outcome === 'WIN').length;
  const losses = trades.filter((t) => t.outcome === 'LOSS').length;
  const ratios = trades.map(plannedRR).filter((r): r is number => r !== null);

  // Setups in the order they first appear, so ties keep that order.
  const bySetup = new Map<string, BestSetup>();
  for (const t of trades) {
    if (t.setupName === null) continue;
    if (!bySetup.has(t.setupName)) bySetup.set(t.setupName, { name: t.setupName, wins: 0, closed: 0 });
    if (t.outcome !== 'WIN' && t.outcome !== 'LOSS') continue;
    const s = bySetup.get(t.setupName)!;
    s.closed += 1;
    if (t.outcome === 'WIN') s.wins += 1;
  }
  const ranked = [...bySetup.values()]
    .filter((s) => s.closed >= 2 && s.wins >= 1)
    .sort((a, b) => b.wins - a.wins || b.wins / b.closed - a.wins / a.closed);

  return {
    total: trades.length,
    wins,
    losses,
    winRate: wins + losses === 0 ? null : wins / (wins + losses),
    avgRR: ratios.length === 0 ? null : ratios.reduce((a, b) => a + b, 0) / ratios.length,
    bestSetup: ranked[0] ?? null,
  };
}

const CSV_HEADER =
  'opened_at,symbol,direction,entry,stop_loss,take_profit,lot,planned_rr,outcome,setup,emotion,followed_plan,override_reason,notes,images';

// A spreadsheet runs a cell that starts with one of these as a formula, so
// a note like "=HYPERLINK(…)" could act when the export is opened. Typed
// text gets a leading apostrophe, which spreadsheets show as plain text;
// numbers are written as they are (a negative level stays a number).
const FORMULA_START = /^[=+\-@\t\r]/;

function csvField(value: string | number | null): string {
  if (value === null) return '';
  const text = typeof value === 'string' && FORMULA_START.test(value) ? `'${value}` : String(value);
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

/** The journal as CSV: one line per trade in the given order, CRLF line ends. */
export function tradesCsv(trades: Trade[]): string {
  const lines = trades.map((t) => {
    const rr = plannedRR(t);
    return [
      t.openedAt.replace('T', ' '),
      t.symbol,
      t.direction,
      t.entry,
      t.stopLoss,
      t.takeProfit,
      t.lot,
      rr === null ? null : rr.toFixed(2),
      t.outcome ?? 'OPEN',
      t.setupName,
      t.emotion,
      t.followedPlan ? 'yes' : 'no',
      t.overrideReason,
      t.notes,
      t.shotCount,
    ]
      .map(csvField)
      .join(',');
  });
  return [CSV_HEADER, ...lines].map((line) => `${line}\r\n`).join('');
}

/** The export's file name: the pair (or all pairs) and the local date. */
export function exportFileName(activePair: string, now: Date = new Date()): string {
  const pair = activePair === ALL_PAIRS ? 'all-pairs' : activePair;
  return `vantorell-journal-${pair}-${dayOf(toLocalIso(now))}.csv`.toLowerCase();
}
