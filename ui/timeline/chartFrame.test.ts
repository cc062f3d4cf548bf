import { describe, expect, it } from 'vitest';
import type { PriceCalibration } from './calibration';
import { candleSearchArea, candlesEnd } from './chartFrame';
import { detectImageCandles } from './imageCandles';
import type { Pixels } from './imagePixels';

type RGB = [number, number, number];
const WHITE: RGB = [255, 255, 255];
const GREEN: RGB = [38, 166, 154];
const RED: RGB = [239, 83, 80];
const TEXT: RGB = [19, 23, 34];

function canvas(width: number, height: number): Pixels & { fill: (x0: number, y0: number, x1: number, y1: number, c: RGB) => void } {
  const data = new Uint8ClampedArray(width * height * 4);
  const fill = (x0: number, y0: number, x1: number, y1: number, c: RGB) => {
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) data.set([...c, 255], (y * width + x) * 4);
  };
  fill(0, 0, width, height, WHITE);
  return { width, height, data, fill };
}

/** A light 300 × 200 chart: candles every 10 columns from column 10 up to `last`, swinging between `high` and `low`. */
function chart(opts: { high?: number; low?: number; last?: number } = {}) {
  const { high = 40, low = 140, last = 250 } = opts;
  const p = canvas(300, 200);
  const candles: Array<[number, number, number]> = [];
  for (let x = 10; x <= last; x += 10) {
    const i = candles.length;
    const mid = (high + low) / 2 + ((low - high) / 2 - 8) * Math.sin(i / 3);
    const top = Math.round(mid - 8);
    const bottom = Math.round(mid + 8);
    p.fill(x + 2, top, x + 3, bottom + 1, i % 2 ? RED : GREEN);
    p.fill(x, top + 4, x + 5, bottom - 3, i % 2 ? RED : GREEN);
    candles.push([x + 2, top, bottom]);
  }
  return { p, candles };
}

/** Labels read at rows 60 and 120, 20 rows apart: the plot reaches 0.6 spacings past them. */
const labelled = { y1: 60, p1: 2650, y2: 120, p2: 2620, source: 'ocr', plot: { x1: 280, y0: 48, y1: 132 } } satisfies PriceCalibration;

describe('the candle pane, from the pixels around the labelled rows', () => {
  it('keeps a legend of coloured swatches above the plot out of the search', () => {
    const { p, candles } = chart({ high: 45 });
    p.fill(8, 8, 20, 20, GREEN);
    p.fill(24, 8, 36, 20, RED);
    p.fill(40, 12, 90, 16, TEXT);
    const c = { ...labelled, plot: { ...labelled.plot, y0: 2 } };
    const area = candleSearchArea(p, c);
    expect(area.y0).toBe(Math.min(...candles.map(([, top]) => top)) - 3);
    expect(detectImageCandles(p, area).map((k) => [k.x, k.top, k.bottom])).toEqual(candles);
  });

  it('reaches candles far beyond the outer labels’ margin, and stops at the image’s edge', () => {
    const { p, candles } = chart({ high: 6, low: 196 });
    const area = candleSearchArea(p, { ...labelled, plot: { x1: 280, y0: -40, y1: 260 } });
    expect(area.y0).toBe(Math.min(...candles.map(([, top]) => top)) - 3);
    expect(area.y1).toBe(200);
    const found = detectImageCandles(p, area);
    // The candles that touch the image's top or bottom row run on beyond it; every other one is read.
    expect(found.map((k) => [k.x, k.top, k.bottom])).toEqual(candles.filter(([, top, bottom]) => top > 5 && bottom < 197));
  });

  it('stops at a pane’s border, short of the indicator drawn right under it', () => {
    const { p, candles } = chart({ high: 30, low: 155 });
    p.fill(0, 160, 300, 161, [180, 180, 180]);
    for (let x = 10; x < 250; x += 10) p.fill(x, 175 - (x % 30) / 2, x + 6, 190, x % 20 ? RED : GREEN);
    const area = candleSearchArea(p, { ...labelled, plot: { x1: 280, y0: -40, y1: 260 } });
    expect(area.y1).toBe(160);
    expect(detectImageCandles(p, area).map((k) => [k.x, k.top, k.bottom])).toEqual(candles);
  });

  it('without a calibration, searches the whole width up to the newest candle', () => {
    const { p, candles } = chart({ last: 280 });
    p.fill(288, 70, 300, 84, GREEN); // the last-price tag at the right edge
    for (let x = 0; x < 288; x += 4) p.fill(x, 77, x + 2, 78, GREEN); // its dotted line across
    expect(candlesEnd(p)).toBe(285);
    const area = candleSearchArea(p, null);
    expect(area.x1).toBe(288);
    expect(detectImageCandles(p, area).map((k) => k.x)).toEqual(candles.map(([x]) => x));
  });

  it('finds no end of candles where the right half holds none', () => {
    expect(candlesEnd(chart({ last: 140 }).p)).toBeNull();
  });
});

describe('what is not a candle at the chart’s right', () => {
  /** A box of `c` with a line of text on it: white strokes between solid rows of its colour. */
  function label(p: ReturnType<typeof canvas>, x: number, y: number, w: number, c: RGB) {
    p.fill(x, y, x + w, y + 14, c);
    for (let s = x + 3; s + 1 < x + w - 2; s += 4) p.fill(s, y + 3, s + 2, y + 11, WHITE);
    p.fill(x + 3, y + 6, x + w - 3, y + 7, WHITE);
  }

  it.each([
    ['a last-price tag just left of the axis', 262, 36],
    ['a price line’s title box at the pane’s edge', 262, 20],
    ['a tag on the axis, reaching the image’s edge', 266, 34],
  ])('does not end the candles at %s', (_, x, w) => {
    const { p } = chart({ last: 240 });
    label(p, x, 90, w, RED);
    expect(candlesEnd(p)).toBe(245);
    const area = candleSearchArea(p, null);
    expect(area.x1).toBe(248);
  });

  it('leaves a labelled box inside the plot out of the candle search', () => {
    const read = (withLabel: boolean) => {
      const { p } = chart({ last: 240 });
      if (withLabel) label(p, 256, 60, 20, GREEN);
      return detectImageCandles(p, candleSearchArea(p, labelled)).map((k) => [k.x, k.top, k.bottom]);
    };
    expect(read(false).length).toBeGreaterThan(10);
    expect(read(true)).toEqual(read(false));
  });
});
