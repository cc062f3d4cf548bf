// What the analysis page reads from the stored candles: which timeframe,
// from which candle (the latest, or a screenshot's moment when the candles
// reach it), and the chart's marks for the levels to watch.
import { coverageLag } from '../ta/coverage';
import type { ChartLevel } from '../ta/chart';
import type { Bar, ChartRead } from '../ta/technical';
import { isTimeframe, type Timeframe } from '../ta/timeframes';

/** Fewer candles than this make too short a history to read. */
export const MIN_ANALYSIS_CANDLES = 100;
export const MIN_HIGHER_CANDLES = 30;
export const analysisTimeframeOrder: readonly Timeframe[] = ['M15', 'M30', 'H1', 'H4', 'D1', 'M5'];
export const analysisChartCandles = 150;
/** Swings and zones need this much history before the anchor. */
export const MIN_READ_ANCHOR = 40;
/** A 30-candle window, its 12 candles after and room for earlier windows. */
export const MIN_SEARCH_ANCHOR = 92;

export type CandleCounts = ReadonlyArray<{ timeframe: string; count: number }>;

export function countOf(counts: CandleCounts, tf: string): number {
  return counts.find((c) => c.timeframe === tf)?.count ?? 0;
}

/** The stored default when it has enough candles, else the first usable one in page order. */
export function chooseAnalysisTimeframe(counts: CandleCounts, defaultTimeframe: string | null): Timeframe | null {
  const usable = (tf: string) => countOf(counts, tf) >= MIN_ANALYSIS_CANDLES;
  if (isTimeframe(defaultTimeframe) && usable(defaultTimeframe)) return defaultTimeframe;
  return analysisTimeframeOrder.find(usable) ?? null;
}

export function usedHigherTimeframe(higher: Timeframe | null, counts: CandleCounts): Timeframe | null {
  return higher !== null && countOf(counts, higher) >= MIN_HIGHER_CANDLES ? higher : null;
}

export type ShotCoverage = { kind: 'ok' } | { kind: 'partial'; lag: number } | { kind: 'before' } | { kind: 'after' };

/** Whether the candles reach a screenshot's moment (`shotTime` in Unix seconds, null without a screenshot). */
export function shotCoverage(bars: readonly Bar[], tf: Timeframe, shotTime: number | null, symbol: string): ShotCoverage {
  if (shotTime === null || bars.length === 0) return { kind: 'ok' };
  if (shotTime < bars[0].ts) return { kind: 'before' };
  const lag = coverageLag(bars[bars.length - 1].ts, tf, shotTime, symbol);
  if (lag.kind === 'full') return { kind: 'ok' };
  return lag.kind === 'partial' ? { kind: 'partial', lag: lag.lag } : { kind: 'after' };
}

/**
 * The candle the page reads from: the screenshot's own candle when the
 * candles cover it, else the latest (a partly covered screenshot too).
 */
export function anchorIndex(bars: readonly Bar[], shotTime: number | null, coverage: ShotCoverage): number | null {
  if (bars.length === 0) return null;
  let i = bars.length - 1;
  if (shotTime === null || coverage.kind !== 'ok') return i;
  while (i > 0 && bars[i].ts > shotTime) i--;
  return i;
}

/** The last bar opened at or before `ts`, or null when every bar is later. */
export function lastIndexAtOrBefore(bars: readonly Bar[], ts: number): number | null {
  let lo = 0;
  let hi = bars.length - 1;
  let found: number | null = null;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (bars[mid].ts <= ts) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return found;
}

/** The levels to watch as chart marks: the range's edges, or the zones on both sides and the structure level. */
export function watchLevels(read: ChartRead, price: (p: number) => string, t: (key: string, values?: Record<string, string>) => string): ChartLevel[] {
  const w = read.watch;
  if (w.trend === 'range') {
    return [
      { kind: 'line', from: w.high, tone: 'neutral', label: t('analysis.chart.rangeHigh', { price: price(w.high) }) },
      { kind: 'line', from: w.low, tone: 'neutral', label: t('analysis.chart.rangeLow', { price: price(w.low) }) },
    ];
  }
  const levels: ChartLevel[] = [];
  if (w.above) {
    levels.push({ kind: 'band', from: w.above.low, to: w.above.high, tone: 'bear', label: t('analysis.chart.resistance', { a: price(w.above.low), b: price(w.above.high) }) });
  }
  if (w.below) {
    levels.push({ kind: 'band', from: w.below.low, to: w.below.high, tone: 'bull', label: t('analysis.chart.support', { a: price(w.below.low), b: price(w.below.high) }) });
  }
  if (w.structureLevel !== null) {
    const key = w.trend === 'up' ? 'analysis.chart.hl' : 'analysis.chart.lh';
    levels.push({ kind: 'line', from: w.structureLevel, tone: 'neutral', label: t(key, { price: price(w.structureLevel) }) });
  }
  return levels;
}
