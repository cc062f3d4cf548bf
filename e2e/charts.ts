// Chart images drawn in the test browser, for journeys that read a chart
// from its pixels, and the journal rows such a journey starts from.
import type { Page } from 'playwright-core';
import type { Bar } from '../ui/ta/technical';
import type { Core } from '../ui/test/core';
import { sql } from './harness';

/**
 * Hourly candles ending at `end` on a wave that climbs 0.3 units a candle
 * around `base`, so the last 100 read as a rising channel; wicks 1.5 units past
 * the bodies, prices rounded to `decimals`.
 */
export function risingChannelBars(end: number, count: number, base: number, unit: number, decimals: number): Bar[] {
  const scale = 10 ** decimals;
  const wave = (i: number) => Math.round((base + unit * (15 * Math.sin(i / 4) + 0.3 * i)) * scale) / scale;
  return Array.from({ length: count }, (_, i) => {
    const open = wave(i - 1);
    const close = wave(i);
    return { ts: end - (count - 1 - i) * 3600, open, high: Math.max(open, close) + 1.5 * unit, low: Math.min(open, close) - 1.5 * unit, close };
  });
}

export type Execute = (query: string, values?: unknown[]) => Promise<unknown>;

/** Runs statements on one core's journal, for the helpers below that take no core. */
export async function journal(core: Core): Promise<Execute> {
  return (query, values = []) => sql(core, query, values);
}

/** Stores image bytes as a screenshot file, as the upload does; replies the stored path. */
export async function storeScreenshotFile(core: Core, bytes: Uint8Array, month = '2026/01'): Promise<string> {
  const res = await fetch(`${core.baseUrl}/ipc/save_screenshot`, {
    method: 'POST',
    headers: { 'X-Invoke-Key': core.key, 'Content-Type': 'application/octet-stream', 'x-ext': 'png', 'x-month': month },
    body: new Uint8Array(bytes),
  });
  if (!res.ok) throw new Error(`save_screenshot: ${await res.text()}`);
  return (await res.json()) as string;
}

/** Imports candles of one pair and timeframe in one statement. */
export async function storeCandles(execute: Execute, symbol: string, timeframe: string, bars: readonly Bar[]): Promise<void> {
  await execute(
    `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ${bars.map((_, i) => `($1, $2, $${5 * i + 3}, $${5 * i + 4}, $${5 * i + 5}, $${5 * i + 6}, $${5 * i + 7})`).join(', ')}`,
    [symbol, timeframe, ...bars.flatMap((b) => [b.ts, b.open, b.high, b.low, b.close])],
  );
}

/**
 * A light 1200 × 700 chart as PNG bytes: six axis labels 2,650.00 … 2,600.00
 * on rows 100 … 600 at the right, and 80 candles swinging between rows 176
 * and 524, one every 12 columns from column 20.
 */
export function swingingChartPng(page: Page): Promise<number[]> {
  return page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 1200;
    c.height = 700;
    const g = c.getContext('2d')!;
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, c.width, c.height);
    g.fillStyle = '#131722';
    g.font = '15px sans-serif';
    g.textBaseline = 'middle';
    for (let k = 0; k < 6; k++) {
      const price = (2650 - 10 * k).toFixed(2).replace(/^(\d)(\d{3})/, '$1,$2');
      g.fillText(price, 1090, 100 + 100 * k);
    }
    for (let i = 0; i < 80; i++) {
      const mid = 350 + 150 * Math.sin((2 * Math.PI * i) / 20);
      const bull = Math.cos((2 * Math.PI * i) / 20) > 0;
      g.fillStyle = bull ? '#26a69a' : '#ef5350';
      const x = 20 + 12 * i;
      g.fillRect(x + 3, mid - 24, 1, 48);
      g.fillRect(x, mid - 14, 7, 28);
    }
    const blob: Blob = await new Promise((resolve) => c.toBlob((b) => resolve(b!), 'image/png'));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  });
}

/**
 * A zigzag in steps of one dollar from 2,000, one candle every `step`
 * seconds from `start`: eight candles up, five down. Every candle opens at
 * the last close, moves its body one dollar and has a half-dollar wick each
 * side, so every true range is 2.
 */
export function zigzag(n: number, start: number, step = 3600): Bar[] {
  const bars: Bar[] = [];
  let close = 2000;
  for (let i = 0; i < n; i++) {
    const open = close;
    close = open + (i % 13 < 8 ? 1 : -1);
    bars.push({ ts: start + i * step, open, high: Math.max(open, close) + 0.5, low: Math.min(open, close) - 0.5, close });
  }
  return bars;
}
