import { describe, expect, it } from 'vitest';
import { classifyCandlePixel, detectImageCandles, plotArea } from './imageCandles';
import type { Pixels } from './imagePixels';

type RGB = [number, number, number];
const WHITE: RGB = [255, 255, 255];
const GREEN: RGB = [38, 166, 154];
const RED: RGB = [239, 83, 80];

function canvas(width: number, height: number, ground: RGB = WHITE): Pixels & { fill: (x0: number, y0: number, x1: number, y1: number, c: RGB) => void } {
  const data = new Uint8ClampedArray(width * height * 4);
  const fill = (x0: number, y0: number, x1: number, y1: number, c: RGB) => {
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) data.set([...c, 255], (y * width + x) * 4);
  };
  fill(0, 0, width, height, ground);
  return { width, height, data, fill };
}

/** A candle: 1-pixel wick over the full range, a body of `w` columns. */
function candle(p: ReturnType<typeof canvas>, x: number, w: number, top: number, bottom: number, c: RGB) {
  const mid = x + Math.floor(w / 2);
  p.fill(mid, top, mid + 1, bottom + 1, c);
  p.fill(x, top + Math.floor((bottom - top) / 4), x + w, bottom - Math.floor((bottom - top) / 4) + 1, c);
}

describe('pixel classes', () => {
  it.each([
    [[38, 166, 154], 1], // teal bullish
    [[8, 153, 129], 1],
    [[76, 175, 80], 1], // green
    [[239, 83, 80], 2], // red bearish
    [[242, 54, 69], 2],
    [[255, 120, 60], 2], // orange-red, hue 22°
    [[255, 160, 60], 0], // orange, hue 31°
    [[41, 98, 255], 0], // blue
    [[30, 60, 200], 0], // dark blue bullish colour outside the range
    [[128, 128, 128], 0], // grey
    [[80, 20, 20], 0], // too dark
    [[200, 180, 180], 0], // washed out
    [[255, 0, 120], 2], // hue 332°
    [[255, 0, 140], 0], // hue 327°
  ] as Array<[RGB, number]>)('%j is %i', (rgb, kind) => {
    expect(classifyCandlePixel(...rgb)).toBe(kind);
  });
});

