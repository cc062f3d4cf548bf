// What the journal's candles say about a screenshot at its chart time: the
// trends of its timeframe and up to two higher ones, the last swing, a chart
// pattern, and the confluence of readings. Higher timeframes only count bars
// that had closed by the end of the screenshot's own candle, so nothing later
// than the picture leaks into its reading.
import { useEffect, useState } from 'react';
import { candlesUpTo, nextCandleTime } from '../ta/candles';
import { coverageLag } from '../ta/coverage';
import { atr, findChartPattern, higherTimeframe, minPatternBars, overallTrend, structureTrend, swingPivots, type Bar, type ChartPattern, type Trend } from '../ta/technical';
import { timeframeSeconds, type Timeframe } from '../ta/timeframes';
import { parseLocalIso } from '../shell/localTime';
import type { Screenshot } from '../screenshots/api';
import { confluenceSummary, type BarWithVolume, type Confluence } from './confluence';

export const CONTEXT_BARS = 450;
const TREND_BARS = 30;

export type SwingLabel = 'higherHigh' | 'lowerHigh' | 'higherLow' | 'lowerLow' | 'high' | 'low';

export type PatternRead =
  | { status: 'short'; have: number }
  | { status: 'none' }
  | { status: 'found'; pattern: ChartPattern; window: number; bars: Bar[]; offset: number };

export type CandleContext =
  | { status: 'noCandles'; reason: 'noData' }
  | { status: 'noCandles'; reason: 'before'; first: number }
  | { status: 'noCandles'; reason: 'after'; last: number }
  | { status: 'noCandles'; reason: 'gap'; from: number; to: number }
  | {
      status: 'ok';
      candle: BarWithVolume;
      atr: number;
      lag: number;
      trends: Array<{ timeframe: string; trend: Trend; overall: Trend | null }>;
      lastSwing: { label: SwingLabel; price: number } | null;
      pattern: PatternRead;
      confluence: Confluence;
      bars: BarWithVolume[];
    };

/** The later of the last swing high and low (the low on a tie), named against the one before it. */
export function lastSwing(bars: readonly Bar[]): { label: SwingLabel; price: number } | null {
  const pivots = swingPivots(bars, 0, bars.length - 1, 3);
  const highs = pivots.filter((p) => p.kind === 'high');
  const lows = pivots.filter((p) => p.kind === 'low');
  const h = highs.at(-1);
  const l = lows.at(-1);
  if (!h && !l) return null;
  if (l && (!h || l.index >= h.index)) {
    const prev = lows.at(-2);
    return { label: prev ? (l.price > prev.price ? 'higherLow' : 'lowerLow') : 'low', price: l.price };
  }
  const prev = highs.at(-2);
  return { label: prev ? (h!.price > prev.price ? 'higherHigh' : 'lowerHigh') : 'high', price: h!.price };
}

export async function candleContext(shot: Pick<Screenshot, 'symbol' | 'timeframe' | 'chartTime'>): Promise<CandleContext> {
  const t = Math.floor(parseLocalIso(shot.chartTime).getTime() / 1000);
  const tf = shot.timeframe as Timeframe;
  const bars: BarWithVolume[] = await candlesUpTo(shot.symbol, tf, t, CONTEXT_BARS);
  if (bars.length === 0) {
    const next = await nextCandleTime(shot.symbol, tf, t);
    return next === null ? { status: 'noCandles', reason: 'noData' } : { status: 'noCandles', reason: 'before', first: next };
  }
  const last = bars[bars.length - 1];
  const lag = coverageLag(last.ts, tf, t, shot.symbol);
  if (lag.kind === 'none') {
    const next = await nextCandleTime(shot.symbol, tf, t);
    return next === null
      ? { status: 'noCandles', reason: 'after', last: last.ts }
      : { status: 'noCandles', reason: 'gap', from: last.ts + timeframeSeconds[tf], to: next };
  }

  const series: Array<{ timeframe: string; bars: BarWithVolume[] }> = [{ timeframe: tf, bars }];
  const trends: Array<{ timeframe: string; trend: Trend; overall: Trend | null }> = [];
  const trendOf = (timeframe: string, list: readonly Bar[]) => {
    if (list.length < TREND_BARS) return;
    const i = list.length - 1;
    trends.push({ timeframe, trend: structureTrend(list, i).trend, overall: overallTrend(list, i)?.trend ?? null });
  };
  trendOf(tf, bars);
  let higher = higherTimeframe[tf];
  for (let k = 0; k < 2 && higher; k++, higher = higherTimeframe[higher]) {
    const fetched: BarWithVolume[] = await candlesUpTo(shot.symbol, higher, t, CONTEXT_BARS);
    const length = timeframeSeconds[higher];
    const closed = fetched.filter((b) => b.ts + length <= t + timeframeSeconds[tf]);
    series.push({ timeframe: higher, bars: closed });
    trendOf(higher, fetched);
  }

  let pattern: PatternRead;
  if (bars.length < minPatternBars) pattern = { status: 'short', have: bars.length };
  else {
    const hit = findChartPattern(bars);
    pattern = hit
      ? { status: 'found', pattern: hit.pattern, window: hit.window, bars: bars.slice(bars.length - hit.window), offset: bars.length - hit.window }
      : { status: 'none' };
  }

  return {
    status: 'ok',
    candle: last,
    atr: atr(bars)[bars.length - 1],
    lag: lag.kind === 'partial' ? lag.lag : 0,
    trends,
    lastSwing: lastSwing(bars),
    pattern,
    confluence: confluenceSummary(series),
    bars,
  };
}

/** The context of the selected screenshot; a failure reads as no candles. */
export function useCandleContext(shot: Screenshot | null): CandleContext | null {
  const [state, setState] = useState<{ key: string; context: CandleContext } | null>(null);
  const key = shot ? `${shot.id}|${shot.symbol}|${shot.timeframe}|${shot.chartTime}` : '';
  useEffect(() => {
    if (!shot) return;
    let live = true;
    candleContext(shot).then(
      (context) => live && setState({ key, context }),
      () => live && setState({ key, context: { status: 'noCandles', reason: 'noData' } }),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return state && state.key === key ? state.context : null;
}
