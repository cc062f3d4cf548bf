import { describe, expect, it } from 'vitest';
import type { ChartPattern } from '../ta/technical';
import type { PriceCalibration } from './calibration';
import { drawingFacts } from './drawingFacts';
import { linesCoincide, patternAtPrices, patternFromImageCandles } from './imagePattern';
import { pathCandles } from './testing/pathCandles';

// Rows 0 … 1000 read 2,700 … 2,600.
const c: PriceCalibration = { y1: 0, p1: 2700, y2: 1000, p2: 2600, source: 'ocr' };

describe('the pattern of the candles on the picture', () => {
  const doubleTop = pathCandles([[0, 100], [40, 100], [44, 110], [55, 104], [66, 110], [71, 105]]);
  const flag = pathCandles([[0, 100], [30, 100], [40, 112], [44, 110.5], [47, 111.5], [51, 110], [54, 111], [58, 109.5], [61, 110.5], [63, 110]]);

  it('joins the peaks and trough of a double top and runs its neckline to the last candle, labelled there', () => {
    const found = patternFromImageCandles(doubleTop)!;
    expect(found.hit.pattern.kind).toBe('doubleTop');
    const { points, level } = found.hit.pattern;
    const last = doubleTop[doubleTop.length - 1];
    expect(found.lines).toHaveLength(points.length);
    // Consecutive points, each at its candle's column and the negated price as row.
    points.slice(1).forEach((q, i) => {
      expect(found.lines[i]).toEqual({ x1: doubleTop[points[i].index].x, y1: -points[i].price, x2: doubleTop[q.index].x, y2: -q.price, labelled: false });
    });
    expect(found.lines.at(-1)).toEqual({ x1: doubleTop[points[0].index].x, y1: -level!, x2: last.x, y2: -level!, labelled: true });
    // The tops are at 110.2 with their wicks, so rows near 898.
    expect(found.lines[0].y1).toBeCloseTo(898, 0);
  });

  it('draws a two-line pattern as its upper and lower line, the first labelled', () => {
    const found = patternFromImageCandles(flag)!;
    const lines = found.hit.pattern.lines!;
    expect(found.lines).toHaveLength(2);
    expect(found.lines.map((l) => l.labelled)).toEqual([true, false]);
    expect(found.lines[0]).toMatchObject({ x1: flag[lines.upper.from.index].x, y1: -lines.upper.from.price, y2: -lines.upper.to.price });
    expect(found.lines[1]).toMatchObject({ x1: flag[lines.lower.from.index].x, y1: -lines.lower.from.price });
    // The upper line of a falling channel lies above its lower line on the picture.
    expect(found.lines[0].y1).toBeLessThan(found.lines[1].y1);
  });

  it.each([
    ['no candles', []],
    ['a straight rise', pathCandles([[0, 100], [80, 140]])],
    ['too few candles for any window', doubleTop.slice(-43)],
  ] as const)('finds nothing in %s', (_name, candles) => {
    expect(patternFromImageCandles(candles)).toBeNull();
  });

  it('reads every price of a pattern through the calibration', () => {
    const onRows: ChartPattern = {
      kind: 'range',
      shape: 'range',
      pole: null,
      breakout: null,
      points: [{ index: 3, ts: 3, price: -200, kind: 'high' }],
      level: -300,
      upper: -200,
      lower: -600,
      lines: { upper: { from: { index: 1, price: -200 }, to: { index: 9, price: -250 } }, lower: { from: { index: 2, price: -600 }, to: { index: 9, price: -700 } } },
      fit: 0.8,
    };
    expect(patternAtPrices(onRows, c)).toEqual({
      ...onRows,
      points: [{ index: 3, ts: 3, price: 2680, kind: 'high' }],
      level: 2670,
      upper: 2680,
      lower: 2640,
      lines: { upper: { from: { index: 1, price: 2680 }, to: { index: 9, price: 2675 } }, lower: { from: { index: 2, price: 2640 }, to: { index: 9, price: 2630 } } },
    });
    expect(patternAtPrices({ ...onRows, level: null, lines: null }, c)).toMatchObject({ level: null, lines: null });
  });
});

describe('lines drawn over each other', () => {
  const rising = { x1: 100, y1: 500, x2: 500, y2: 300 };
  it.each([
    ['the same line', rising, 4, true],
    ['the same line drawn right to left', { x1: 500, y1: 300, x2: 100, y2: 500 }, 4, true],
    ['a stretch of it a few rows off', { x1: 300, y1: 403, x2: 600, y2: 253 }, 4, true],
    ['a parallel 5 rows away', { x1: 100, y1: 505, x2: 500, y2: 305 }, 4, false],
    ['the same parallel with a wider tolerance', { x1: 100, y1: 505, x2: 500, y2: 305 }, 5, true],
    ['a line crossing it', { x1: 100, y1: 300, x2: 500, y2: 500 }, 4, false],
    ['one leaving it from the same start', { x1: 100, y1: 500, x2: 500, y2: 400 }, 4, false],
    ['one meeting it only at its far end', { x1: 500, y1: 300, x2: 700, y2: 300 }, 4, true],
    ['one on the same course past its end', { x1: 520, y1: 290, x2: 700, y2: 200 }, 4, false],
  ] as const)('%s', (_name, other, tolerance, coincide) => {
    expect(linesCoincide(rising, other, tolerance)).toBe(coincide);
    expect(linesCoincide(other, rising, tolerance)).toBe(coincide);
  });
});

