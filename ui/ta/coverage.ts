// Whether imported candles reach a moment: trading time per calendar, the lag
// of the newest candle behind a moment, and the coverage verdict of a moment.
import { calendarZone, holidayAt, localClock, marketCalendar, type MarketCalendar } from './holidays';
import { lagWindow, timeframeSeconds, type Timeframe } from './timeframes';

export type LagResult = { kind: 'full' } | { kind: 'partial'; lag: number } | { kind: 'none' };

export type CoverageResult =
  | { kind: 'noData' }
  | { kind: 'before'; edge: number }
  | { kind: 'full' }
  | { kind: 'partial'; lag: number; edge: number }
  | { kind: 'after'; edge: number }
  | { kind: 'gap'; edge: number; edgeEnd: number };

/** Exchange hours in minutes of the local day: start included, end excluded. */
const exchangeHours: Record<'nyse' | 'de', [number, number]> = {
  nyse: [570, 960],
  de: [540, 1050],
};

/** The forex weekend in UTC: all of Saturday, Friday from 20:00, Sunday before 23:00. */
export function inWeekendWindow(ts: number): boolean {
  const date = new Date(ts * 1000);
  const day = date.getUTCDay();
  const hour = date.getUTCHours();
  return day === 6 || (day === 5 && hour >= 20) || (day === 0 && hour < 23);
}

/** The exchange's regular hours on a weekday (holidays not considered). */
export function isExchangeOpen(ts: number, calendar: 'nyse' | 'de'): boolean {
  const c = localClock(calendarZone(calendar), ts);
  const [start, end] = exchangeHours[calendar];
  return c.weekday >= 1 && c.weekday <= 5 && c.minute >= start && c.minute < end;
}

export function isTradingTime(ts: number, calendar: MarketCalendar): boolean {
  if (calendar === 'us') return !inWeekendWindow(ts) && holidayAt(ts, 'us') === null;
  return isExchangeOpen(ts, calendar) && holidayAt(ts, calendar) === null;
}

const STEP = 900;

/** Trading seconds in [from, to), walked in 15-minute steps, stopping once past the cap. */
export function tradingSecondsBetween(from: number, to: number, cap: number, calendar: MarketCalendar): number {
  let sum = 0;
  for (let s = from; s < to && sum <= cap; s += STEP) {
    if (isTradingTime(s, calendar)) sum += Math.min(STEP, to - s);
  }
  return sum;
}

export function coverageLag(last: number, tf: Timeframe, at: number, symbol: string): LagResult {
  const length = timeframeSeconds[tf];
  const end = last + length;
  if (at < end) return { kind: 'full' };
  const window = lagWindow(tf);
  const seconds = tradingSecondsBetween(end, at + 1, window + length, marketCalendar(symbol));
  // Only closed-market time between the newest candle and the moment.
  if (seconds === 0) return { kind: 'full' };
  const lag = Math.ceil(seconds / length);
  return lag <= window / length ? { kind: 'partial', lag } : { kind: 'none' };
}

export function coverageAt(
  before: number | null,
  after: number | null,
  tf: Timeframe,
  at: number,
  symbol: string,
): CoverageResult {
  if (before === null) return after === null ? { kind: 'noData' } : { kind: 'before', edge: after };
  const lag = coverageLag(before, tf, at, symbol);
  if (lag.kind === 'full') return { kind: 'full' };
  if (lag.kind === 'partial') return { kind: 'partial', lag: lag.lag, edge: before };
  if (after === null) return { kind: 'after', edge: before };
  return { kind: 'gap', edge: before + timeframeSeconds[tf], edgeEnd: after };
}

/** Whole percent, rounded down; multiplying first avoids 29/100*100 = 28.999… */
export function percentOf(part: number, whole: number): number {
  return whole === 0 ? 0 : Math.floor((part * 100) / whole);
}
