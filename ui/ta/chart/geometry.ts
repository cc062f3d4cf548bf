// Pure geometry of the small candle drawing and the chart's rebuild key.
import type { ChartLevel, ChartSegment } from './types';

export interface MiniBar {
  high: number;
  low: number;
}

/** y in 0..100 units: prices fill the band from 6 to 94; all prices equal sit at 50. */
export function miniPriceScale(
  candles: readonly MiniBar[],
  levels: readonly ChartLevel[],
  segments: readonly ChartSegment[],
): (price: number) => number {
  const prices: number[] = [];
  for (const c of candles) prices.push(c.high, c.low);
  for (const l of levels) prices.push(l.from, l.to ?? l.from);
  for (const s of segments) prices.push(s.from.price, s.to.price);
  if (prices.length === 0) return () => 50;
  const hi = Math.max(...prices);
  const lo = Math.min(...prices);
  return (price) => (hi === lo ? 50 : 6 + ((hi - price) / (hi - lo)) * 88);
}

/** Changes only when what is drawn changes, not on every render with the same candles. */
export function chartRebuildKey(
  bars: ReadonlyArray<{ ts: number }>,
  extras: { segments: readonly ChartSegment[]; levels: readonly ChartLevel[]; shadeFrom?: number; futureSlots: number },
): string {
  const first = bars[0]?.ts ?? '';
  const last = bars[bars.length - 1]?.ts ?? '';
  return `${bars.length}:${first}:${last}|${JSON.stringify({ segments: extras.segments, levels: extras.levels, shadeFrom: extras.shadeFrom, futureSlots: extras.futureSlots })}`;
}

/** Segments whose two ends are candles shown, the second later than the first. */
export function drawableSegments(bars: ReadonlyArray<{ ts: number }>, segments: readonly ChartSegment[]) {
  return segments.flatMap((s) => {
    const a = bars[s.from.index];
    const b = bars[s.to.index];
    return a && b && b.ts > a.ts ? [{ from: { ts: a.ts, price: s.from.price }, to: { ts: b.ts, price: s.to.price } }] : [];
  });
}

/** A label's height in the chart and the room kept between two labels. */
export const LABEL_HEIGHT = 14;
const LABEL_GAP = 2;

/**
 * Where the labels of levels go: each wants to sit just above its own y (a
 * line's price, a band's top edge); labels that would cover one another are
 * moved apart, down first, then back up where the pane's bottom stops them.
 * Returns each label's bottom edge, in the order given.
 */
export function stackLabels(wanted: readonly number[], paneHeight: number, height = LABEL_HEIGHT): number[] {
  const order = wanted.map((y, i) => ({ y, i })).sort((a, b) => a.y - b.y);
  const bottoms = new Array<number>(wanted.length);
  const step = height + LABEL_GAP;
  let previous = -Infinity;
  for (const { y, i } of order) {
    const bottom = Math.max(y, height, previous + step);
    bottoms[i] = bottom;
    previous = bottom;
  }
  let next = Infinity;
  for (let k = order.length - 1; k >= 0; k--) {
    const i = order[k].i;
    bottoms[i] = Math.min(bottoms[i], paneHeight, next - step);
    next = bottoms[i];
  }
  return bottoms;
}
