import { describe, expect, it } from 'vitest';
import type { Bar } from '../ta/technical';
import { candleSignal, confluenceReadings, confluenceSentences, confluenceSummary, lastStructureBreak } from './confluence';
import { adx, bollinger, ema, macd, rsi, sma } from './indicators';

const bar = (open: number, high: number, low: number, close: number, ts = 0): Bar => ({ ts, open, high, low, close });
const nan = NaN;

describe('indicator series (worked by hand)', () => {
  it('averages', () => {
    expect(sma([1, 2, 3, 4, 5], 3)).toEqual([nan, nan, 2, 3, 4]);
    expect(ema([1, 2, 3, 4, 5, 6], 3)).toEqual([nan, nan, 2, 3, 4, 5]);
    expect(ema([nan, 1, 2, 3, 4], 3)).toEqual([nan, nan, nan, 2, 3]);
    expect(ema([1, 2], 3)).toEqual([nan, nan]);
  });

  it('RSI by Wilder', () => {
    expect(rsi([1, 2, 1, 2, 1], 2)).toEqual([nan, nan, 50, 75, 37.5]);
    expect(rsi([1, 2, 3], 2)).toEqual([nan, nan, 100]);
    expect(rsi([5, 5, 5], 2)).toEqual([nan, nan, 50]);
    expect(rsi([1, 2], 2)).toEqual([nan, nan]);
  });

  it('ADX of a steady climb is 100 once 2n − 1 bars are in', () => {
    const climb = Array.from({ length: 30 }, (_, i) => bar(i, i + 1, i, i + 0.5));
    const d = adx(climb, 14);
    expect(d.plusDi[13]).toBeNaN();
    expect(d.plusDi[14]).toBeCloseTo(100 / 1.5, 9);
    expect(d.minusDi[14]).toBe(0);
    expect(d.adx[26]).toBeNaN();
    expect(d.adx[27]).toBeCloseTo(100, 9);
  });

  it('Bollinger bands with the population deviation', () => {
    const b = bollinger([1, 2, 3], 3, 2);
    const sd = Math.sqrt(2 / 3);
    expect(b.mid[2]).toBe(2);
    expect(b.upper[2]).toBeCloseTo(2 + 2 * sd, 12);
    expect(b.width[2]).toBeCloseTo((4 * sd) / 2, 12);
    expect(b.pctB[2]).toBeCloseTo((3 - (2 - 2 * sd)) / (4 * sd), 12);
    expect(bollinger([4, 4, 4], 3).pctB[2]).toBe(0.5);
  });

  it('MACD signal starts at the line’s first value', () => {
    const closes = Array.from({ length: 40 }, (_, i) => 100 + i);
    const m = macd(closes);
    expect(m.macd[24]).toBeNaN();
    expect(Number.isFinite(m.macd[25])).toBe(true);
    expect(m.signal[32]).toBeNaN();
    expect(Number.isFinite(m.signal[33])).toBe(true);
    expect(m.hist[39]).toBeCloseTo(m.macd[39] - m.signal[39], 12);
  });
});

describe('last candle', () => {
  it.each([
    ['bullish engulfing', [bar(10, 10.5, 8.5, 9), bar(8.8, 11, 8.7, 10.6)], 'bullishEngulfing'],
    ['up candle with a smaller body than the down candle before', [bar(10, 10.5, 8, 8.2), bar(8.5, 10.6, 8.4, 9.9)], 'none'],
    ['bearish engulfing', [bar(9, 10.5, 8.8, 10), bar(10.2, 10.3, 8.5, 8.8)], 'bearishEngulfing'],
    ['down candle opening below the up candle’s close', [bar(9, 10.5, 8.8, 10), bar(9.9, 9.95, 5, 5.1)], 'none'],
    ['hammer', [bar(10, 10.2, 9.8, 10.1), bar(10, 10.1, 8, 10.05)], 'bullishPin'],
    ['shooting star', [bar(10, 10.2, 9.8, 10.1), bar(10, 12, 9.95, 9.97)], 'bearishPin'],
    ['inside bar', [bar(10, 12, 8, 11), bar(10.5, 11.5, 9, 10)], 'insideBar'],
    ['doji', [bar(10, 10.6, 9.9, 10.4), bar(10, 11, 9, 10.05)], 'doji'],
    ['a range below 0.3 ATR', [bar(10, 12, 8, 11), bar(10, 10.15, 9.95, 10.1)], 'none'],
  ] as const)('%s', (_name, bars, signal) => {
    expect(candleSignal(bars as unknown as Bar[], 1, 1)).toBe(signal);
  });
});

