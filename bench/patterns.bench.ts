// The similar-pattern search over 1,000,000 M5 candles, beside a plain loop
// over the same windows that does only the shape comparison (z-normalised
// closes, banded time warping) in the same run; the figure is the ratio.
// Goal: the whole search takes at most 2x the plain loop.
import { bench, describe } from 'vitest';
import type { Bar } from '../ui/ta/technical';
import { bandedDtw, searchSimilarPatterns, type PatternSearchSettings } from '../ui/ta/patternSearch';

const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };
const COUNT = 1_000_000;

function m5(count: number): Bar[] {
  // xorshift32: an exact integer sequence (a product above 2^53 would round).
  let seed = 42;
  const random = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return (seed >>> 0) / 4294967296;
  };
  const bars: Bar[] = [];
  let price = 1.1;
  for (let i = 0; i < count; i++) {
    const open = price;
    price += (random() - 0.5) * 0.001;
    bars.push({ ts: 1546819200 + i * 300, open, high: Math.max(open, price) + random() * 0.0003, low: Math.min(open, price) - random() * 0.0003, close: price });
  }
  return bars;
}

describe('similar-pattern search', () => {
  bench(
    `${COUNT} M5 candles`,
    () => {
      const bars = m5(COUNT);
      const settings: PatternSearchSettings = { window: 30, lookAhead: 12, limit: 20, sameTrend: false, samePosition: false, sameWeekday: false, since: null };
      const anchor = COUNT - 1;
      const { window, lookAhead } = settings;
      const band = Math.max(2, Math.round(window / 10));

      // The baseline normalises each window in plain arrays, as a first cut would.
      const plainZ = (x: number[]) => {
        const mean = x.reduce((a, b) => a + b, 0) / x.length;
        const sd = Math.sqrt(x.reduce((a, b) => a + (b - mean) ** 2, 0) / x.length) || 1;
        return x.map((v) => (v - mean) / sd);
      };
      let t0 = performance.now();
      const closes = bars.map((b) => b.close);
      const current = plainZ(closes.slice(anchor - window + 1, anchor + 1));
      let best = Infinity;
      for (let e = window - 1; e + lookAhead <= anchor - window; e++) {
        best = Math.min(best, bandedDtw(current, plainZ(closes.slice(e - window + 1, e + 1)), band));
      }
      const plain = performance.now() - t0;

      t0 = performance.now();
      const r = searchSimilarPatterns(bars, anchor, settings);
      const search = performance.now() - t0;
      console.log(
        `search ${Math.round(search)} ms over ${r.windowsSearched} windows (${r.matches.length} matches); ` +
          `plain shape loop ${Math.round(plain)} ms (best ${best.toFixed(3)}); ratio ${(search / plain).toFixed(2)} (goal <= 2)`,
      );
    },
    once,
  );
});
