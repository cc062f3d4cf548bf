// The candle context of a screenshot against the real core: which timeframes
// it reads, and what it says when the stored candles do not reach the chart.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { getDb } from '../db';
import { configureBridge } from '../bridge';
import { parseLocalIso } from '../shell/localTime';
import { startCore, type Core } from '../test/core';
import type { ScreenshotTimeframe } from '../screenshots/api';
import { candleContext } from './candleContext';

let core: Core;
beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(() => core.stop());

// A Thursday noon, far from weekends and holidays.
const CHART = '2026-03-12T12:00';
const t = parseLocalIso(CHART).getTime() / 1000;
const HOUR = 3600;
const SECONDS = { M5: 300, M15: 900, H1: HOUR, H4: 4 * HOUR, D1: 24 * HOUR } as const;

/** `count` bars of one timeframe, the last at `last`, swinging so every reading has something to read. */
async function store(symbol: string, tf: keyof typeof SECONDS, last: number, count: number): Promise<void> {
  const db = await getDb();
  await db.execute(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $4 - 1)
     INSERT INTO candles (symbol, timeframe, ts, open, high, low, close)
     SELECT $1, $2, $3 - i * $5, 100 + 5 * sin(i / 4.0) - 0.3, 100 + 5 * sin(i / 4.0) + 1, 100 + 5 * sin(i / 4.0) - 1, 100 + 5 * sin(i / 4.0) FROM n`,
    [symbol, tf, last, count, SECONDS[tf]],
  );
}

const at = (symbol: string, timeframe: ScreenshotTimeframe) => candleContext({ symbol, timeframe, chartTime: CHART });

describe('candle context', () => {
  beforeAll(async () => {
    for (const tf of Object.keys(SECONDS) as Array<keyof typeof SECONDS>) await store('EURUSD', tf, t, 120);
  });

  it.each([
    ['D1', ['D1']],
    ['H4', ['H4', 'D1']],
    ['M5', ['M5', 'M15', 'H1']],
  ] as const)('at %s reads its own timeframe and up to two higher ones: %j', async (tf, expected) => {
    const context = await at('EURUSD', tf);
    if (context.status !== 'ok') throw new Error(`no candle read: ${JSON.stringify(context)}`);
    expect(context.trends.map((r) => r.timeframe)).toEqual(expected);
    expect(context.confluence.readings.map((r) => r.timeframe)).toEqual(expected);
    expect(context.lag).toBe(0);
  });

  it('reads from the last stored candle when the data stops a few candles short, and counts what is missing', async () => {
    // Bars up to 09:00: the 10:00, 11:00 and 12:00 candles are missing.
    await store('GBPUSD', 'H1', t - 3 * HOUR, 120);
    const context = await at('GBPUSD', 'H1');
    expect(context).toMatchObject({ status: 'ok', lag: 3, candle: { ts: t - 3 * HOUR } });
  });

  it.each([
    ['no candles at all', 'USDJPY', [], { status: 'noCandles', reason: 'noData' }],
    ['candles only after the chart', 'NZDUSD', [[t + 60 * HOUR, 50]], { status: 'noCandles', reason: 'before', first: t + 11 * HOUR }],
    ['candles ending two days before and none after', 'AUDUSD', [[t - 48 * HOUR, 80]], { status: 'noCandles', reason: 'after', last: t - 48 * HOUR }],
    [
      'candles two days before and again after',
      'USDCAD',
      [
        [t - 48 * HOUR, 80],
        [t + 5 * HOUR, 1],
      ],
      { status: 'noCandles', reason: 'gap', from: t - 47 * HOUR, to: t + 5 * HOUR },
    ],
  ] as const)('says so when the data does not reach the chart: %s', async (_name, symbol, runs, expected) => {
    for (const [last, count] of runs) await store(symbol, 'H1', last, count);
    expect(await at(symbol, 'H1')).toEqual(expected);
  });
});
