import { describe, expect, it } from 'vitest';
import { isValidCalibration, manualCalibration, priceAtY, yAtPrice, type PriceCalibration } from '../calibration';
import { axisLabels, binarizeAxisStrip, fitPriceAxis, parseAxisPrice, type AxisLabel } from './priceAxis';

const label = (price: number, y: number, x = 900): AxisLabel => ({ price, y, x });

describe('axis label pattern', () => {
  it.each([
    ['2,641.50', 2641.5],
    ['2641.50', 2641.5],
    [' 1.08345 ', 1.08345],
    ['18,250', 18250],
    ['12,345,678.9', 12345678.9],
    ['2.641,50', null],
    ['2,64', null],
    ['1234,567', null],
    ['0.00', null],
    ['.5', null],
    ['5.', null],
    ['', null],
  ])('%j reads as %j', (word, price) => {
    expect(parseAxisPrice(word)).toBe(price);
  });
});

describe('fitting the axis', () => {
  it('gives the calibration and plot of four evenly spaced labels', () => {
    const r = fitPriceAxis([label(2650, 100), label(2640, 200), label(2630, 300), label(2620, 400)]);
    expect(r).not.toBeNull();
    const c = r!.calibration;
    expect(r!.labels).toBe(4);
    expect(c.source).toBe('ocr');
    expect(c.y1).toBe(100);
    expect(c.y2).toBe(400);
    expect(c.p1).toBeCloseTo(2650, 9);
    expect(c.p2).toBeCloseTo(2620, 9);
    expect(c.plot).toEqual({ x1: 896, y0: 40, y1: 460 });
    expect((c.p2 - c.p1) / (c.y2 - c.y1)).toBeCloseTo(-0.1, 12);
  });

  it('needs four labels on the line', () => {
    expect(fitPriceAxis([label(2650, 100), label(2640, 200), label(2630, 300)])).toBeNull();
  });

  it('leaves a misread label off the line', () => {
    // "2,620.00" read as "2,20.00"-like garbage 220 stays out; the rest still fit.
    const r = fitPriceAxis([label(2650, 100), label(220, 250), label(2640, 200), label(2630, 300), label(2620, 400), label(2610, 500)]);
    expect(r!.labels).toBe(5);
    expect(r!.calibration.y2).toBe(500);
  });

  it('refuses prices that rise downwards and labels on one row', () => {
    expect(fitPriceAxis([label(2620, 100), label(2630, 200), label(2640, 300), label(2650, 400)])).toBeNull();
    expect(fitPriceAxis([label(2650, 100), label(2640, 102), label(2630, 104), label(2620, 103)])).toBeNull();
  });

  it('places the line through every agreeing label, so a box a pixel off does not tilt it', () => {
    // As read from a chart whose labels sit 73.9 rows apart: each box centre rounds to a half row.
    const rows = [30.5, 103.5, 177.5, 251.5, 325.5, 399.5];
    const r = fitPriceAxis(rows.map((y, i) => label(1.105 - 0.005 * i, y)));
    // The chart drew 1.10418 on row 42.2 and 1.08334 on row 350.18.
    expect(Math.abs(yAtPrice(r!.calibration, 1.10418) - 42.2)).toBeLessThan(1);
    expect(Math.abs(yAtPrice(r!.calibration, 1.08334) - 350.18)).toBeLessThan(1);
  });

  /** Labels every 40 image rows from row 60 (word boxes in the enlarged strip), and any extra words at their own rows. */
  const strip = (labels: string[], extra: Array<[string, number]> = []) =>
    [...labels.map((text, i): [string, number] => [text, 60 + 40 * i]), ...extra].map(([text, y]) => ({ text, left: 30, top: 3 * y - 15, bottom: 3 * y + 15 }));

  it.each([
    ['thousands, some with their comma read as a full stop', strip(['19,000', '18,800', '18.600', '18.400', '18,200', '18.000', '17.800']), [19000, 17800], 7],
    ['an axis that prints three decimals', strip(['151.500', '151.000', '150.500', '150.000', '149.500']), [151.5, 149.5], 5],
    // The last-price tag's "152.072" read without its point, on its own row: on the line of the others read as thousands.
    ['three decimals and a tag that lost its point', strip(['152.400', '152.200', '152.000', '151.800', '151.600'], [['152072', 125.6]]), [152.4, 151.6], 5],
  ])('reads %s', (_, words, [top, bottom], labels) => {
    const r = fitPriceAxis(axisLabels(words, 700));
    expect(r!.labels).toBe(labels);
    expect(r!.calibration.p1).toBeCloseTo(top, 6);
    expect(r!.calibration.p2).toBeCloseTo(bottom, 6);
  });

  it('refuses labels the strip cut through: "3900" … "3000" of 1.03900 … 1.03000', () => {
    const cut = strip(['3900', '3800', '3700', '3600', '3500']).map((w) => ({ ...w, left: 1 }));
    expect(fitPriceAxis(axisLabels(cut, 700))).toBeNull();
    expect(fitPriceAxis(axisLabels(cut.map((w) => ({ ...w, left: 6 })), 700))).not.toBeNull();
  });

  it('places words from the enlarged strip back in image pixels', () => {
    expect(axisLabels([{ text: '2,650.00', left: 30, top: 291, bottom: 309 }, { text: 'USD', left: 0, top: 0, bottom: 9 }], 1632)).toEqual([
      { price: 2650, y: 100, x: 1642 },
    ]);
  });
});

