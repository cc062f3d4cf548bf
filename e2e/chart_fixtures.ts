// What the candle-reading journeys share: the fixture charts' images decoded
// by Chromium as the page decodes them, and the found candles paired with the
// ones a charting library said it drew.
import type { Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import type { ImageCandle } from '../ui/timeline/imageCandles';
import type { Pixels } from '../ui/timeline/imagePixels';

export const chartFixtures = new URL('./fixtures/charts/', import.meta.url);

/** The fixture image's RGBA pixels as the page's canvas gives them. */
export async function decodeFixture(page: Page, file: string): Promise<Pixels> {
  const type = file.endsWith('.png') ? 'image/png' : 'image/jpeg';
  const bytes = readFileSync(new URL(file, chartFixtures)).toString('base64');
  const { width, height, rgba } = await page.evaluate(
    async ({ bytes, type }) => {
      const img = new Image();
      img.src = `data:${type};base64,${bytes}`;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const g = c.getContext('2d', { willReadFrequently: true })!;
      g.drawImage(img, 0, 0);
      const data = g.getImageData(0, 0, c.width, c.height).data;
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
      return { width: c.width, height: c.height, rgba: btoa(text) };
    },
    { bytes, type },
  );
  return { width, height, data: new Uint8ClampedArray(Buffer.from(rgba, 'base64')) };
}

/** A candle as a library drew it: its column first. */
type Drawn = [x: number, ...rest: unknown[]];

/** The candles the library drew whole inside a picture `width` wide: one cut by the image's edges is not held against anything. */
export function visibleCandles<D extends Drawn>(candles: D[], width: number): D[] {
  const spacing = candles[candles.length - 1][0] - candles[candles.length - 2][0];
  return candles.filter(([x]) => x >= spacing && x <= width - spacing / 2);
}

/**
 * Each drawn candle with the found one nearest its column (within half a
 * spacing), and every other found candle as a false one: a second candle at
 * one drawn column is as false as one where nothing was drawn.
 */
export function pairCandles<D extends Drawn>(found: ImageCandle[], drawn: D[]) {
  const spacing = drawn[drawn.length - 1][0] - drawn[drawn.length - 2][0];
  const matched = new Set<ImageCandle>();
  const pairs = drawn.map((d) => {
    const near = found.filter((k) => Math.abs(k.x - d[0]) <= spacing / 2).sort((p, q) => Math.abs(p.x - d[0]) - Math.abs(q.x - d[0]));
    if (near[0]) matched.add(near[0]);
    return { drawn: d, found: near[0] as ImageCandle | undefined };
  });
  const extra = found.filter((k) => !matched.has(k) && k.x >= drawn[0][0] - spacing / 2).map((k) => [k.x, k.top, k.bottom]);
  return { pairs, extra };
}
