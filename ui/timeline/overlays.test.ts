import { describe, expect, it } from 'vitest';
import type { Bar } from '../ta/technical';
import type { ImageCandle } from './imageCandles';
import { alignCandles, orderBlocks, smartMoneyOverlay, structureMarks, unfilledFairValueGaps } from './overlays';

const bar = (i: number, open: number, high: number, low: number, close: number): Bar => ({ ts: i, open, high, low, close });

/** Flat filler bars of range 1 around a price. */
const flat = (from: number, n: number, price: number): Bar[] => Array.from({ length: n }, (_, k) => bar(from + k, price, price + 0.5, price - 0.5, price));

describe('fair value gaps', () => {
  it('keeps a gap no later wick reaches and drops one a later low fills', () => {
    const open = [...flat(0, 20, 100), bar(20, 100, 100.5, 99.5, 100.4), bar(21, 100.4, 103, 100.4, 102.8), bar(22, 102.8, 104, 102, 103.5), ...flat(23, 5, 103.5)];
    const gaps = unfilledFairValueGaps(open);
    expect(gaps).toEqual([{ dir: 'up', index: 21, bottom: 100.5, top: 102 }]);

    const filled = [...open, bar(28, 104, 104.2, 100.4, 101)];
    expect(unfilledFairValueGaps(filled)).toEqual([]);
  });

  it('narrows a gap to the lowest later low', () => {
    const bars = [...flat(0, 20, 100), bar(20, 100, 100.5, 99.5, 100.4), bar(21, 100.4, 103, 100.4, 102.8), bar(22, 102.8, 104, 102, 103.5), bar(23, 103.5, 104, 101.2, 103.8)];
    expect(unfilledFairValueGaps(bars)).toEqual([{ dir: 'up', index: 21, bottom: 100.5, top: 101.2 }]);
  });
});

describe('order blocks', () => {
  // A swing high at bar 5 (105), a dip to bar 8 whose last down candle is bar 7,
  // then a close above 105 at bar 11.
  const bars: Bar[] = [
    bar(0, 100, 101, 99, 100.5),
    bar(1, 100.5, 102, 100, 101.5),
    bar(2, 101.5, 103, 101, 102.5),
    bar(3, 102.5, 104, 102, 103.5),
    bar(4, 103.5, 104.5, 103, 104),
    bar(5, 104, 105, 103.5, 104.5),
    bar(6, 104.5, 104.6, 102, 102.5),
    bar(7, 102.5, 102.8, 100.5, 101),
    bar(8, 101, 101.5, 99.8, 101.2),
    bar(9, 101.2, 103, 101, 102.8),
    bar(10, 102.8, 104.8, 102.5, 104.6),
    bar(11, 104.6, 106.5, 104.4, 106.2),
    bar(12, 106.2, 107, 105.8, 106.8),
  ];

  it('finds the last opposite candle before the move that broke the swing', () => {
    expect(orderBlocks(bars)).toEqual([{ dir: 'up', index: 7, top: 102.8, bottom: 100.5 }]);
  });

  it('drops a block once a later close crosses it', () => {
    expect(orderBlocks([...bars, bar(13, 106.8, 107, 100, 100.2)])).toEqual([]);
  });
});

describe('structure marks and alignment', () => {
  const zigzag = (n: number): ImageCandle[] =>
    Array.from({ length: n }, (_, i) => {
      const mid = 300 - i * 2 + 40 * Math.sin(i / 2);
      return { x: 20 + 10 * i, top: mid - 15, bottom: mid + 15, bull: Math.cos(i / 2) > 0 };
    });

  it('needs 30 candles', () => {
    expect(structureMarks(zigzag(29))).toBeNull();
    expect(smartMoneyOverlay(zigzag(29), null)).toBeNull();
    const marks = structureMarks(zigzag(60))!;
    expect(marks.points.length).toBeGreaterThan(0);
    expect(marks.points.length).toBeLessThanOrEqual(10);
    // A rising zigzag makes higher highs and higher lows after its first swings.
    expect(marks.points.slice(2).every((p) => p.label === 'HH' || p.label === 'HL')).toBe(true);
  });

  it('lines imported bars up with the picture only when the fit is close', () => {
    const candles = zigzag(40);
    // Prices exactly behind the rows: row = 1000 − 2 × price.
    const exact = candles.map((k, i) => bar(i, 0, (1000 - k.top) / 2, (1000 - k.bottom) / 2, 0));
    const a = alignCandles(candles, exact)!;
    expect(a.r2).toBeCloseTo(1, 9);
    expect(a.yAt(400)).toBeCloseTo(200, 6);
    expect(a.xAt(39)).toBe(candles[39].x);
    expect(a.xAt(0)).toBe(candles[0].x);

    // Noise that spoils the fit below r² 0.95 is refused.
    const noisy = exact.map((b, i) => ({ ...b, high: b.high + (i % 2 ? 9 : -9), low: b.low + (i % 2 ? -9 : 9) }));
    const loose = alignCandles(candles, noisy, 0.6, 0);
    expect(loose!.r2).toBeLessThan(0.95);
    expect(alignCandles(candles, noisy)).toBeNull();
  });
});
