import { describe, expect, it } from 'vitest';
import { pathCloses } from '../test/pathCloses';
import {
  atr,
  clusterZones,
  fitBoundaries,
  findChartPattern,
  momentum,
  nearestLevels,
  overallTrend,
  patternLinesInWindow,
  readChart,
  structureTrend,
  swingPivots,
  tradingSessionAt,
  type Bar,
  type ChartPattern,
  type SwingPivot,
} from './technical';

const bar = (i: number, high: number, low: number, close = (high + low) / 2, open = close): Bar => ({ ts: i * 3600, open, high, low, close });
const bars = (rows: Array<[number, number]>): Bar[] => rows.map(([h, l], i) => bar(i, h, l));

/** Candles along straight segments between [index, close] points, each opening at the previous close. */
function path(points: Array<[number, number]>, wick = 0.2): Bar[] {
  const closes = pathCloses(points);
  return closes.map((c, i) => {
    const o = i === 0 ? c : closes[i - 1];
    return bar(i, Math.max(o, c) + wick, Math.min(o, c) - wick, c, o);
  });
}

describe('atr', () => {
  it('averages plainly for the first n values, then smooths', () => {
    const candles = [bar(0, 10, 8, 9), bar(1, 11, 9, 10), bar(2, 14, 10, 13), bar(3, 13, 12, 12.5), bar(4, 20, 19, 19.5)];
    const values = atr(candles, 3);
    const expected = [2, 2, 8 / 3, 19 / 9, 105.5 / 27];
    values.forEach((v, i) => expect(v).toBeCloseTo(expected[i], 12));
    expect(atr([], 14)).toEqual([]);
  });

  it('with period 14, the 14th value is the plain mean and the 15th the first smoothed one', () => {
    const candles = Array.from({ length: 15 }, (_, i) => bar(i, 10 + (i % 3), 9, 9.5));
    const ranges = candles.map((c, i) => (i === 0 ? c.high - c.low : Math.max(c.high - c.low, Math.abs(c.high - candles[i - 1].close), Math.abs(c.low - candles[i - 1].close))));
    const values = atr(candles);
    const mean14 = ranges.slice(0, 14).reduce((s, r) => s + r, 0) / 14;
    expect(values[13]).toBeCloseTo(mean14, 12);
    expect(values[14]).toBeCloseTo((mean14 * 13 + ranges[14]) / 14, 12);
  });
});

describe('swingPivots', () => {
  it.each([
    ['two equal highs side by side: only the first', [[1, 0.5], [3, 0.5], [3, 0.5], [1, 0.5], [1, 0.5]], 1, [1]],
    ['a high equal to an earlier neighbour is no pivot', [[1, 0.5], [3, 0.5], [3, 0.5], [1, 0.5]], 1, [1]],
    ['no pivot within the first or last n candles', [[1, 0.5], [2, 0.5], [9, 0.5], [2, 0.5], [1, 0.5], [1, 0.5], [8, 0.5], [1, 0.5], [0.9, 0.5]], 3, []],
  ] as const)('%s', (_name, rows, n, highIndexes) => {
    const pivots = swingPivots(bars(rows as unknown as Array<[number, number]>), 0, rows.length - 1, n);
    expect(pivots.filter((p) => p.kind === 'high').map((p) => p.index)).toEqual(highIndexes);
  });

  it('lists a candle that is both kinds of pivot high first', () => {
    const pivots = swingPivots(bars([[2, 1], [5, -5], [2, 1]]), 0, 2, 1);
    expect(pivots.map((p) => [p.index, p.kind, p.price])).toEqual([[1, 'high', 5], [1, 'low', -5]]);
  });
});