describe('facts for the prompt', () => {
  const price = (p: number) => p.toFixed(2);
  const base: ChartPattern = {
    kind: 'doubleTop',
    shape: null,
    pole: null,
    breakout: null,
    points: [
      { index: 10, ts: 10, price: 2650, kind: 'high' },
      { index: 20, ts: 20, price: 2630, kind: 'low' },
      { index: 30, ts: 30, price: 2651.5, kind: 'high' },
    ],
    level: 2630,
    upper: null,
    lower: null,
    lines: null,
    fit: 0.834,
  };
  const fitSentence = 'Shape fit 83% (how closely the swings follow the textbook shape, not what price does next).';
  const triangle: ChartPattern = {
    ...base,
    kind: 'ascendingTriangle',
    points: [],
    level: null,
    upper: 2660,
    lower: 2640,
    lines: { upper: { from: { index: 5, price: 2660 }, to: { index: 49, price: 2660 } }, lower: { from: { index: 8, price: 2620 }, to: { index: 49, price: 2645.25 } } },
  };

  it.each([
    ['a rising support below price', { tone: 'support', startPrice: 2600, endPrice: 2640, touches: 3 }, 2643.1, 'Rising support trend line through 3 swing lows; at the last candle it is at 2640.00 and price is about 3.10 above it.'],
    ['a falling resistance above price', { tone: 'resistance', startPrice: 2700, endPrice: 2660, touches: 2 }, 2650, 'Falling resistance trend line through 2 swing highs; at the last candle it is at 2660.00 and price is about 10.00 below it.'],
    ['price right on the line', { tone: 'support', startPrice: 2650, endPrice: 2640, touches: 4 }, 2640, 'Falling support trend line through 4 swing lows; at the last candle it is at 2640.00 and price is on it.'],
  ] as const)('%s', (_name, line, last, sentence) => {
    expect(drawingFacts([line], null, last, price)).toEqual([sentence]);
  });

  it.each([
    ['a two-line pattern inside its lines', triangle, `Chart pattern in the last 50 candles: Ascending triangle, upper line ending at 2660.00, lower line ending at 2645.25; no candle has closed outside its two lines yet. ${fitSentence}`],
    ['broken upwards', { ...triangle, breakout: 'up' }, `Chart pattern in the last 50 candles: Ascending triangle, upper line ending at 2660.00, lower line ending at 2645.25; price closed above its upper line. ${fitSentence}`],
    ['broken downwards', { ...triangle, breakout: 'down' }, `Chart pattern in the last 50 candles: Ascending triangle, upper line ending at 2660.00, lower line ending at 2645.25; price closed below its lower line. ${fitSentence}`],
    ['a double top by its peaks', base, `Chart pattern in the last 50 candles: Double top, peaks at 2650.00, 2630.00, 2651.50, neckline at 2630.00; price has not closed beyond the neckline. ${fitSentence}`],
    ['a double bottom by its troughs, the neckline crossed', { ...base, kind: 'doubleBottom', breakout: 'up' }, `Chart pattern in the last 50 candles: Double top, troughs at 2650.00, 2630.00, 2651.50, neckline at 2630.00; price closed beyond the neckline. ${fitSentence}`],
    ['an inverse head and shoulders by its troughs', { ...base, kind: 'inverseHeadShoulders' }, `Chart pattern in the last 50 candles: Double top, troughs at 2650.00, 2630.00, 2651.50, neckline at 2630.00; price has not closed beyond the neckline. ${fitSentence}`],
  ] as const)('%s', (_name, pattern, sentence) => {
    const name = pattern.kind === 'ascendingTriangle' ? 'Ascending triangle' : 'Double top';
    expect(drawingFacts([], { pattern, window: 50, name }, 2640, price)).toEqual([sentence]);
  });

  it('adds the about text and the type to the last sentence only', () => {
    const facts = drawingFacts(
      [{ tone: 'support', startPrice: 2600, endPrice: 2640, touches: 3 }],
      { pattern: base, window: 30, name: 'Double top', about: 'Two equal highs.', type: 'Not settled yet — It counts once a candle closes beyond the neckline.' },
      2640,
      price,
    );
    expect(facts).toHaveLength(2);
    expect(facts[0]).toBe('Rising support trend line through 3 swing lows; at the last candle it is at 2640.00 and price is on it.');
    expect(facts[1]).toMatch(/ Shape fit 83% \(.*\)\. About the pattern: Two equal highs\. Pattern type: Not settled yet — It counts once a candle closes beyond the neckline\.$/);
  });
});
