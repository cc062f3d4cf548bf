// Candles whose lows reach down into the volume bars drawn along the bottom
// of their pane, each into its own bar, which has the candle's colour. Where
// the bars are half-transparent the wick shows through, darker than the bar,
// and is read to its end; where they are opaque the part of the candle inside
// its bar cannot be seen at all, and the bar's top is where the low is read:
// the highest it can lie. The charts are drawn by lightweight-charts
// (fixtures/charts/libraries.mjs), whose own coordinate API gave every
// candle's high and low and its bar's top (fixtures/charts/volume.json); the
// images are decoded by Chromium as the page decodes them.
import { chromium, type Browser, type Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { PriceCalibration } from '../ui/timeline/calibration';
import { candleSearchArea } from '../ui/timeline/chartFrame';
import { detectImageCandles, type ImageCandle } from '../ui/timeline/imageCandles';
import { chartFixtures as fixtures, decodeFixture, pairCandles, visibleCandles } from './chart_fixtures';
import { CHROMIUM_ARGS } from './harness';

type Drawn = [x: number, high: number, low: number, bull: boolean, barTop: number];
interface Truth {
  width: number;
  axis: Array<[price: number, row: number]>;
  pane: { x1: number; y0: number; y1: number };
  candles: Drawn[];
}
const truth = JSON.parse(readFileSync(new URL('volume.json', fixtures), 'utf8')) as Record<string, Truth>;

/** Whether a wick shows through the chart's volume bars. */
const SEE_THROUGH: Record<string, boolean> = { 'lwc-dark-deep': false, 'lwc-light-deep': true };

let browser: Browser;
let page: Page;

beforeAll(async () => {
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  page = await browser.newPage();
});
afterAll(() => browser?.close());

/** The calibration the price axis gives: the library's own two rows, the plot's right edge at the axis. */
function calibration(t: Truth): PriceCalibration {
  const [[p1, y1], [p2, y2]] = t.axis;
  return { y1, p1, y2, p2, source: 'ocr', plot: { x1: t.pane.x1, y0: t.pane.y0, y1: t.pane.y1 } };
}

const within = (a: number, b: number) => Math.abs(a - b) <= 2;
const shown = (p: { drawn: Drawn; found?: ImageCandle }) => ({ drawn: p.drawn, found: p.found && [p.found.x, p.found.top, p.found.bottom] });

describe('candles whose lows lie in their volume bars', () => {
  it.each(Object.keys(truth).flatMap((name) => [`${name}.png`, `${name}.jpg`]))('%s', async (file) => {
    const name = file.replace(/\.\w+$/, '');
    const t = truth[name];
    const pixels = await decodeFixture(page, file);
    const found = detectImageCandles(pixels, candleSearchArea(pixels, calibration(t)));
    const { pairs, extra } = pairCandles(found, visibleCandles(t.candles, t.width));
    expect(extra, 'candles read from the volume bars').toEqual([]);

    const clear = pairs.filter(({ drawn: [, , low, , bar] }) => low <= bar);
    const into = pairs.filter(({ drawn: [, high, low, , bar] }) => low > bar && high <= bar);
    const inside = pairs.filter(({ drawn: [, high, , , bar] }) => high > bar);
    // The fixtures hold each kind, or this proves nothing.
    expect([clear.length, into.length, inside.length].every((n) => n >= 5)).toBe(true);

    const off = clear.filter(({ drawn: [, high, low], found: k }) => !k || !within(k.top, high) || !within(k.bottom, low));
    expect(off.map(shown), 'lows above the bars').toEqual([]);
    if (SEE_THROUGH[name]) {
      // The wick is seen to its end inside the bar, and a candle wholly inside it too.
      const wrong = [...into, ...inside].filter(({ drawn: [, high, low], found: k }) => !k || !within(k.top, high) || !within(k.bottom, low));
      expect(wrong.map(shown), 'lows inside half-transparent bars').toEqual([]);
    } else {
      // Hidden in its bar: read down to the bar's top, no further.
      const wrong = into.filter(({ drawn: [, high, , , bar], found: k }) => !k || !within(k.top, high) || !within(k.bottom, bar));
      expect(wrong.map(shown), 'lows hidden in opaque bars').toEqual([]);
    }
    expect(pairs.filter(({ drawn: d, found: k }) => k && k.bull !== d[3]).map(shown)).toEqual([]);
  });
});