describe('structure breaks', () => {
  // A swing low at bar 5 (7.8) and high at bar 8 (11.2): bar 11 closes below
  // the low, bar 17 above the high, the other way.
  const closes = [10, 11, 12, 11, 9, 8, 9, 10, 11, 10, 9, 7, 6, 7, 8, 9, 10, 11.5, 13, 14, 15];
  const bars = closes.map((c, i) => bar(c, c + 0.2, c - 0.2, c, i));

  it('names a break against the previous one a change of character', () => {
    expect(lastStructureBreak(bars, 20)).toMatchObject({ kind: 'choch', dir: 'up', index: 17, level: 11.2, age: 3, swingIndex: 8 });
    expect(lastStructureBreak(bars, 12)).toMatchObject({ kind: 'bos', dir: 'down', index: 11, level: 7.8, age: 1, swingIndex: 5 });
    expect(lastStructureBreak(bars, 10)).toBeNull();
  });
});

describe('confluence', () => {
  const wave = (n: number, drift = 0) =>
    Array.from({ length: n }, (_, i) => {
      const c = 100 + drift * i + 5 * Math.sin(i / 4);
      return { ts: i * 3600, open: c - 0.3, high: c + 1, low: c - 1, close: c };
    });

  it('needs 60 bars for a reading', () => {
    expect(confluenceReadings('H1', wave(59), 58)).toBeNull();
    expect(confluenceSummary([{ timeframe: 'H1', bars: wave(59) }])).toEqual({ readings: [], summary: null });
    expect(confluenceReadings('H1', wave(60), 59)).not.toBeNull();
  });

  it('reports no volume factor for bars without tick volume, and counts only directional factors', () => {
    const c = confluenceSummary([{ timeframe: 'H1', bars: wave(120, 0.3) }]);
    const ids = c.readings[0].factors.map((f) => f.id);
    expect(ids).not.toContain('volumeSpike');
    expect(ids).not.toContain('volumeFlow');
    const counted = c.readings[0].factors.filter((f) => f.directional).length;
    expect(c.summary!.up + c.summary!.down + c.summary!.neutral).toBe(counted);
  });

  it('leaves aligned and against empty for a range and writes the range headline', () => {
    const flat = Array.from({ length: 80 }, (_, i) => ({ ts: i, open: 100, high: 100.5 + (i % 2) * 0.1, low: 99.5, close: 100 }));
    const c = confluenceSummary([{ timeframe: 'H4', bars: flat }]);
    expect(c.summary).toMatchObject({ reference: { timeframe: 'H4', trend: 'range' }, aligned: null, against: null });
    const lines = confluenceSentences(c, (p) => p.toFixed(2));
    expect(lines[0]).toMatch(/^H4 structure is a range: \d+ of \d+ readings point up, \d+ point down, \d+ are neutral\.$/);
    expect(lines[1]).toMatch(/^H4: swing structure range \(highs and lows overlap\) \[neutral\]; /);
    expect(lines[1]).toMatch(/; ATR 1\.\d\d, 1\.0× its 50-candle average \(normal\) \[not counted\]; /);
  });

  it('reads tick volume: spike and the flow of up against down candles', () => {
    const bars = wave(80, 0.2).map((b, i) => ({ ...b, tickVolume: i === 79 ? 300 : 100 }));
    const r = confluenceReadings('M15', bars, 79)!;
    const spike = r.factors.find((f) => f.id === 'volumeSpike');
    expect(spike).toMatchObject({ ratio: 3, state: 'high', lean: 'up' });
    // Every candle closes above its open: no down volume at all.
    expect(r.factors.find((f) => f.id === 'volumeFlow')).toMatchObject({ ratio: Infinity, lean: 'up' });
  });
});
