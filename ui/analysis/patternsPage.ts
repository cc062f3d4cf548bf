// The similar-patterns page's own reckoning, apart from its drawing: which
// timeframe to search, which candle to search from, when a search has room
// to run, the search settings and key, and the chart marks of the zones.
import type { ChartLevel } from '../ta/chart';
import { structureTrend, type Bar, type SrZone, type Trend } from '../ta/technical';
import { timeframes, type Timeframe } from '../ta/timeframes';
import type { MarketContext, PatternMatch, PatternSearchSettings, Position, WindowZone } from '../ta/patternSearch';

/** Candles a timeframe needs before it can be searched. */
export const MIN_SEARCH_CANDLES = 300;
/** Candles the higher timeframe needs before its trend is read. */
export const MIN_HIGHER_CANDLES = 30;
/** Below this many earlier forms, a chart pattern's record is too thin to show as shares. */
export const FEW_PATTERN_FORMS = 5;
/** Candles shown before the compared window on the current chart. */
export const CONTEXT_CANDLES = 15;
/** Match cards shown before "view all". */
export const TOP_CARDS = 6;

export const patternWindowChoices: readonly number[] = [20, 30, 50, 100];
export const lookAheadChoices: readonly number[] = [6, 12, 24];
export const historyChoices = ['all', '1y', '6m'] as const;
export type HistoryChoice = (typeof historyChoices)[number];
const historyDays: Record<HistoryChoice, number | null> = { all: null, '1y': 365, '6m': 182 };

export interface PageSettings {
  window: number;
  lookAhead: number;
  limit: number;
  atrPeriod: number;
  history: HistoryChoice;
  sameTrend: boolean;
  samePosition: boolean;
  sameWeekday: boolean;
}

export const initialSettings: PageSettings = {
  window: 30,
  lookAhead: 12,
  limit: 20,
  atrPeriod: 14,
  history: 'all',
  sameTrend: true,
  samePosition: false,
  sameWeekday: false,
};

export interface TimeframeCount {
  timeframe: string;
  count: number;
}

export const countOf = (counts: readonly TimeframeCount[], tf: string): number => counts.find((c) => c.timeframe === tf)?.count ?? 0;

/** The stored default when it has enough candles, else the timeframe with the most; null when none has enough. */
export function pickTimeframe(counts: readonly TimeframeCount[], stored: string | null): Timeframe | null {
  const searchable = timeframes.filter((tf) => countOf(counts, tf) >= MIN_SEARCH_CANDLES);
  if (stored !== null && (searchable as readonly string[]).includes(stored)) return stored as Timeframe;
  let best: Timeframe | null = null;
  for (const tf of searchable) if (best === null || countOf(counts, tf) > countOf(counts, best)) best = tf;
  return best;
}

/** The last candle at or before the picked time (the first candle when all are later); the last candle without a pick. */
export function anchorIndexOf(bars: readonly Bar[], anchorTime: number | null): number {
  let i = bars.length - 1;
  if (anchorTime === null) return i;
  while (i > 0 && bars[i].ts > anchorTime) i--;
  return i;
}

/** Whether the candles before the anchor leave room for a search worth running. */
export const tooEarly = (anchor: number, window: number, lookAhead: number): boolean => anchor < 2 * window + lookAhead + 20;

export function searchSettingsOf(s: PageSettings, anchorTs: number): PatternSearchSettings {
  const days = historyDays[s.history];
  return {
    window: s.window,
    lookAhead: s.lookAhead,
    limit: s.limit,
    atrPeriod: s.atrPeriod,
    sameTrend: s.sameTrend,
    samePosition: s.samePosition,
    sameWeekday: s.sameWeekday,
    since: days === null ? null : anchorTs - days * 86_400,
  };
}

export const searchKeyOf = (anchor: number, s: PageSettings): string =>
  [anchor, s.window, s.lookAhead, s.limit, s.sameTrend, s.samePosition, s.sameWeekday, s.history, s.atrPeriod].join('|');

/** The higher timeframe's structure at the anchor candle's time, when enough higher candles precede it. */
export function higherTrendAt(higher: readonly Bar[], anchorTs: number): Trend | null {
  let i = higher.length - 1;
  while (i >= 0 && higher[i].ts > anchorTs) i--;
  return i >= MIN_HIGHER_CANDLES ? structureTrend(higher, i, 120).trend : null;
}

export interface LevelLabels {
  support: string;
  resistance: string;
}

/** The window's zones as chart marks: the nearest support and resistance as labelled bands, the zone around price as a band, the rest as lines. */
export function zoneLevels(zones: readonly WindowZone[], context: MarketContext, labels: LevelLabels): ChartLevel[] {
  return zones.map((z): ChartLevel => {
    if (z.role === 'support' && z.low === context.support?.low) return { kind: 'band', from: z.low, to: z.high, tone: 'bull', label: labels.support };
    if (z.role === 'resistance' && z.low === context.resistance?.low) return { kind: 'band', from: z.low, to: z.high, tone: 'bear', label: labels.resistance };
    if (z.role === 'inside') return { kind: 'band', from: z.low, to: z.high, tone: 'neutral' };
    return { kind: 'line', from: (z.low + z.high) / 2, tone: z.role === 'support' ? 'bull' : 'bear' };
  });
}

/** A context's support, resistance and the zone around price, kept when they reach near the shown candles. */
export function contextLevels(context: MarketContext, bars: readonly Bar[], labels: LevelLabels): ChartLevel[] {
  if (bars.length === 0) return [];
  const hi = Math.max(...bars.map((b) => b.high));
  const lo = Math.min(...bars.map((b) => b.low));
  const margin = (hi - lo) * 0.5;
  const near = (z: SrZone) => z.high >= lo - margin && z.low <= hi + margin;
  const levels: ChartLevel[] = [];
  if (context.support && near(context.support)) levels.push({ kind: 'band', from: context.support.low, to: context.support.high, tone: 'bull', label: labels.support });
  if (context.resistance && near(context.resistance))
    levels.push({ kind: 'band', from: context.resistance.low, to: context.resistance.high, tone: 'bear', label: labels.resistance });
  if (context.inside) levels.push({ kind: 'band', from: context.inside.low, to: context.inside.high, tone: 'neutral' });
  return levels;
}

export const positionOrder: readonly Position[] = ['nearSupport', 'nearResistance', 'breakUp', 'breakDown', 'away'];

export interface PositionRow {
  position: Position;
  total: number;
  continued: number;
  reversed: number;
  sideways: number;
}

/** The matches' outcomes by their position at support and resistance; empty unless two positions or more have matches. */
export function positionSplit(matches: readonly PatternMatch[]): PositionRow[] {
  const rows = positionOrder
    .map((position) => {
      const of = matches.filter((m) => m.context.position === position);
      const count = (o: PatternMatch['outcome']) => of.filter((m) => m.outcome === o).length;
      return { position, total: of.length, continued: count('continued'), reversed: count('reversed'), sideways: count('sideways') };
    })
    .filter((r) => r.total > 0);
  return rows.length >= 2 ? rows : [];
}
