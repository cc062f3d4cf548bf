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

/**
 * Whether a hole that reaches into a weekend is explained by market closure.
 * The weekend alone must not hide a hole that also swallows trading days (a
 * missing week would otherwise read as "no gap"): what is left once the
 * weekend is taken out must fit within the normal spacing, plus one day per
 * market holiday met on the way (a Good Friday or a Christmas Monday beside
 * the weekend). Exchange calendars count their own open hours instead.
 */
function weekendExplains(from: number, to: number, tf: Timeframe, calendar: MarketCalendar): boolean {
  if (calendar !== 'us') {
    for (let s = from; s < to; s += QUARTER) {
      if (isExchangeOpen(s, calendar) && holidayAt(s, calendar) === null) return false;
    }
    return true;
  }
  let outside = 0;
  const holidayDates = new Set<number>();
  for (let s = from; s < to; s += HOUR) {
    if (inWeekendWindow(s)) continue;
    outside += Math.min(HOUR, to - s);
    if (holidayAt(s, calendar) !== null) holidayDates.add(dateKey(s, calendar));
  }
  return outside <= maxBarGap(tf) + DAY * holidayDates.size;
}

/** Candidates [ts before, ts after] to gaps; weekends and exchange nights are dropped. */
export function classifyGaps(candidates: ReadonlyArray<readonly [number, number]>, tf: Timeframe, symbol: string): CandleGap[] {
  const length = timeframeSeconds[tf];
  const calendar = marketCalendar(symbol);
  const gaps: CandleGap[] = [];
  for (const [a, b] of candidates) {
    const from = a + length;
    if (touchesSaturday(a, b) && weekendExplains(from, b, tf, calendar)) continue;
    let holiday = holidayIn(from, b, calendar);
    if (calendar !== 'us' && holiday === null) {
      // A hole that ends after the close and starts before the next open has
      // neither end on the closed day, so the holiday is looked for in the
      // hours the exchange would have been open.
      let open = false;
      let closedFor: HolidayKey | null = null;
      for (let s = from; s < b && !open; s += QUARTER) {
        if (!isExchangeOpen(s, calendar)) continue;
        const closed = holidayAt(s, calendar);
        if (closed === null) open = true;
        else closedFor ??= closed;
      }
      // A hole wholly outside the exchange's hours is a night, not a gap.
      if (!open && closedFor === null) continue;
      if (!open) holiday = closedFor;
    }
    gaps.push({ from, to: b, holiday });
  }
  return gaps;
}
