import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale, translate } from '../i18n/translate';
import type { ChartPattern, PatternHit } from '../ta/technical';
import type { PriceCalibration } from './calibration';
import type { LineShape } from './drawing/document';
import { ownDrawing, patternLabel } from './ownDrawing';
import { pathCandles } from './testing/pathCandles';

// Reads the rows of the path candles back as their prices.
const c: PriceCalibration = { y1: 0, p1: 200, y2: 1000, p2: 100, source: 'ocr' };

// A rising channel: highs 100, 104, 108, 112 and lows 96, 100, 104 every 20
// candles; the resistance trend line through the highs is its upper line.
const channel = pathCandles([[0, 90], [30, 90], [40, 100], [50, 96], [60, 104], [70, 100], [80, 108], [90, 104], [100, 112], [105, 109]]);

const lines = (shapes: LineShape[], role: 'trend' | 'pattern') => shapes.filter((s) => s.role === role);

describe("the program's own drawing for the AI", () => {
  afterEach(() => setCurrentLocale('en'));

  it('draws the picture’s pattern without a trend line on top of its upper line, and states it in English', () => {
    const own = ownDrawing(channel, c, 'XAUUSD', undefined);
    expect(own.read?.source).toBe('image');
    const p = own.read!.pattern;
    expect(p.kind).toBe('risingChannel');
    // Prices, not rows: the upper line ends near the last high of 112.
    expect(p.lines!.upper.to.price).toBeGreaterThan(105);
    expect(p.lines!.upper.to.price).toBeLessThan(115);
    expect(p.points.every((q) => q.price > 80 && q.price < 120)).toBe(true);

    expect(lines(own.shapes, 'trend')).toEqual([]);
    expect(own.trendLines).toEqual([]);
    const drawn = lines(own.shapes, 'pattern');
    expect(drawn).toHaveLength(2);
    expect(drawn.every((l) => l.tone === 'neutral' && l.source === 'image')).toBe(true);
    expect(drawn.map((l) => l.label)).toEqual([patternLabel(p, translate), undefined]);
    expect(own.pattern).toEqual({ name: 'Rising channel', label: expect.stringMatching(/^Rising channel · No breakout yet · \d+% fit$/) });

    expect(own.facts).toHaveLength(1);
    expect(own.facts[0]).toMatch(/^Chart pattern in the last \d+ candles: Rising channel, upper line ending at 1\d\d\.\d\d, lower line ending at .*; no candle has closed outside its two lines yet\. Shape fit \d+% /);
    expect(own.facts[0]).toContain(' About the pattern: Highs and lows both rise along two parallel lines.');
    expect(own.facts[0]).toMatch(/ Pattern type: Not settled yet — .+$/);
  });

  it('labels the chart in the interface language and keeps the facts in English', () => {
    setCurrentLocale('id');
    const own = ownDrawing(channel, c, 'XAUUSD', undefined);
    expect(own.pattern?.name).toBe('Channel naik');
    expect(lines(own.shapes, 'pattern')[0].label).toMatch(/^Channel naik · /);
    expect(own.facts[0]).toContain(': Rising channel, ');
  });

  it.each([
    ['the candles found no pattern', null],
    [
      'the candles found their own pattern',
      {
        window: 50,
        pattern: {
          kind: 'doubleTop',
          shape: null,
          pole: null,
          breakout: null,
          points: [{ index: 3, ts: 3, price: 111, kind: 'high' }, { index: 9, ts: 9, price: 104, kind: 'low' }, { index: 15, ts: 15, price: 111.5, kind: 'high' }],
          level: 104,
          upper: null,
          lower: null,
          lines: null,
          fit: 0.7,
        } as ChartPattern,
      },
    ],
  ] as Array<[string, PatternHit | null]>)('draws no pattern from the picture when %s, and keeps the trend line', (_name, candlePattern) => {
    const own = ownDrawing(channel, c, 'XAUUSD', candlePattern);
    expect(lines(own.shapes, 'pattern')).toEqual([]);
    const [trend] = lines(own.shapes, 'trend');
    expect(trend).toMatchObject({ kind: 'line', tone: 'resistance', source: 'image', touches: 4, label: 'Trend line · 4 touches' });
    expect(own.read).toEqual(candlePattern ? { ...candlePattern, source: 'candles' } : null);
    expect(own.pattern?.name).toBe(candlePattern ? 'Double top' : undefined);
    // The line ends at the last candle, where price is judged against it.
    expect(trend.x2).toBe(channel.at(-1)!.x);
    expect(own.facts[0]).toMatch(/^Rising resistance trend line through 4 swing highs; at the last candle it is at 1\d\d\.\d\d and price is about [\d.]+ below it\.$/);
    if (candlePattern)
      expect(own.facts[1]).toMatch(/^Chart pattern in the last 50 candles: Double top, peaks at 111\.00, 104\.00, 111\.50, neckline at 104\.00; .* About the pattern: .+ Pattern type: Not settled yet — .+$/);
    expect(own.facts).toHaveLength(candlePattern ? 2 : 1);
  });

  it('measures nothing on fewer than forty candles', () => {
    const own = ownDrawing(channel.slice(-39), c, 'XAUUSD', undefined);
    expect(own).toEqual({ shapes: [], trendLines: [], pattern: null, read: null, facts: [] });
  });

  it.each([
    ['a reversal', { breakout: 'down' as const, level: 100 }, /^Double top · Reversal · Neckline crossed · 70% fit$/],
    ['a pattern not settled yet', { breakout: null, level: 100 }, /^Double top · Neckline not crossed · 70% fit$/],
  ])('labels %s with its type only when it is settled', (_name, over, label) => {
    const p: ChartPattern = { kind: 'doubleTop', shape: null, pole: null, points: [], upper: null, lower: null, lines: null, fit: 0.7, ...over };
    expect(patternLabel(p, translate)).toMatch(label);
  });
});
