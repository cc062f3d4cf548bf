// Holes in a candle series, sorted into real gaps and normal market closures
// (weekends, exchange nights, market holidays).
import { inWeekendWindow, isExchangeOpen } from '../ta/coverage';
import { calendarZone, holidayAt, holidayIn, localClock, marketCalendar, type HolidayKey, type MarketCalendar } from '../ta/holidays';
import { maxBarGap, timeframeSeconds, type Timeframe } from '../ta/timeframes';

export interface CandleGap {
  from: number;
  to: number;
  holiday: HolidayKey | null;
}

const SIX_HOURS = 21_600;
const HOUR = 3_600;
const QUARTER = 900;
const DAY = 86_400;

export function findGaps(ts: readonly number[], tf: Timeframe, symbol: string): CandleGap[] {
  const limit = maxBarGap(tf);
  const candidates: Array<[number, number]> = [];
  for (let i = 1; i < ts.length; i++) if (ts[i] - ts[i - 1] > limit) candidates.push([ts[i - 1], ts[i]]);
  return classifyGaps(candidates, tf, symbol);
}

function touchesSaturday(a: number, b: number): boolean {
  for (let t = a; t <= b; t += SIX_HOURS) if (new Date(t * 1000).getUTCDay() === 6) return true;
  return new Date(b * 1000).getUTCDay() === 6;
}

function dateKey(ts: number, calendar: MarketCalendar): number {
  const c = localClock(calendarZone(calendar), ts);
  return c.year * 10_000 + c.month * 100 + c.day;
}

interface Closure {
  /** Market closures account for the whole hole. */
  explained: boolean;
  /** Exchange calendars: the first holiday met in the exchange's hours. */
  closedFor: HolidayKey | null;
}

/**
 * Whether a hole is explained by the market being closed. A weekend or a
 * holiday alone must not hide a hole that also swallows trading days (a
 * missing week would otherwise read as "no gap", or as the holiday it starts
 * on): what is left once the weekend is taken out must fit within the normal
 * spacing, plus one day per market holiday met on the way (a Good Friday or a
 * Christmas Monday beside the weekend). Exchange calendars count their own
 * open hours instead: none may be left that is not a holiday.
 */
function closure(from: number, to: number, tf: Timeframe, calendar: MarketCalendar): Closure {
  if (calendar !== 'us') {
    let closedFor: HolidayKey | null = null;
    for (let s = from; s < to; s += QUARTER) {
      if (!isExchangeOpen(s, calendar)) continue;
      const closed = holidayAt(s, calendar);
      if (closed === null) return { explained: false, closedFor };
      closedFor ??= closed;
    }
    return { explained: true, closedFor };
  }
  let outside = 0;
  const holidayDates = new Set<number>();
  for (let s = from; s < to; s += HOUR) {
    if (inWeekendWindow(s)) continue;
    outside += Math.min(HOUR, to - s);
    if (holidayAt(s, calendar) !== null) holidayDates.add(dateKey(s, calendar));
  }
  return { explained: outside <= maxBarGap(tf) + DAY * holidayDates.size, closedFor: null };
}

/** Candidates [ts before, ts after] to gaps; weekends, holidays and exchange nights are sorted out. */
export function classifyGaps(candidates: ReadonlyArray<readonly [number, number]>, tf: Timeframe, symbol: string): CandleGap[] {
  const length = timeframeSeconds[tf];
  const calendar = marketCalendar(symbol);
  const gaps: CandleGap[] = [];
  for (const [a, b] of candidates) {
    const from = a + length;
    const { explained, closedFor } = closure(from, b, tf, calendar);
    if (touchesSaturday(a, b) && explained) continue;
    // A holiday names the hole only when the closures explain all of it; a
    // longer hole that merely starts or ends on one is a gap.
    if (!explained) {
      gaps.push({ from, to: b, holiday: null });
      continue;
    }
    // A hole that ends after the close and starts before the next open has
    // neither end on the closed day, so an exchange's holiday is also looked
    // for in the hours it would have been open.
    const holiday = holidayIn(from, b, calendar) ?? closedFor;
    // A hole wholly outside the exchange's hours is a night, not a gap.
    if (calendar !== 'us' && holiday === null) continue;
    gaps.push({ from, to: b, holiday });
  }
  return gaps;
}