describe('trend', () => {
  it('needs both higher highs and higher lows for "up"', () => {
    // Highs rise (10, 12), lows stay at 5: range.
    const candles = path([[0, 7], [4, 10], [8, 5], [12, 12], [16, 5], [23, 8]], 0);
    const s = structureTrend(candles, 23, 200, 3);
    expect(s.highs.map((p) => p.price)).toEqual([10, 12]);
    expect(s.lows.map((p) => p.price)).toEqual([5, 5]);
    expect(s.trend).toBe('range');
  });

  // 18 flat candles then steps of 1/8 within a range of 1: the ATR stays exactly 1.
  const ramp = (n: number, step: number) =>
    Array.from({ length: n }, (_, i) => {
      const c = Math.max(0, i - 17) * step;
      return bar(i, c + 0.5, c - 0.5, c);
    });

  it.each([
    ['49 candles', ramp(49, 0.125), null],
    ['exactly 4 ATRs up', ramp(50, 0.125), { trend: 'up', atrMove: 4, candles: 50 }],
    ['exactly 4 ATRs down', ramp(50, -0.125), { trend: 'down', atrMove: -4, candles: 50 }],
    ['less than 4 ATRs', ramp(50, 0.12), { trend: 'range', atrMove: 3.84, candles: 50 }],
  ] as const)('overallTrend with %s', (_name, candles, expected) => {
    const result = overallTrend(candles, candles.length - 1);
    if (expected === null) expect(result).toBeNull();
    else expect({ ...result!, atrMove: Number(result!.atrMove.toFixed(9)) }).toEqual(expected);
  });
});

describe('zones', () => {
  const pivot = (price: number): SwingPivot => ({ index: 0, ts: 0, price, kind: 'high' });

  it('chains prices into one zone', () => {
    expect(clusterZones([pivot(1.1), pivot(1.0), pivot(1.05)], 0.06, 0)).toEqual([{ low: 1.0, high: 1.1, touches: 3 }]);
  });

  it('widens a single price to the minimum width', () => {
    const [zone] = clusterZones([pivot(2.0)], 0.06, 0.3);
    expect(zone.low).toBeCloseTo(1.85, 12);
    expect(zone.high).toBeCloseTo(2.15, 12);
  });

  it('takes the nearest zone on each side, never one holding the price', () => {
    const zones = [{ low: 1, high: 2, touches: 1 }, { low: 4, high: 6, touches: 2 }, { low: 8, high: 9, touches: 1 }, { low: 10, high: 11, touches: 1 }];
    expect(nearestLevels(zones, 5)).toEqual({ support: zones[0], resistance: zones[2] });
    expect(nearestLevels(zones, 12)).toEqual({ support: zones[3], resistance: null });
  });
});

describe('momentum and chart reading', () => {
  const bodies = (recent: number, before: number) =>
    Array.from({ length: 30 }, (_, i) => bar(i, 100, 90, 95 + (i >= 25 ? recent : before), 95));

  it.each([
    ['bodies shrinking', bodies(0.5, 1), 'slowing'],
    ['bodies growing', bodies(2, 1), 'rising'],
    ['bodies alike', bodies(1.2, 1), 'steady'],
  ] as const)('%s', (_name, candles, expected) => {
    expect(momentum(candles, 29)).toBe(expected);
  });

  it('is steady without candles before the last five', () => {
    expect(momentum(bodies(3, 1), 4)).toBe('steady');
  });

  it('bounds a range without pivots by the last 51 candles and the price', () => {
    // Rising highs and lows make no pivot at all.
    const candles = Array.from({ length: 80 }, (_, i) => bar(i, 10 + i, 9 + i, 9.5 + i));
    const read = readChart(candles, 79);
    expect(read.main.trend).toBe('range');
    expect(read.watch).toEqual({ trend: 'range', low: 9 + 29, high: 10 + 79 });
  });

  it('reads the higher timeframe only from anchor 30 on', () => {
    const candles = path([[0, 100], [20, 110], [40, 100], [60, 112]]);
    expect(readChart(candles, 60, { bars: candles, anchor: 29 }).higher).toBeNull();
    expect(readChart(candles, 60, { bars: candles, anchor: 30 }).higher).not.toBeNull();
  });
});

describe('tradingSessionAt', () => {
  it.each([
    ['06:59', 'asia'],
    ['07:00', 'london'],
    ['11:59', 'london'],
    ['12:00', 'newYork'],
    ['20:59', 'newYork'],
    ['21:00', 'asia'],
  ])('%s UTC is %s', (time, session) => {
    const [h, m] = time.split(':').map(Number);
    expect(tradingSessionAt(Date.UTC(2025, 5, 11, h, m) / 1000)).toBe(session);
  });
});