describe('finding candles', () => {
  const area = { x0: 0, x1: 200, y0: 0, y1: 120 };

  it('finds each candle with its extent and colour, left to right', () => {
    const p = canvas(200, 120);
    candle(p, 20, 5, 30, 80, GREEN);
    candle(p, 40, 5, 20, 70, RED);
    candle(p, 60, 5, 40, 90, GREEN);
    expect(detectImageCandles(p, area)).toEqual([
      { x: 22, top: 30, bottom: 80, bull: true },
      { x: 42, top: 20, bottom: 70, bull: false },
      { x: 62, top: 40, bottom: 90, bull: true },
    ]);
  });

  it('reads grey candles and a dark-blue bullish colour as no candles', () => {
    const p = canvas(200, 120);
    candle(p, 20, 5, 30, 80, [120, 120, 120]);
    candle(p, 40, 5, 20, 70, [30, 60, 200]);
    expect(detectImageCandles(p, area)).toEqual([]);
  });

  it('neither splits nor joins candles across a red price line', () => {
    const p = canvas(200, 120);
    for (let i = 0; i < 10; i++) candle(p, 10 + i * 8, 5, 20 + i, 90 - i, i % 2 ? RED : GREEN);
    p.fill(0, 55, 200, 57, RED); // the last-price line across the plot
    const found = detectImageCandles(p, area);
    expect(found).toHaveLength(10);
    expect(found.map((k) => [k.top, k.bottom])).toEqual(Array.from({ length: 10 }, (_, i) => [20 + i, 90 - i]));
  });

  it('drops candles cut by the top or bottom of the area', () => {
    const p = canvas(200, 120);
    candle(p, 20, 5, 0, 60, GREEN);
    candle(p, 40, 5, 2, 60, GREEN); // top at first row + 2: cut
    candle(p, 60, 5, 3, 60, GREEN);
    candle(p, 80, 5, 40, 116, RED); // bottom at end row − 4: kept
    candle(p, 100, 5, 40, 117, RED); // bottom at end row − 3: cut
    expect(detectImageCandles(p, area).map((k) => k.x)).toEqual([62, 82]);
  });

  it('leaves out colour that runs into the right edge: a last-price tag on the axis', () => {
    const p = canvas(200, 120);
    candle(p, 20, 5, 30, 80, GREEN);
    candle(p, 40, 5, 20, 70, RED);
    p.fill(176, 50, 200, 69, RED); // the tag, from just left of the area's edge into the axis
    expect(detectImageCandles(p, { x0: 0, x1: 180, y0: 0, y1: 120 }).map((k) => k.x)).toEqual([22, 42]);
  });

  it('does not follow a vertical grid line on past a wick', () => {
    // MetaTrader draws its grid in a bright grey on black, through candle centres.
    const p = canvas(200, 120, [0, 0, 0]);
    p.fill(22, 0, 23, 120, [119, 136, 153]);
    p.fill(42, 0, 43, 120, [119, 136, 153]);
    candle(p, 20, 5, 30, 80, [0, 200, 0]);
    candle(p, 40, 5, 20, 70, [230, 0, 0]);
    expect(detectImageCandles(p, area).map((k) => [k.top, k.bottom])).toEqual([
      [30, 80],
      [20, 70],
    ]);
  });

  it('splits touching candles by the usual candle width', () => {
    const p = canvas(200, 120);
    candle(p, 20, 4, 30, 80, GREEN);
    candle(p, 30, 4, 30, 80, GREEN);
    p.fill(50, 30, 62, 81, RED); // three 4-wide candles with no gap between them
    const found = detectImageCandles(p, area);
    expect(found.map((k) => k.x)).toEqual([21.5, 31.5, 51.5, 55.5, 59.5]);
  });

  it('bridges small gaps inside a candle but not large ones', () => {
    const p = canvas(200, 120);
    p.fill(20, 20, 24, 40, GREEN);
    p.fill(20, 42, 24, 60, GREEN); // 2-row gap: one candle
    p.fill(40, 20, 44, 40, RED);
    p.fill(40, 44, 44, 50, RED); // 4-row gap: the longer run counts
    const found = detectImageCandles(p, area);
    expect(found).toEqual([
      { x: 21.5, top: 20, bottom: 59, bull: true },
      { x: 41.5, top: 20, bottom: 39, bull: false },
    ]);
  });

  it('needs an area of 20 by 20', () => {
    const p = canvas(200, 120);
    candle(p, 5, 3, 3, 15, GREEN);
    expect(detectImageCandles(p, { x0: 0, x1: 19, y0: 0, y1: 100 })).toEqual([]);
    expect(detectImageCandles(p, { x0: 0, x1: 100, y0: 0.5, y1: 19 })).toEqual([]);
  });

  it('searches the calibrated plot, or the usual chart body', () => {
    expect(plotArea(null, { width: 1000, height: 500 })).toEqual({ x0: 0, x1: 900, y0: 40, y1: 460 });
    expect(plotArea({ y1: 1, p1: 2, y2: 3, p2: 1, source: 'ocr', plot: { x1: 880, y0: 30, y1: 470 } }, { width: 1000, height: 500 })).toEqual({
      x0: 0,
      x1: 880,
      y0: 30,
      y1: 470,
    });
  });
});

