// The classic chart pattern of the candles found on a picture, and the lines
// that show it there. The detector works on prices; image candles become bars
// with rows negated (up is up), so a pattern found on them is in negated rows
// until it is mapped through the calibration.
import { findChartPattern, patternWindows, type ChartPattern, type PatternHit } from '../ta/technical';
import { priceAtY, type PriceCalibration } from './calibration';
import type { ImageCandle } from './imageCandles';
import { imageCandleBars } from './overlays';

export interface Segment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

export interface PatternSegment extends Segment {
  /** The one line of the pattern that carries its label. */
  labelled: boolean;
}

export interface ImagePattern {
  /** The detector's hit, prices in negated rows. */
  hit: PatternHit;
  lines: PatternSegment[];
}

export function patternFromImageCandles(candles: readonly ImageCandle[]): ImagePattern | null {
  if (candles.length === 0) return null;
  const hit = findChartPattern(imageCandleBars(candles), patternWindows);
  if (!hit) return null;
  const p = hit.pattern;
  // Line ends may sit past the last candle (a breakout drawn to the end).
  const xAt = (index: number) => candles[Math.min(candles.length - 1, Math.max(0, Math.round(index)))].x;
  if (p.lines) {
    const { upper, lower } = p.lines;
    return {
      hit,
      lines: [upper, lower].map((l, i) => ({ x1: xAt(l.from.index), y1: -l.from.price, x2: xAt(l.to.index), y2: -l.to.price, labelled: i === 0 })),
    };
  }
  if (p.points.length > 0 && p.level !== null) {
    const lines: PatternSegment[] = [];
    for (let i = 1; i < p.points.length; i++) {
      const a = p.points[i - 1];
      const b = p.points[i];
      lines.push({ x1: xAt(a.index), y1: -a.price, x2: xAt(b.index), y2: -b.price, labelled: false });
    }
    // The neckline runs on to the last candle, where price is judged against it.
    lines.push({ x1: xAt(p.points[0].index), y1: -p.level, x2: candles[candles.length - 1].x, y2: -p.level, labelled: true });
    return { hit, lines };
  }
  return null;
}

/** A pattern found on image candles with every price read through the calibration. */
export function patternAtPrices(pattern: ChartPattern, c: PriceCalibration): ChartPattern {
  const price = (negatedRow: number) => priceAtY(c, -negatedRow);
  const nullable = (v: number | null) => (v === null ? null : price(v));
  const point = (q: { index: number; price: number }) => ({ index: q.index, price: price(q.price) });
  return {
    ...pattern,
    points: pattern.points.map((q) => ({ ...q, price: price(q.price) })),
    level: nullable(pattern.level),
    upper: nullable(pattern.upper),
    lower: nullable(pattern.lower),
    lines: pattern.lines
      ? {
          upper: { from: point(pattern.lines.upper.from), to: point(pattern.lines.upper.to) },
          lower: { from: point(pattern.lines.lower.from), to: point(pattern.lines.lower.to) },
        }
      : null,
  };
}

function rowAt(s: Segment, x: number): number {
  if (s.x2 === s.x1) return s.y1;
  return s.y1 + ((s.y2 - s.y1) * (x - s.x1)) / (s.x2 - s.x1);
}

/**
 * Whether two lines would be drawn over each other: over the stretch of
 * columns they share, they stay within `tolerance` rows at both its ends.
 * Lines that share no column never coincide.
 */
export function linesCoincide(a: Segment, b: Segment, tolerance: number): boolean {
  const from = Math.max(Math.min(a.x1, a.x2), Math.min(b.x1, b.x2));
  const to = Math.min(Math.max(a.x1, a.x2), Math.max(b.x1, b.x2));
  if (to < from) return false;
  return [from, to].every((x) => Math.abs(rowAt(a, x) - rowAt(b, x)) <= tolerance);
}
