// Which timeframe and candle the analysis page reads, and the chart marks of
// the levels to watch, on hand-made counts, candles and reads.
process.env.TZ = 'UTC';
import { describe, expect, it } from 'vitest';
import type { Bar, ChartRead } from '../ta/technical';
import { anchorIndex, chooseAnalysisTimeframe, lastIndexAtOrBefore, shotCoverage, usedHigherTimeframe, watchLevels, type CandleCounts } from './analysisRead';

const counts = (entries: Record<string, number>): CandleCounts => Object.entries(entries).map(([timeframe, count]) => ({ timeframe, count }));

describe('timeframe of the page', () => {
  it.each([
    ['the default when it has 100 candles', { H4: 100, M15: 500 }, 'H4', 'H4'],
    ['the first usable in page order when the default has too few', { H4: 80, H1: 500, M15: 200 }, 'H4', 'M15'],
    ['M5 only after every other', { M5: 900, D1: 120 }, null, 'D1'],
    ['M5 when it is the only usable one', { M5: 900, D1: 99 }, 'D1', 'M5'],
    ['an unknown default is passed over', { H1: 150 }, 'W1', 'H1'],
    ['none with fewer than 100 everywhere', { H1: 99, M15: 60 }, 'H1', null],
  ])('%s', (_, c, preferred, expected) => {
    expect(chooseAnalysisTimeframe(counts(c), preferred)).toBe(expected);
  });

  it('uses the higher timeframe from 30 of its candles', () => {
    expect(usedHigherTimeframe('H4', counts({ H4: 30 }))).toBe('H4');
    expect(usedHigherTimeframe('H4', counts({ H4: 29 }))).toBeNull();
    expect(usedHigherTimeframe(null, counts({ H4: 500 }))).toBeNull();
  });
});

const HOUR = 3600;
// Monday 2 March 2026 00:00 UTC: hourly candles through a trading week.
const MON = Date.UTC(2026, 2, 2) / 1000;
const hourly = (n: number): Bar[] => Array.from({ length: n }, (_, i) => ({ ts: MON + i * HOUR, open: 1, high: 2, low: 0, close: 1 }));

describe('the candle read for a screenshot', () => {
  // The last candle opens Wednesday 11:00, well inside the trading week.
  const bars = hourly(60);
  const last = MON + 59 * HOUR;
  it.each([
    ['no screenshot: the latest candle', null, { kind: 'ok' }, 59],
    ['inside the candles: its own candle', MON + 40 * HOUR + 1800, { kind: 'ok' }, 40],
    ['exactly on a candle: that candle', MON + 30 * HOUR, { kind: 'ok' }, 30],
    ['inside the last candle: the last', last + 1800, { kind: 'ok' }, 59],
    ['5 candles after the last: partial, from the last', last + 5 * HOUR, { kind: 'partial', lag: 5 }, 59],
    ['before the first candle', MON - HOUR, { kind: 'before' }, 59],
    ['days after the candles', last + 3 * 24 * HOUR, { kind: 'after' }, 59],
  ])('%s', (_, shot, coverage, anchor) => {
    const c = shotCoverage(bars, 'H1', shot, 'XAUUSD');
    expect(c).toEqual(coverage);
    expect(anchorIndex(bars, shot, c)).toBe(anchor);
  });

  it('has no candle without candles', () => {
    expect(anchorIndex([], null, { kind: 'ok' })).toBeNull();
  });

  it('finds the last higher bar opened at or before a time', () => {
    const h4 = hourly(10).filter((_, i) => i % 4 === 0);
    expect(lastIndexAtOrBefore(h4, MON + 5 * HOUR)).toBe(1);
    expect(lastIndexAtOrBefore(h4, MON + 4 * HOUR)).toBe(1);
    expect(lastIndexAtOrBefore(h4, MON - 1)).toBeNull();
  });
});

describe('chart marks of the levels to watch', () => {
  const base: Omit<ChartRead, 'watch'> = { anchor: 50, price: 2000, atr: 5, main: { trend: 'up', highs: [], lows: [] }, higher: null, support: null, resistance: null, momentum: 'steady' };
  const label = (key: string, values?: Record<string, string>) => `${key} ${JSON.stringify(values ?? {})}`;
  const price = (p: number) => p.toFixed(1);

  it('marks an uptrend with the zone above, the zone below and the last higher low', () => {
    const read: ChartRead = { ...base, watch: { trend: 'up', above: { low: 2010, high: 2012, touches: 2 }, below: { low: 1990, high: 1991, touches: 3 }, structureLevel: 1995 } };
    expect(watchLevels(read, price, label)).toEqual([
      { kind: 'band', from: 2010, to: 2012, tone: 'bear', label: 'analysis.chart.resistance {"a":"2010.0","b":"2012.0"}' },
      { kind: 'band', from: 1990, to: 1991, tone: 'bull', label: 'analysis.chart.support {"a":"1990.0","b":"1991.0"}' },
      { kind: 'line', from: 1995, tone: 'neutral', label: 'analysis.chart.hl {"price":"1995.0"}' },
    ]);
  });

  it('marks a downtrend without zones by its last lower high alone', () => {
    const read: ChartRead = { ...base, watch: { trend: 'down', above: null, below: null, structureLevel: 2005 } };
    expect(watchLevels(read, price, label)).toEqual([{ kind: 'line', from: 2005, tone: 'neutral', label: 'analysis.chart.lh {"price":"2005.0"}' }]);
  });

  it('marks a range by its two edges', () => {
    const read: ChartRead = { ...base, watch: { trend: 'range', low: 1980, high: 2020 } };
    expect(watchLevels(read, price, label)).toEqual([
      { kind: 'line', from: 2020, tone: 'neutral', label: 'analysis.chart.rangeHigh {"price":"2020.0"}' },
      { kind: 'line', from: 1980, tone: 'neutral', label: 'analysis.chart.rangeLow {"price":"1980.0"}' },
    ]);
  });
});
