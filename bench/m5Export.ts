// For the import benches: a MetaTrader M5 export as the terminal writes it,
// and the baseline they are held against.
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { corePath } from '../ui/test/core';

/** Candles per second SQLite's C API inserts in one transaction, `rows` of them (the import's own count), measured now. */
export function rawSqliteRate(rows: number): number {
  return Number(execFileSync(join(dirname(corePath), 'bench_db_batch'), ['--raw', String(rows)], { encoding: 'utf8' }));
}

const pad = (n: number) => String(n).padStart(2, '0');

/** An M5 export of `count` bars, Monday to Friday, as the terminal writes it. */
export function m5Export(count: number): string {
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
