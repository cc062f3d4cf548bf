// The candles data layer against the real core: every statement meets the
// real schema through the real bridge.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { getDb, getSetting, setSetting } from '../db';
import { configureBridge } from '../bridge';
import { changeJournalFile, startCore, type Core } from '../test/core';
import {
  candleCoverage,
  detectZoneFromSavedCandles,
  existingCandleTimes,
  importCandles,
  loadBrokerZone,
  retimeSavedCandles,
  screenshotCoverage,
} from './api';
import { brokerToUtc } from '../ta/brokerTime';
import { candlesUpTo, latestCandleTime, loadCandles, nextCandleTime, type Candle } from '../ta/candles';

let core: Core;

beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(() => core?.stop());

const utc = (y: number, mo: number, d: number, h = 0) => Date.UTC(y, mo - 1, d, h) / 1000;
const candle = (ts: number, close = 1.1): Candle => ({ ts, open: 1, high: 2, low: 0.5, close, tickVolume: 10 });
const hourly = (start: number, n: number, close = 1.1) => Array.from({ length: n }, (_, i) => candle(start + i * 3600, close));

async function rows(sql: string, values: unknown[] = []) {
  return (await getDb()).select<Array<Record<string, unknown>>>(sql, values);
}

describe('importCandles', () => {
  it('imports 1,000 bars over 400 stored ones: prices refreshed, one record each, progress per slice', async () => {
    const file = hourly(utc(2024, 1, 8), 1000, 1.25);
    await importCandles('EURUSD', 'H1', hourly(utc(2024, 1, 8), 400, 1.1), 400, 'first.csv');
    const existing = await existingCandleTimes('EURUSD', 'H1', file[0].ts, file[999].ts);
    expect(existing.size).toBe(400);

    const progress: number[] = [];
    await importCandles('EURUSD', 'H1', file, file.length - existing.size, 'EURUSD_H1.csv', (p) => progress.push(p));
    expect(progress).toEqual([0.4, 0.8, 1]);
    expect(await rows("SELECT COUNT(*) AS n, MIN(close) AS lo FROM candles WHERE symbol = 'EURUSD' AND timeframe = 'H1'")).toEqual([{ n: 1000, lo: 1.25 }]);
    expect(await rows("SELECT file_name, rows, added FROM candle_imports WHERE symbol = 'EURUSD' ORDER BY id")).toEqual([
      { file_name: 'first.csv', rows: 400, added: 400 },
      { file_name: 'EURUSD_H1.csv', rows: 1000, added: 600 },
    ]);
    expect(await latestCandleTime('EURUSD', 'H1')).toBe(file[999].ts);
  });

  it('stops at the first failing slice: the slices before it stay, none after it is written, no record', async () => {
    const file = hourly(utc(2024, 3, 4), 1200, 1.3);
    await changeJournalFile(
      core,
      `CREATE TRIGGER fail_import BEFORE INSERT ON candles WHEN NEW.ts = ${file[500].ts} BEGIN SELECT RAISE(ABORT, 'disk went away'); END`,
    );
    const progress: number[] = [];
    await expect(importCandles('AUDUSD', 'H1', file, file.length, 'AUDUSD_H1.csv', (p) => progress.push(p))).rejects.toMatch(/disk went away/);
    await changeJournalFile(core, 'DROP TRIGGER fail_import');
    expect(progress).toEqual([1 / 3]);
    expect(await rows("SELECT COUNT(*) AS n, MAX(ts) AS last FROM candles WHERE symbol = 'AUDUSD'")).toEqual([{ n: 400, last: file[399].ts }]);
    expect(await rows("SELECT COUNT(*) AS n FROM candle_imports WHERE symbol = 'AUDUSD'")).toEqual([{ n: 0 }]);
  });

  it('keeps one record per trade server when asked to replace the previous one', async () => {
    for (const replace of [true, true]) await importCandles('XAUUSD', 'M5', [candle(utc(2024, 2, 1))], 0, 'MT5 · Demo-Server', undefined, replace);
    await importCandles('XAUUSD', 'M5', [candle(utc(2024, 2, 1))], 0, 'MT5 · Demo-Server');
    expect(await rows("SELECT COUNT(*) AS n FROM candle_imports WHERE symbol = 'XAUUSD'")).toEqual([{ n: 2 }]);
  });
});

