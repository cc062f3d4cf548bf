// Candles read from chart screenshots as traders save them: JPEG at quality 60
// whose 1-pixel wicks lose most of their colour, a last-price tag on the price
// axis, light and dark themes. The images are decoded by Chromium, as the
// program's page decodes them, and the candles found in their pixels are held
// against the candles the generator drew (fixtures/charts/truth.json).
import { chromium, type Browser, type Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { PriceCalibration } from '../ui/timeline/calibration';
import { detectImageCandles, plotArea, type ImageCandle } from '../ui/timeline/imageCandles';
import { chartFixtures as fixtures, decodeFixture } from './chart_fixtures';
import { CHROMIUM_ARGS } from './harness';

type Drawn = [x: number, top: number, bottom: number, bull: boolean];
interface Truth {
  /** The plot the price axis gives: right edge 4 px left of the labels, as the OCR reads it. */
  plot: { x1: number; y0: number; y1: number };
  /** The row of the dotted last-price line across the plot. */
  priceRow: number;
  candles: Drawn[];
}
const truth = JSON.parse(readFileSync(new URL('truth.json', fixtures), 'utf8')) as Record<string, Truth>;

let browser: Browser;
let page: Page;

beforeAll(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  page = await browser.newPage();
});
afterAll(() => browser?.close());

const decode = (file: string) => decodeFixture(page, file);

const calibrated = (plot: Truth['plot']): PriceCalibration => ({ y1: 0, p1: 2, y2: 1, p2: 1, source: 'ocr', plot });

/** Each drawn candle with the detected one at its column (within half a spacing), and the detected ones at no drawn candle. */
function pair(found: ImageCandle[], drawn: Drawn[]) {
  const spacing = drawn[1][0] - drawn[0][0];
  const near = (k: ImageCandle, x: number) => Math.abs(k.x - x) <= spacing / 2;
  return {
    pairs: drawn.map((d) => ({ drawn: d, found: found.find((k) => near(k, d[0])) })),
    extra: found.filter((k) => !drawn.some((d) => near(k, d[0]))),
  };
}

describe('candles in chart screenshots', () => {
  it.each(Object.keys(truth))('%s as PNG: every drawn candle exactly, and nothing from the axis tag', async (name) => {
    const { plot, priceRow, candles } = truth[name];
    const pixels = await decode(`${name}.png`);
    const found = detectImageCandles(pixels, plotArea(calibrated(plot), pixels));
    // The price line's row is a grid row, which no run reaches into: a wick
    // ending on it is read one row short.
    const inside = (row: number, step: number) => (row === priceRow ? row + step : row);
    expect(found.map((k) => [k.x, k.top, k.bottom, k.bull])).toEqual(
      candles.map(([x, top, bottom, bull]) => [x, inside(top, 1), inside(bottom, -1), bull]),
    );
  });

  it.each(Object.keys(truth))('%s as JPEG at quality 60: highs and lows within 2 px of the drawn wicks', async (name) => {
    const pixels = await decode(`${name}.jpg`);
    const found = detectImageCandles(pixels, plotArea(calibrated(truth[name].plot), pixels));
    const { pairs, extra } = pair(found, truth[name].candles);
    const off = pairs
      .filter(({ drawn: [, top, bottom], found: k }) => !k || Math.abs(k.top - top) > 2 || Math.abs(k.bottom - bottom) > 2)
      .map(({ drawn, found: k }) => ({ drawn: drawn.slice(0, 3), found: k && [k.x, k.top, k.bottom] }));
    expect(extra).toEqual([]);
    expect(off.length, JSON.stringify(off)).toBeLessThanOrEqual(Math.floor(0.05 * pairs.length));
    // Colour comes from the bodies, which keep it.
    expect(pairs.filter(({ drawn, found: k }) => k && k.bull !== drawn[3])).toEqual([]);
  });

  it.each(Object.keys(truth).flatMap((name) => [`${name}.png`, `${name}.jpg`]))(
    '%s without a calibration: no candle right of the last drawn one',
    async (file) => {
      const pixels = await decode(file);
      const drawn = truth[file.replace(/\.\w+$/, '')].candles;
      const found = detectImageCandles(pixels, plotArea(null, pixels));
      expect(found.length).toBeGreaterThan(0);
      expect(found.filter((k) => k.x > drawn[drawn.length - 1][0] + 2)).toEqual([]);
    },
  );
});