describe('chart patterns', () => {
  // A double top: a flat lead-in, tops at 44 and 66, neckline near 104.
  const doubleTop = path([[0, 100], [40, 100], [44, 110], [55, 104], [66, 110], [71, 105]]);

  // Double tops sized so that only one window can span both tops: 44 candles for the
  // 30-candle window, 114 for the 100-candle one (tops 60 apart, beyond the 50-candle window).
  const short = path([[0, 100], [16, 110], [27, 104], [38, 110], [43, 105]]);
  const wide = path([[0, 100], [20, 100], [35, 110], [65, 104], [95, 110], [113, 106]]);

  it.each([
    ['43 candles give nothing', short.slice(1), null],
    ['44 candles run only the 30-candle window', short, 30],
    ['113 candles are too few for the 100-candle window', wide.slice(1), null],
    ['114 candles run the 100-candle window too', wide, 100],
  ] as const)('%s', (_name, candles, window) => {
    expect([short.length, wide.length]).toEqual([44, 114]);
    const hit = findChartPattern(candles);
    if (window === null) expect(hit).toBeNull();
    else expect(hit).toMatchObject({ window, pattern: { kind: 'doubleTop' } });
  });

  it('gives an equal fit to the longer window', () => {
    const thirty = findChartPattern(doubleTop, [30])!;
    const fifty = findChartPattern(doubleTop, [50])!;
    expect(thirty.pattern.fit).toBe(fifty.pattern.fit);
    expect(findChartPattern(doubleTop)).toMatchObject({ window: 50, pattern: { kind: 'doubleTop', level: 103.8, breakout: null } });
  });

  it('reports a flag that has not broken out by its shape, with its pole', () => {
    const flag = path([[0, 100], [30, 100], [40, 112], [44, 110.5], [47, 111.5], [51, 110], [54, 111], [58, 109.5], [61, 110.5], [63, 110]]);
    const hit = findChartPattern(flag)!;
    expect(hit.pattern).toMatchObject({ kind: 'fallingChannel', shape: 'fallingChannel', pole: 'up', breakout: null });
    expect(hit.pattern.points[0]).toMatchObject({ kind: 'low' });
  });

  describe('breakouts of a range', () => {
    // A flat range 100..102 whose touches are at 10/20 (top) and 15/25 (bottom); ATR 1, window 30 (age 5).
    const top = (i: number): SwingPivot => ({ index: i, ts: i * 3600, price: 102, kind: 'high' });
    const bottom = (i: number): SwingPivot => ({ index: i, ts: i * 3600, price: 100, kind: 'low' });
    const range = (breakoutAt: number | null, end: number, lastClose?: number) =>
      Array.from({ length: end + 1 }, (_, i) => {
        if ([10, 20].includes(i)) return bar(i, 102, 101);
        if ([15, 25].includes(i)) return bar(i, 101, 100);
        if (breakoutAt !== null && i >= breakoutAt) return bar(i, 103.2, 102.8, i === end && lastClose !== undefined ? lastClose : 103);
        return bar(i, 101.5, 100.5);
      });
    const fit = (candles: Bar[]) => fitBoundaries(candles, [top(10), top(20)], [bottom(15), bottom(25)], candles.length - 1, 30, 1);

    it.each([
      ['no breakout', range(null, 35), 'range', null],
      ['a breakout 5 candles old', range(30, 35), 'range', 'up'],
      ['a breakout 6 candles old is void', range(29, 35), null, null],
      ['a breakout whose last close fell back inside is void', range(30, 35, 101.5), null, null],
    ] as const)('%s', (_name, candles, shape, breakout) => {
      const result = fit(candles);
      if (shape === null) expect(result).toBeNull();
      else expect(result).toMatchObject({ shape, breakout, from: 10, to: 25, upper: 102, lower: 100 });
    });

    it('draws the lines from the first touch to the breakout', () => {
      expect(fit(range(30, 35))!.lines).toEqual({
        upper: { from: { index: 10, price: 102 }, to: { index: 30, price: 102 } },
        lower: { from: { index: 15, price: 100 }, to: { index: 30, price: 100 } },
      });
    });
  });

  it('re-indexes pattern lines to the shown candles, clipping at the first one', () => {
    const pattern = {
      lines: { upper: { from: { index: 10, price: 110 }, to: { index: 30, price: 100 } }, lower: { from: { index: 20, price: 90 }, to: { index: 30, price: 90 } } },
    } as ChartPattern;
    expect(patternLinesInWindow(pattern, 15)).toEqual([
      { from: { index: 0, price: 107.5 }, to: { index: 15, price: 100 } },
      { from: { index: 5, price: 90 }, to: { index: 15, price: 90 } },
    ]);
    expect(patternLinesInWindow(null, 0)).toEqual([]);
    expect(patternLinesInWindow({ ...pattern, lines: null }, 0)).toEqual([]);
  });
});
