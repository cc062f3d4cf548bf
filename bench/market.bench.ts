// Candles imported per second end to end (MetaTrader text → parse → broker
// time → existing-candle check → batched inserts through the bridge into the
// real core's database) for a 500,000-bar M5 export, beside the SQLite C API
// inserting candles in one transaction (the db_batch bench's --raw mode, run
// now), and the time of pattern detection and chart reading on 100,000
// candles.
import { bench, describe } from 'vitest';
import { configureBridge } from '../ui/bridge';
import { startCore, type Core } from '../ui/test/core';
import { existingCandleTimes, importCandles } from '../ui/market/api';
import { csvBarsToUtc, parseMt5Csv } from '../ui/market/mt5Csv';
import { m5Export, rawSqliteRate } from './m5Export';
import { findChartPattern, readChart, type Bar } from '../ui/ta/technical';

const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };

function series(count: number): Bar[] {
  let price = 100;
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  return Array.from({ length: count }, (_, i) => {
    const open = price;
    price += (random() - 0.5) * 2 + Math.sin(i / 40) * 0.3;
    return { ts: i * 300, open, high: Math.max(open, price) + random(), low: Math.min(open, price) - random(), close: price };
  });
}

// Bench mode runs no hooks and its workers end without an exit event, so
// the core is started and stopped by the one bench that uses it (which runs
// once: the data layer keeps one database load per page run).
const ms = (t0: number) => (performance.now() - t0).toFixed(0);

describe('market data', () => {
  bench(
    'import a 500,000-bar M5 export end to end',
    async () => {
      const core: Core = await startCore();
      try {
        configureBridge({ baseUrl: core.baseUrl, key: core.key });
        const text = m5Export(500_000);
        const t0 = performance.now();
        const { bars } = parseMt5Csv(text);
        const t1 = performance.now();
        const candles = csvBarsToUtc(bars, 'us-dst');
        const t2 = performance.now();
        const existing = await existingCandleTimes('EURUSD', 'M5', candles[0].ts, candles[candles.length - 1].ts);
        await importCandles('EURUSD', 'M5', candles, candles.length - existing.size, 'EURUSD_M5.csv');
        const seconds = (performance.now() - t0) / 1000;
        const rate = candles.length / seconds;
        const raw = rawSqliteRate(candles.length);
        console.log(
          `import: ${candles.length} candles in ${seconds.toFixed(1)} s = ${Math.round(rate)} candles/s ` +
            `(parse ${(t1 - t0).toFixed(0)} ms, broker time ${(t2 - t1).toFixed(0)} ms); ` +
            `SQLite C API ${Math.round(raw)} rows/s; ratio ${(rate / raw).toFixed(2)} (goal >= 0.25)`,
        );
      } finally {
        await core.stop();
      }
    },
    once,
  );

  bench(
    'pattern detection and chart reading on 100,000 candles',
    () => {
      const candles = series(100_000);
      let t0 = performance.now();
      const hit = findChartPattern(candles);
      console.log(`findChartPattern: ${ms(t0)} ms (${hit ? `${hit.pattern.kind}, window ${hit.window}` : 'none'})`);
      t0 = performance.now();
      readChart(candles, candles.length - 1);
      console.log(`readChart at the last candle: ${ms(t0)} ms`);
      t0 = performance.now();
      for (let a = 1_000; a < 100_000; a += 1_000) readChart(candles, a);
      console.log(`readChart at 99 anchors: ${ms(t0)} ms`);
    },
    once,
  );
});