describe('what else a chart program draws in the candle pane', () => {
  const area = { x0: 0, x1: 200, y0: 0, y1: 120 };

  it.each([
    ['in the candles’ own colours', GREEN, RED],
    ['paler, as 60 % opaque bars on white', [125, 202, 194] as RGB, [245, 152, 150] as RGB],
  ])('leaves out volume bars %s standing on the pane’s bottom, under candles reaching into their band', (_, up, down) => {
    const p = canvas(200, 120);
    const volume = [20, 34, 12, 40, 25, 30, 18, 44, 22, 36, 28, 16, 38, 26, 32, 20, 42, 24, 30, 14];
    volume.forEach((h, i) => p.fill(10 + i * 9, 118 - h, 16 + i * 9, 118, i % 3 ? up : down));
    // Candles at every other bar; two reach down into the band above their bars.
    const drawn = Array.from({ length: 10 }, (_, i) => ({ x: 10 + 18 * i, top: 20 + 3 * i, bottom: i === 1 || i === 7 ? 118 - volume[2 * i] - 1 : 50 + i }));
    for (const k of drawn) candle(p, k.x, 6, k.top, k.bottom, k.x % 36 ? RED : GREEN);
    const found = detectImageCandles(p, area);
    expect(found.map((k) => [k.x, k.top, k.bottom])).toEqual(drawn.map((k) => [k.x + 2.5, k.top, k.bottom]));
  });

  it.each([
    // Drawn over a half-transparent bar, the candle shows through it in full colour.
    ['a half-transparent bar: the wick is read to its end inside it', [146, 210, 204] as RGB, 118 - 30 + 14],
    // Hidden in an opaque bar of its own colour, it ends, as far as can be seen, at the bar's top.
    ['an opaque bar of its colour: the candle ends at the bar’s top', GREEN, 118 - 30 - 1],
  ])('a candle whose low lies in its volume bar, %s', (_, bar, bottom) => {
    const p = canvas(200, 120);
    const volume = [20, 34, 12, 40, 25, 30, 18, 44, 22, 36, 28, 16, 38, 26, 32, 20, 42, 24, 30, 14];
    volume.forEach((h, i) => p.fill(10 + i * 9, 118 - h, 16 + i * 9, 118, bar));
    // Candles one column narrower than the bars, over every other bar; the
    // one over the bar of height 30 reaches 5 rows into it with its body and
    // 14 with its wick, as lightweight-charts draws them.
    const lows = volume.filter((_, i) => i % 2 === 0).map((h) => (h === 30 ? 118 - h + 14 : Math.min(60, 118 - h - 3)));
    lows.forEach((low, i) => {
      const x = 11 + 18 * i;
      p.fill(x + 2, 20 + i, x + 3, low + 1, GREEN);
      p.fill(x, 30 + i, x + 5, (low === 118 - 30 + 14 ? 118 - 30 + 5 : low - 2) + 1, GREEN);
    });
    const found = detectImageCandles(p, area);
    expect(found.map((k) => [k.x, k.top, k.bottom])).toEqual(lows.map((low, i) => [13 + 18 * i, 20 + i, low === 118 - 30 + 14 ? bottom : low]));
  });

  it('reads pixels handed in as a view that does not start on a whole pixel', () => {
    const p = canvas(200, 120);
    candle(p, 20, 5, 30, 80, GREEN);
    candle(p, 40, 5, 20, 70, RED);
    const shifted = new Uint8ClampedArray(p.data.length + 1);
    shifted.set(p.data, 1);
    const view = { width: p.width, height: p.height, data: shifted.subarray(1) };
    expect(detectImageCandles(view, area)).toEqual(detectImageCandles(p, area));
    expect(detectImageCandles(view, area)).toHaveLength(2);
  });

  it('reads a candle the area’s right edge cuts through whole, and still not the tag on the axis', () => {
    const p = canvas(240, 120);
    candle(p, 20, 5, 30, 80, GREEN);
    candle(p, 40, 5, 20, 70, RED);
    candle(p, 178, 5, 40, 90, GREEN); // its wick at column 180, past the edge
    p.fill(200, 50, 240, 69, RED); // the tag, on the axis
    expect(detectImageCandles(p, { x0: 0, x1: 180, y0: 0, y1: 120 })).toEqual([
      { x: 22, top: 30, bottom: 80, bull: true },
      { x: 42, top: 20, bottom: 70, bull: false },
      { x: 180, top: 40, bottom: 90, bull: true },
    ]);
  });

  it('does not follow a grey high/low price mark on from a wick’s end', () => {
    const p = canvas(200, 240, [19, 23, 34]);
    candle(p, 20, 5, 30, 80, [38, 166, 154]);
    candle(p, 40, 5, 40, 90, [239, 83, 80]);
    // The mark: an arrow's stem on the wick's top and its arm to the left, in the axis text's grey.
    p.fill(22, 24, 23, 30, [118, 128, 143]);
    p.fill(17, 24, 22, 25, [118, 128, 143]);
    expect(detectImageCandles(p, { ...area, y1: 240 }).map((k) => [k.top, k.bottom])).toEqual([
      [30, 80],
      [40, 90],
    ]);
  });

  it('finds a grey candle that opened and closed at one price between coloured ones, and after the newest', () => {
    const p = canvas(200, 120);
    const GREY: RGB = [136, 136, 136];
    for (const [x, c] of [[20, GREEN], [30, RED], [50, GREEN], [60, RED]] as Array<[number, RGB]>) candle(p, x, 5, 40, 80, c);
    p.fill(42, 45, 43, 70, GREY); // wick
    p.fill(40, 57, 45, 58, GREY); // body: one row
    p.fill(72, 50, 73, 66, GREY);
    p.fill(70, 60, 75, 61, GREY);
    // Grey text elsewhere on the plot is not a candle.
    p.fill(120, 20, 121, 30, GREY);
    p.fill(118, 20, 123, 21, GREY);
    expect(detectImageCandles(p, area).map((k) => [k.x, k.top, k.bottom, k.bull])).toEqual([
      [22, 40, 80, true],
      [32, 40, 80, false],
      [42, 45, 69, true],
      [52, 40, 80, true],
      [62, 40, 80, false],
      [72, 50, 65, true],
    ]);
  });
});

