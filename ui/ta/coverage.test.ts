import { describe, expect, it } from 'vitest';
import { coverageAt, coverageLag, percentOf } from './coverage';

const utc = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => Date.UTC(y, mo - 1, d, h, mi, s) / 1000;

describe('coverageLag', () => {
  // Wednesday 11 June 2025, last H1 candle at 10:00 UTC.
  const last = utc(2025, 6, 11, 10);
  it.each([
    ['inside the last candle', 'H1', last, utc(2025, 6, 11, 10, 59, 59), { kind: 'full' }],
    ['right after it closed', 'H1', last, utc(2025, 6, 11, 11), { kind: 'partial', lag: 1 }],
    ['a day later, one hour short', 'H1', last, utc(2025, 6, 12, 10), { kind: 'partial', lag: 24 }],
    ['a full day later', 'H1', last, utc(2025, 6, 12, 11), { kind: 'none' }],
    ['M5, 100 bars behind', 'M5', last, utc(2025, 6, 11, 18, 24, 59), { kind: 'partial', lag: 100 }],
    ['M5, 101 bars behind', 'M5', last, utc(2025, 6, 11, 18, 25), { kind: 'none' }],
    // Friday 13 June 2025, last H1 candle at 19:00 UTC: the weekend is closed time.
    ['over the weekend', 'H1', utc(2025, 6, 13, 19), utc(2025, 6, 15, 22, 59), { kind: 'full' }],
    ['at the Sunday open', 'H1', utc(2025, 6, 13, 19), utc(2025, 6, 15, 23), { kind: 'partial', lag: 1 }],
    ['half an hour after the open', 'H1', utc(2025, 6, 13, 19), utc(2025, 6, 15, 23, 30), { kind: 'partial', lag: 1 }],
  ] as const)('%s', (_name, tf, lastTs, at, expected) => {
    expect(coverageLag(lastTs, tf, at, 'EURUSD')).toEqual(expected);
  });
});

describe('coverageAt', () => {
  const noon = utc(2025, 6, 11, 12);
  it.each([
    ['no candles at all', null, null, { kind: 'noData' }],
    ['only candles after', null, noon + 7200, { kind: 'before', edge: noon + 7200 }],
    ['covered', noon, noon + 3600, { kind: 'full' }],
    ['newest candle three hours back', noon - 3 * 3600, null, { kind: 'partial', lag: 3, edge: noon - 3 * 3600 }],
    ['nothing since yesterday', noon - 2 * 86400, null, { kind: 'after', edge: noon - 2 * 86400 }],
    ['inside a long hole', noon - 2 * 86400, noon + 86400, { kind: 'gap', edge: noon - 2 * 86400 + 3600, edgeEnd: noon + 86400 }],
  ] as const)('%s', (_name, before, after, expected) => {
    expect(coverageAt(before, after, 'H1', noon, 'EURUSD')).toEqual(expected);
  });
});

describe('percentOf', () => {
  it.each([
    [2, 3, 66],
    [5, 0, 0],
    [29, 100, 29],
    [3, 3, 100],
  ])('%i of %i is %i', (part, whole, pct) => {
    expect(percentOf(part, whole)).toBe(pct);
  });
});
