// Charts drawn by the charting libraries traders' tools are built on, read the
// whole way the drawing toolbar reads them: the price axis by the shipped OCR
// engine, the plot from that reading and the picture, the candles from the
// pixels and the automatic levels from those candles. Nothing is handed in but
// the image; every figure is held against what the library itself said it
// drew (fixtures/charts/libraries.json, from its own coordinate API).
import { chromium, type Browser, type Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { createServer, type ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { yAtPrice } from '../ui/timeline/calibration';
import { ocrEngineFiles } from '../ui/vite.config';
import type { ChartRead } from './chart_read/main';
import { pairCandles, visibleCandles } from './chart_fixtures';
import { CHROMIUM_ARGS } from './harness';

type Drawn = [x: number, high: number, low: number, bull: boolean];
interface Truth {
  width: number;
  /** Two prices and the rows the library put them on. */
  axis: Array<[price: number, row: number]>;
  pane: { x1: number; y0: number; y1: number };
  candles: Drawn[];
}
const fixtures = new URL('./fixtures/charts/', import.meta.url);
const truth = JSON.parse(readFileSync(new URL('libraries.json', fixtures), 'utf8')) as Record<string, Truth>;

/** OCR of a large image on a loaded machine takes its time; no figure here is a limit on it. */
const PATIENT = 20 * 60_000;

let server: ViteDevServer;
let browser: Browser;
let page: Page;

beforeAll(async () => {
  server = await createServer({
    root: fileURLToPath(new URL('./chart_read/', import.meta.url)),
    configFile: false,
    logLevel: 'error',
    plugins: [ocrEngineFiles()],
    server: { host: '127.0.0.1', port: 0, fs: { allow: [fileURLToPath(new URL('..', import.meta.url))] } },
  });
  await server.listen();
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  page = await browser.newPage();
  await page.goto(server.resolvedUrls!.local[0]);
  await page.waitForFunction(() => 'readChart' in window);
}, PATIENT);
afterAll(async () => {
  await browser?.close();
  await server?.close();
});

function read(file: string): Promise<ChartRead> {
  const url = `/@fs${fileURLToPath(new URL(file, fixtures))}`;
  return page.evaluate((u) => (window as unknown as { readChart: (u: string) => Promise<ChartRead> }).readChart(u), url);
}

const files = Object.keys(truth).flatMap((name) => [`${name}.png`, `${name}.jpg`]);
/**
 * Pictures the reader does not read to the bar yet: JPEG-blurred hollow
 * outlines with rounded corners or two-pixel bodies, moving averages crossing
 * the newest candles, a Bollinger band's pale fill on JPEG. Each is expected
 * to fail here, so the day it reads, this list must lose it.
 */
const notYetRead = new Set(['echarts-dark-hollow.jpg', 'kline-light-hollow.jpg', 'lwc-dark-averages.png', 'lwc-dark-averages.jpg', 'echarts-light-band.jpg']);

describe('charts drawn by charting libraries, read from the image alone', () => {
  it.each(files.map((file) => ({ file, fails: notYetRead.has(file) })))(
    '$file: axis within 3 px, highs and lows within 2 px, no false candle, the newest found, levels on the candles',
    async ({ file, fails }) => {
      if (fails) {
        await expect(readAndCheck(file)).rejects.toThrow();
        return;
      }
      await readAndCheck(file);
    },
    PATIENT,
  );
});

async function readAndCheck(file: string): Promise<void> {
  const t = truth[file.replace(/\.\w+$/, '')];
  const r = await read(file);

  expect(r.calibration, 'the axis was read').not.toBeNull();
  for (const [price, row] of t.axis) expect(Math.abs(yAtPrice(r.calibration!, price) - row), `row of ${price}`).toBeLessThanOrEqual(3);

  const drawn = visibleCandles(t.candles, t.width);
  const { pairs, extra } = pairCandles(r.candles, drawn);
  expect(extra, 'candles where the library drew none').toEqual([]);
  const off = pairs
    .filter(({ drawn: [, high, low], found: k }) => !k || Math.abs(k.top - high) > 2 || Math.abs(k.bottom - low) > 2)
    .map(({ drawn, found: k }) => ({ drawn: drawn.slice(0, 3), found: k && [k.x, k.top, k.bottom] }));
  expect(off.length, JSON.stringify(off)).toBeLessThanOrEqual(Math.floor(0.05 * pairs.length));
  expect(pairs[pairs.length - 1].found, 'the newest candle').toBeDefined();
  expect(pairs.filter(({ drawn: d, found: k }) => k && k.bull !== d[3]).map(({ drawn: d }) => d)).toEqual([]);

  // Zones come from the candles' highs and lows: none lies below the lowest low (in the volume) or above the highest high (in a legend).
  const highest = Math.min(...drawn.map((d) => d[1]));
  const lowest = Math.max(...drawn.map((d) => d[2]));
  expect(r.zones!.length).toBeGreaterThan(0);
  for (const z of r.zones!) {
    expect(Math.min(z.y1, z.y2)).toBeGreaterThanOrEqual(highest - 4);
    expect(Math.max(z.y1, z.y2)).toBeLessThanOrEqual(lowest + 4);
  }
}

describe('a light chart whose newest candles crowd the price axis', () => {
  /**
   * 1400 × 600, white: labels 2,700.00 … 2,600.00 every 80 rows from row 60
   * at column 1340, and 9-wide candles every 10 columns up to column 1330,
   * all rising, so many and so tall that they fill more than half of the
   * right 15 % of the image, where the axis is read: that strip's median grey
   * is a candle's, darker than the middle, and would pass for a dark theme.
   */
  const draw = () =>
    page.evaluate(async () => {
      const c = document.createElement('canvas');
      c.width = 1400;
      c.height = 600;
      const g = c.getContext('2d')!;
      g.fillStyle = '#ffffff';
      g.fillRect(0, 0, c.width, c.height);
      g.fillStyle = '#131722';
      g.font = '13px sans-serif';
      g.textBaseline = 'middle';
      for (let k = 0; k < 6; k++) g.fillText((2700 - 20 * k).toFixed(2).replace(/^(\d)(\d{3})/, '$1,$2'), 1340, 60 + 80 * k);
      for (let x = 10, i = 0; x <= 1322; x += 10, i++) {
        const mid = 300 + 10 * Math.sin(i / 9);
        g.fillStyle = '#26a69a';
        g.fillRect(x + 4, mid - 290, 1, 580);
        g.fillRect(x, mid - 275, 9, 550);
      }
      const blob: Blob = await new Promise((resolve) => c.toBlob((b) => resolve(b!), 'image/png'));
      return URL.createObjectURL(blob);
    });

  it(
    'reads the axis right of the newest candle',
    async () => {
      const url = await draw();
      const r = await page.evaluate((u) => (window as unknown as { readChart: (u: string) => Promise<ChartRead> }).readChart(u), url);
      expect(r.calibration, 'the axis was read').not.toBeNull();
      expect(r.labels).toBeGreaterThanOrEqual(5);
      expect(Math.abs(yAtPrice(r.calibration!, 2700) - 60)).toBeLessThanOrEqual(3);
      expect(Math.abs(yAtPrice(r.calibration!, 2600) - 460)).toBeLessThanOrEqual(3);
    },
    PATIENT,
  );
});