describe('what traders draw with and over the candles', () => {
  const area = { x0: 0, x1: 200, y0: 0, y1: 120 };

  /** A hollow candle: a 1-pixel outline of `w` columns from `bodyTop` to `bodyBottom`, wicks above and below it only. */
  function hollow(p: ReturnType<typeof canvas>, x: number, w: number, top: number, bodyTop: number, bodyBottom: number, bottom: number, c: RGB) {
    const mid = x + Math.floor(w / 2);
    p.fill(mid, top, mid + 1, bodyTop, c);
    p.fill(mid, bodyBottom + 1, mid + 1, bottom + 1, c);
    p.fill(x, bodyTop, x + w, bodyTop + 1, c);
    p.fill(x, bodyBottom, x + w, bodyBottom + 1, c);
    p.fill(x, bodyTop, x + 1, bodyBottom + 1, c);
    p.fill(x + w - 1, bodyTop, x + w, bodyBottom + 1, c);
  }

  it('reads a hollow candle as one candle, beside solid ones of the same width', () => {
    const p = canvas(200, 120);
    hollow(p, 20, 7, 30, 40, 70, 80, GREEN);
    candle(p, 34, 7, 20, 70, RED);
    hollow(p, 48, 7, 25, 35, 60, 90, GREEN);
    hollow(p, 62, 7, 35, 45, 75, 85, GREEN);
    candle(p, 76, 7, 40, 95, RED);
    expect(detectImageCandles(p, area).map((k) => [k.x, k.top, k.bottom, k.bull])).toEqual([
      [23, 30, 80, true],
      [37, 20, 70, false],
      [51, 25, 90, true],
      [65, 35, 85, true],
      [79, 40, 95, false],
    ]);
  });

  it('reads no candle in a pink moving average crossing the candles, and leaves their highs and lows', () => {
    const p = canvas(200, 120);
    const xs = [20, 34, 48, 62, 76, 90];
    xs.forEach((x, i) => candle(p, x, 7, 30 + 4 * i, 80 + 4 * i, i % 2 ? RED : GREEN));
    // #e91e63, two rows thick, sloping down across the whole plot through bodies and above the last ones.
    for (let x = 0; x < 200; x++) p.fill(x, 20 + Math.floor(x / 4), x + 1, 22 + Math.floor(x / 4), [233, 30, 99]);
    expect(detectImageCandles(p, area).map((k) => [k.x, k.top, k.bottom, k.bull])).toEqual(
      xs.map((x, i) => [x + 3, 30 + 4 * i, 80 + 4 * i, i % 2 === 0]),
    );
  });

  it('reads no candle from colour that starts past the area’s right edge', () => {
    const p = canvas(240, 120);
    candle(p, 20, 5, 30, 80, GREEN);
    candle(p, 40, 5, 20, 70, RED);
    // Candle-shaped, wholly inside the columns looked at past the edge, starting beyond it.
    candle(p, 184, 5, 40, 90, GREEN);
    expect(detectImageCandles(p, { x0: 0, x1: 180, y0: 0, y1: 120 }).map((k) => k.x)).toEqual([22, 42]);
  });
});
