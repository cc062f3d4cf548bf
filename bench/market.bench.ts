// Candles imported per second end to end (MetaTrader text → parse → broker
// time → existing-candle check → batched inserts through the bridge into the
// real core's database) for a 500,000-bar M5 export, beside the SQLite C API
// inserting candles in one transaction (the db_batch bench's --raw mode, run
// now), and the time of pattern detection and chart reading on 100,000
// candles.
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { bench, describe } from 'vitest';
import { configureBridge } from '../ui/shell/bridge';
import { corePath, startCore, type Core } from '../ui/test/core';
import { existingCandleTimes, importCandles } from '../ui/market/api';
import { csvBarsToUtc, parseMt5Csv } from '../ui/market/mt5Csv';
import { findChartPattern, readChart, type Bar } from '../ui/market/search';

const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };
const pad = (n: number) => String(n).padStart(2, '0');

/** An M5 export of `count` bars, Monday to Friday, as the terminal writes it. */
function m5Export(count: number): string {
  const lines = ['<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>'];
  let t = Date.UTC(2019, 0, 7);
  let price = 1.1;
  let seed = 42;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  while (lines.length <= count) {
    const d = new Date(t);
    const day = d.getUTCDay();
    if (day !== 0 && day !== 6) {
      const open = price;
      price += (random() - 0.5) * 0.001;
      const high = Math.max(open, price) + random() * 0.0003;
      const low = Math.min(open, price) - random() * 0.0003;
      lines.push(
        `${d.getUTCFullYear()}.${pad(d.getUTCMonth() + 1)}.${pad(d.getUTCDate())}\t${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:00\t` +
          `${open.toFixed(5)}\t${high.toFixed(5)}\t${low.toFixed(5)}\t${price.toFixed(5)}\t${Math.floor(random() * 500)}\t0\t8`,
      );
    }
    t += 300_000;
  }
  return lines.join('\r\n');
}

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
        const raw = Number(execFileSync(join(dirname(corePath), 'bench_db_batch'), ['--raw'], { encoding: 'utf8' }));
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