describe('broker zone', () => {
  it.each([['utc+5'], [null]])('reads %s as us-dst', async (stored) => {
    if (stored === null) await (await getDb()).execute("DELETE FROM settings WHERE key = 'broker_timezone'");
    else await setSetting('broker_timezone', stored);
    expect(await loadBrokerZone()).toBe('us-dst');
  });

  it('guesses the zone of stored candles from their week opens', async () => {
    // A us-dst broker's EURUSD hours, Monday 00:00 to Friday 23:00 broker time, stored as if utc+2.
    const candles: Candle[] = [];
    for (let week = 0; week < 10; week++) {
      for (let h = 0; h < 120; h++) candles.push(candle(brokerToUtc('utc+2', Date.UTC(2024, 1, 5 + 7 * week, h))));
    }
    await importCandles('GBPUSD', 'M15', candles, candles.length, 'gbp.csv');
    expect(await detectZoneFromSavedCandles('utc+2')).toEqual({ zones: ['us-dst'], weeks: 9 });
    await (await getDb()).execute("DELETE FROM candles WHERE symbol = 'GBPUSD'");
  });
});

describe('retimeSavedCandles', () => {
  async function reset(series: Array<[string, Candle[]]>) {
    const db = await getDb();
    await db.execute('DELETE FROM candles');
    for (const [symbol, candles] of series) await importCandles(symbol, 'H1', candles, candles.length, 'seed.csv');
  }
  const stored = async (symbol: string) =>
    (await rows('SELECT ts, close FROM candles WHERE symbol = $1 ORDER BY ts', [symbol])).map((r) => [r.ts, r.close]);

  it('moves only the candles whose offset differs and stores the new zone with them', async () => {
    await reset([['EURUSD', [...hourly(utc(2024, 1, 10, 8), 3), ...hourly(utc(2024, 7, 10, 8), 2)]]]);
    await setSetting('broker_timezone', 'utc+2');
    expect(await retimeSavedCandles('utc+2', 'us-dst')).toBe(2);
    expect((await stored('EURUSD')).map(([ts]) => ts)).toEqual([
      utc(2024, 1, 10, 8), utc(2024, 1, 10, 9), utc(2024, 1, 10, 10), utc(2024, 7, 10, 7), utc(2024, 7, 10, 8),
    ]);
    expect(await getSetting('broker_timezone')).toBe('us-dst');
  });

  it('settles a 24/7 series across the New York spring change: one candle per time, the later kept', async () => {
    // BTCUSD H1 stored as utc+2, 04:00 to 09:00 UTC on Sunday 10 March 2024; close = UTC hour.
    await reset([['BTCUSD', [4, 5, 6, 7, 8, 9].map((h) => candle(utc(2024, 3, 10, h), h))]]);
    expect(await retimeSavedCandles('utc+2', 'us-dst')).toBe(3);
    // Wall 09:00 is the skipped New York 02:00 and lands on 06:00, where the later candle (7) wins.
    expect(await stored('BTCUSD')).toEqual([4, 5, 6, 7, 8].map((h, i) => [utc(2024, 3, 10, h), [4, 5, 7, 8, 9][i]]));
  });

  // Either half failing, the candles' move or the zone's write, leaves both as they were.
  it.each([
    ['a candle move', [`CREATE TRIGGER fail_retime BEFORE UPDATE ON candles WHEN NEW.ts = -${utc(2024, 7, 10, 9)} BEGIN SELECT RAISE(ABORT, 'disk went away'); END`]],
    [
      'the zone write',
      ['INSERT', 'UPDATE'].map(
        (op) =>
          `CREATE TRIGGER fail_retime_${op} BEFORE ${op} ON settings WHEN NEW.key = 'broker_timezone' BEGIN SELECT RAISE(ABORT, 'disk went away'); END`,
      ),
    ],
  ])('changes nothing when %s fails, so a retry moves every candle exactly once', async (_name, triggers) => {
    await reset([['EURUSD', [...hourly(utc(2024, 7, 10, 8), 3)]]]);
    await setSetting('broker_timezone', 'utc+2');
    for (const sql of triggers) await changeJournalFile(core, sql);
    await expect(retimeSavedCandles('utc+2', 'us-dst')).rejects.toMatch(/disk went away/);
    expect((await stored('EURUSD')).map(([ts]) => ts)).toEqual([utc(2024, 7, 10, 8), utc(2024, 7, 10, 9), utc(2024, 7, 10, 10)]);
    expect(await getSetting('broker_timezone')).toBe('utc+2');
    for (const sql of triggers) await changeJournalFile(core, `DROP TRIGGER ${/CREATE TRIGGER (\w+)/.exec(sql)![1]}`);
    expect(await retimeSavedCandles('utc+2', 'us-dst')).toBe(3);
    expect((await stored('EURUSD')).map(([ts]) => ts)).toEqual([utc(2024, 7, 10, 7), utc(2024, 7, 10, 8), utc(2024, 7, 10, 9)]);
    expect(await getSetting('broker_timezone')).toBe('us-dst');
  });

  it('to the zone in use moves nothing but still makes left-over negative times positive', async () => {
    await reset([['EURUSD', hourly(utc(2024, 1, 10, 8), 1)]]);
    await (await getDb()).execute('UPDATE candles SET ts = -ts');
    expect(await retimeSavedCandles('us-dst', 'us-dst')).toBe(0);
    expect((await stored('EURUSD')).map(([ts]) => ts)).toEqual([utc(2024, 1, 10, 8)]);
  });
});