describe('making the strip black on white', () => {
  const strip = (r: number, g: number, b: number, n = 200) => {
    const a = new Uint8ClampedArray(n * 4);
    for (let i = 0; i < n; i++) a.set([r, g, b, 0], i * 4);
    return a;
  };

  it('inverts a dark axis so its light text becomes black', () => {
    const a = strip(20, 24, 32);
    a.set([230, 230, 230, 255], 4); // one light glyph pixel
    binarizeAxisStrip(a);
    expect(Array.from(a.slice(0, 8))).toEqual([255, 255, 255, 255, 0, 0, 0, 255]);
  });

  it('keeps a light axis as it is', () => {
    const a = strip(250, 250, 250);
    a.set([40, 40, 40, 255], 4);
    binarizeAxisStrip(a);
    expect(Array.from(a.slice(0, 8))).toEqual([255, 255, 255, 255, 0, 0, 0, 255]);
  });
});

describe('calibration', () => {
  const c: PriceCalibration = { y1: 100, p1: 2650, y2: 400, p2: 2620, source: 'ocr', plot: { x1: 896, y0: 40, y1: 460 } };

  it('maps rows to prices and back', () => {
    expect(priceAtY(c, 250)).toBeCloseTo(2635, 9);
    expect(yAtPrice(c, 2635)).toBeCloseTo(250, 9);
    expect(priceAtY(c, yAtPrice(c, 2611.37))).toBeCloseTo(2611.37, 9);
  });

  it.each([
    [{ y1: 100, p1: 2650, y2: 400, p2: 2620 }, true],
    [{ y1: 100, p1: 2620, y2: 400, p2: 2650 }, false],
    [{ y1: 100, p1: 2650, y2: 100, p2: 2620 }, false],
    [{ y1: 100, p1: 2650, y2: 400, p2: 2650 }, false],
  ])('%j valid: %j', (points, valid) => {
    expect(isValidCalibration({ ...points, source: 'manual' })).toBe(valid);
  });

  it('refuses manual points closer than 5 % of the image height, and keeps the OCR plot', () => {
    expect(manualCalibration({ y: 100, price: 2650 }, { y: 110, price: 2649 }, 600, c)).toBeNull();
    expect(manualCalibration({ y: 100, price: 2600 }, { y: 300, price: 2650 }, 600, c)).toBeNull();
    expect(manualCalibration({ y: 100, price: 2650 }, { y: 300, price: 2650 }, 600, c)).toBeNull();
    expect(manualCalibration({ y: 100, price: 2650 }, { y: 130, price: 2647 }, 600, c)).toEqual({
      y1: 100,
      p1: 2650,
      y2: 130,
      p2: 2647,
      source: 'manual',
      plot: c.plot,
    });
  });
});
