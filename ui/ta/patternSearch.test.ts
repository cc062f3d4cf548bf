// The similar-pattern search on generated series whose answers are known:
// how many windows are searched, which matches come back, their spacing,
// outcomes measured in ATR, and the filters' hidden count.
import { describe, expect, it } from 'vitest';
import { atr, type Bar } from './technical';
import {
  bandedDtw,
  INVALID_SEARCH,
  searchSimilarPatterns,
  shapeScore,
  zNormalize,
  type PatternSearchSettings,
} from './patternSearch';

const base: PatternSearchSettings = { window: 20, lookAhead: 10, limit: 50, sameTrend: false, samePosition: false, sameWeekday: false, since: null };

/** A repeating wave with small noise, one candle a day from 2024-01-01 UTC. */
function wave(n: number, period = 37, seed = 7): Bar[] {
  let s = seed;
  const rnd = () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
  const bars: Bar[] = [];
  let prev = 100;
  for (let i = 0; i < n; i++) {
    const close = 100 + 5 * Math.sin((2 * Math.PI * i) / period) + (rnd() - 0.5) * 0.4;
    const open = prev;
    bars.push({ ts: 1704067200 + i * 86400, open, high: Math.max(open, close) + 0.3 + rnd() * 0.2, low: Math.min(open, close) - 0.3 - rnd() * 0.2, close });
    prev = close;
  }
  return bars;
}

describe('helpers', () => {
  it('normalises a flat window to zeros and compares it by distance', () => {
    expect(zNormalize([3, 3, 3])).toEqual([0, 0, 0]);
    expect(bandedDtw([0, 0, 0], [0, 0, 0], 2)).toBe(0);
    // Shifted by one step, the band lets the warp absorb most of it.
    expect(bandedDtw([0, 1, 2, 3], [1, 2, 3, 3], 2)).toBeCloseTo(0.25);
    expect(shapeScore(0.62)).toBe(0.5);
  });
});

describe('searchSimilarPatterns', () => {
  const bars = wave(600);

  it.each([
    ['window below 2', { ...base, window: 1 }, 100],
    ['look-ahead 0', { ...base, lookAhead: 0 }, 100],
    ['ATR period 1', { ...base, atrPeriod: 1 }, 100],
    ['limit 0', { ...base, limit: 0 }, 100],
    ['fractional window', { ...base, window: 2.5 }, 100],
    ['anchor before the first full window', base, 18],
    ['anchor past the series', base, 600],
  ])('refuses %s', (_what, settings, anchor) => {
    expect(() => searchSimilarPatterns(bars, anchor, settings)).toThrow(INVALID_SEARCH);
  });

  it('has no room for candidates at the earliest anchor', () => {
    const r = searchSimilarPatterns(bars, 19, base);
    expect([r.windowsSearched, r.matches.length, r.avgMove]).toEqual([0, 0, null]);
    expect(r.counts).toEqual({ continued: 0, reversed: 0, sideways: 0 });
  });

  it('searches every window that ends with its look-ahead before the current one', () => {
    const r = searchSimilarPatterns(bars, 599, base);
    // Ends 19 … 569: 551 windows.
    expect(r.windowsSearched).toBe(551);
    expect(r.matches.length).toBeGreaterThan(5);
    for (const m of r.matches) {
      expect(m.end + base.lookAhead).toBeLessThanOrEqual(599 - base.window);
      expect(m.parts.shape).toBeGreaterThanOrEqual(0.5);
    }
    // Ranked, and no two ends closer than half a window.
    const sims = r.matches.map((m) => m.similarity);
    expect([...sims].sort((a, b) => b - a)).toEqual(sims);
    const ends = r.matches.map((m) => m.end).sort((a, b) => a - b);
    for (let i = 1; i < ends.length; i++) expect(ends[i] - ends[i - 1]).toBeGreaterThanOrEqual(10);
    // On a repeating wave the best matches sit a whole number of periods back.
    const phase = (e: number) => (((599 - e) % 37) + 37) % 37;
    expect(Math.min(phase(r.matches[0].end), 37 - phase(r.matches[0].end))).toBeLessThanOrEqual(2);
    expect(r.counts.continued + r.counts.reversed + r.counts.sideways).toBe(r.matches.length);
  });

  it('measures outcomes in the chosen ATR, turned by the window direction', () => {
    const r = searchSimilarPatterns(bars, 599, { ...base, atrPeriod: 7 });
    const atr7 = atr(bars, 7);
    const d = bars[599].close >= bars[580].close ? 1 : -1;
    expect(r.direction).toBe(d);
    for (const m of r.matches) {
      expect(m.atrPeriod).toBe(7);
      expect(m.priceFrom).toBe(bars[m.end].close);
      expect(m.priceTo).toBe(bars[m.end + 10].close);
      expect(m.move).toBeCloseTo(((m.priceTo - m.priceFrom) / atr7[m.end]) * d, 12);
      expect(m.outcome).toBe(m.move >= 0.5 ? 'continued' : m.move <= -0.5 ? 'reversed' : 'sideways');
      expect(m.peak.move).toBeGreaterThanOrEqual(0);
      expect(m.drawdown).toBeLessThanOrEqual(0);
    }
  });

  it('counts a fall after a falling window as continued, and dates a peak only when there was one', () => {
    // Falling windows; after each candidate window price keeps falling in a straight line.
    const falling: Bar[] = Array.from({ length: 200 }, (_, i) => {
      const close = 1000 - i * 2;
      return { ts: 1704067200 + i * 86400, open: close + 2, high: close + 2.5, low: close - 0.5, close };
    });
    const r = searchSimilarPatterns(falling, 199, { ...base, lookAhead: 5 });
    expect(r.direction).toBe(-1);
    expect(r.matches.length).toBeGreaterThan(0);
    for (const m of r.matches) {
      expect(m.outcome).toBe('continued');
      expect(m.move).toBeGreaterThan(0);
    }
    // A peak is dated only when price went the window's way at all.
    for (const m of searchSimilarPatterns(bars, 599, base).matches) expect(m.peak.after === 0).toBe(m.peak.move === 0);
  });

  it('ignores windows that end before the since time', () => {
    const r = searchSimilarPatterns(bars, 599, { ...base, since: bars[599].ts + 1 });
    expect([r.windowsSearched, r.matches.length]).toEqual([0, 0]);
    if (r.chartPattern) expect(r.chartPattern.history.count).toBe(0);
    const half = searchSimilarPatterns(bars, 599, { ...base, since: bars[300].ts });
    expect(half.windowsSearched).toBe(570 - 300);
  });

  it('counts filtered-out candidates among the first places only', () => {
    const all = searchSimilarPatterns(bars, 599, { ...base, limit: 200 });
    const anchorDay = new Date(bars[599].ts * 1000).getDay();
    const day = (e: number) => new Date(bars[e].ts * 1000).getDay();
    const r = searchSimilarPatterns(bars, 599, { ...base, limit: 3, sameWeekday: true });
    const firstThree = all.matches.slice(0, 3);
    expect(r.hidden).toBe(firstThree.filter((m) => day(m.end) !== anchorDay).length);
    expect(r.matches.map((m) => m.end)).toEqual(all.matches.filter((m) => day(m.end) === anchorDay).slice(0, 3).map((m) => m.end));
  });
});