describe('reading candles', () => {
  beforeAll(async () => {
    await (await getDb()).execute('DELETE FROM candles');
    // Wednesday 11 June 2025, 08:00 to 11:00 UTC, then a hole until 15:00.
    await importCandles('USDJPY', 'H1', [...hourly(utc(2025, 6, 11, 8), 4), candle(utc(2025, 6, 11, 15))], 5, 'jpy.csv');
  });

  it('answers range questions', async () => {
    expect(await candlesUpTo('USDJPY', 'H1', utc(2025, 6, 11, 7), 250)).toEqual([]);
    const upTo = await candlesUpTo('USDJPY', 'H1', utc(2025, 6, 11, 12), 2);
    expect(upTo.map((c) => c.ts)).toEqual([utc(2025, 6, 11, 10), utc(2025, 6, 11, 11)]);
    expect(upTo[0]).toEqual({ ts: utc(2025, 6, 11, 10), open: 1, high: 2, low: 0.5, close: 1.1, tickVolume: 10 });
    expect(await nextCandleTime('USDJPY', 'H1', utc(2025, 6, 11, 11))).toBe(utc(2025, 6, 11, 15));
    expect(await nextCandleTime('USDJPY', 'H1', utc(2025, 6, 11, 15))).toBeNull();
    expect(await latestCandleTime('USDJPY', 'M5')).toBeNull();
  });

  it('reports coverage per series with its gaps and newest import', async () => {
    const [row] = await candleCoverage('USDJPY');
    expect(row).toMatchObject({
      symbol: 'USDJPY', timeframe: 'H1', count: 5, first: utc(2025, 6, 11, 8), last: utc(2025, 6, 11, 15),
      gaps: [{ from: utc(2025, 6, 11, 12), to: utc(2025, 6, 11, 15), holiday: null }], holidays: [],
    });
    expect(row.lastImport).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  });

  it('caches four series, sharing a load and dropping the least recently used', async () => {
    const first = loadCandles('USDJPY', 'H1');
    expect(loadCandles('USDJPY', 'H1')).toBe(first);
    expect((await first).map((c) => Object.keys(c))[0]).toEqual(['ts', 'open', 'high', 'low', 'close']);
    const m5 = loadCandles('USDJPY', 'M5');
    const m15 = loadCandles('USDJPY', 'M15');
    void loadCandles('USDJPY', 'M30');
    // Asking again makes H1 the most recently used, so the fifth series drops M5.
    expect(loadCandles('USDJPY', 'H1')).toBe(first);
    void loadCandles('USDJPY', 'H4');
    expect(loadCandles('USDJPY', 'M15')).toBe(m15);
    expect(loadCandles('USDJPY', 'H1')).toBe(first);
    expect(loadCandles('USDJPY', 'M5')).not.toBe(m5);
  });

  it('links screenshots to candles by their local chart time', async () => {
    const db = await getDb();
    const local = (h: number) => `2025-06-11T${String(h).padStart(2, '0')}:00`;
    const at = (h: number) => new Date(2025, 5, 11, h).getTime() / 1000;
    await db.execute('DELETE FROM screenshots');
    await importCandles('AUDUSD', 'H1', [candle(at(9)), candle(at(12))], 2, 'aud.csv');
    for (const [time, tf, symbol] of [[local(12), 'H1', 'AUDUSD'], [local(12), 'H1', 'NZDUSD'], [local(15), 'H1', 'AUDUSD'], [local(8), 'H1', 'AUDUSD']]) {
      await db.execute("INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ('x.png', $1, $2, $3)", [time, tf, symbol]);
    }
    const result = await screenshotCoverage(null);
    expect(result).toMatchObject({ total: 4, matched: 1, partial: 1 });
    expect(result.unmatched.map((u) => [u.chartTime, u.symbol, u.reason, u.edge, u.lag])).toEqual([
      [local(8), 'AUDUSD', 'before', at(9), undefined],
      [local(12), 'NZDUSD', 'noData', null, undefined],
      [local(15), 'AUDUSD', 'partial', at(12), 3],
    ]);
  });
});
