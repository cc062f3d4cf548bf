import { describe, expect, it } from 'vitest';
import type { Bar } from '../ta/technical';
import { barsFromImageCandles, imageLastPrice, levelsFromBars, priceMismatch } from './autoLevels';
import type { PriceCalibration } from './calibration';
import type { DrawingDocument } from './drawing/document';
import { imageTrendLines } from './trendLines';

// A clean swing: peaks at 111 every 20 bars from bar 5, troughs at 89 from
// bar 15; the last close (bar 119) sits at 96.9, between them.
const swing: Bar[] = Array.from({ length: 120 }, (_, i) => {
  const close = 100 + 10 * Math.sin((2 * Math.PI * i) / 20);
  return { ts: i, open: close, high: close + 1, low: close - 1, close };
});
// Rows 0..600 show prices 120..80.
const c: PriceCalibration = { y1: 0, p1: 120, y2: 600, p2: 80, source: 'ocr' };

const before: DrawingDocument = {
  shapes: [
    { id: 'mine0001', kind: 'zone', y1: 10, y2: 20, tone: 'neutral', source: 'manual' },
    { id: 'old00001', kind: 'zone', y1: 30, y2: 40, tone: 'support', source: 'image' },
    { id: 'ai000001', kind: 'line', x1: 0, y1: 0, x2: 5, y2: 5, tone: 'support', source: 'ai' },
  ],
  calibration: null,
  trend: null,
  note: { text: 'an earlier reading', provider: 'p', model: 'm' },
  pattern: { pattern: {}, window: 50, source: 'image' },
};

describe('levels from bars', () => {
  const { drawing, summary } = levelsFromBars(swing, c, before, 600, 'H1', 'candles');

  it('finds the resistance at the peaks and the support at the troughs, six touches each', () => {
    expect(summary.zones.map((z) => [z.tone, z.touches])).toEqual([
      ['resistance', 6],
      ['support', 6],
    ]);
    const [res, sup] = summary.zones;
    expect(res.low).toBeLessThan(111);
    expect(res.high).toBeGreaterThan(111);
    expect(sup.low).toBeLessThan(89);
    expect(sup.high).toBeGreaterThan(89);
    expect(summary.last).toBeCloseTo(96.91, 2);
    expect(summary).toMatchObject({ trend: 'range', candles: 120, from: 'candles' });
  });

  it('keeps the manual marks, replaces every other shape, and clears the note and pattern', () => {
    expect(drawing.shapes.map((s) => s.source)).toEqual(['manual', 'candles', 'candles']);
    expect(drawing.shapes[0].id).toBe('mine0001');
    expect(drawing.note).toBeNull();
    expect(drawing.pattern).toBeNull();
    expect(drawing.calibration).toBe(c);
    expect(drawing.trend).toEqual({ dir: 'range', tf: 'H1', source: 'candles', overall: 'range' });
  });

  it('places each zone at its prices through the calibration', () => {
    const zone = drawing.shapes[1];
    const res = summary.zones[0];
    expect(zone).toMatchObject({ kind: 'zone', tone: 'resistance', id: res.shapeId });
    if (zone.kind !== 'zone') throw new Error('zone expected');
    expect(zone.y1).toBeCloseTo((120 - res.high) * 15, 9);
    expect(zone.y2).toBeCloseTo((120 - res.low) * 15, 9);
  });

  it('leaves out zones outside the picture', () => {
    const narrow: PriceCalibration = { y1: 0, p1: 100, y2: 600, p2: 92, source: 'ocr' };
    expect(levelsFromBars(swing, narrow, before, 600, 'H1', 'candles').summary.zones).toEqual([]);
  });
});

describe('picture against candles', () => {
  it.each([
    // image, close, ATR, range → mismatch
    [2650, 2640, 2, 100, false], // 10 apart, limit max(10, 8)
    [2650.5, 2640, 2, 100, true],
    [2650, 2640, 1, 200, false], // limit 16
    [2657, 2640, 1, 200, true],
  ])('image %d, close %d, ATR %d, range %d: %j', (image, close, a, range, expected) => {
    expect(priceMismatch(image, close, a, range)).toBe(expected);
  });

  it('reads the price at the middle of the rightmost candle', () => {
    expect(imageLastPrice([], c)).toBeNull();
    expect(imageLastPrice([{ x: 1, top: 0, bottom: 10, bull: true }, { x: 9, top: 150, bottom: 210, bull: false }], c)).toBeCloseTo(108, 9);
  });

  it('turns image candles into bars indexed by position', () => {
    expect(barsFromImageCandles([{ x: 9, top: 150, bottom: 210, bull: false }], c)).toEqual([{ ts: 0, open: 108, high: 110, low: 106, close: 108 }]);
  });
});

describe('trend lines on the picture', () => {
  // Rising candles 8 px apart; every tenth (from the sixth) dips to a line
  // falling 2 rows per candle, the rest stay 15 rows above it.
  const rising = Array.from({ length: 60 }, (_, i) => {
    const bottom = i % 10 === 5 ? 400 - 2 * i : 400 - 2 * i - 15;
    return { x: 10 + 8 * i, top: bottom - 30, bottom, bull: true };
  });

  it('draws the support through every swing low, from the first to the last candle', () => {
    expect(imageTrendLines(rising)).toEqual([{ tone: 'support', x1: 50, y1: 390, x2: 482, y2: 282, touches: 6 }]);
  });

  it('draws nothing with fewer than 20 candles, or when the lows lie flat', () => {
    expect(imageTrendLines(rising.slice(0, 19))).toEqual([]);
    const flat = rising.map((k, i) => ({ ...k, bottom: i % 10 === 5 ? 400 : 385, top: 355 }));
    expect(imageTrendLines(flat)).toEqual([]);
  });
});
