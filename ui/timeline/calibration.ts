// The mapping between image rows and prices of one screenshot. Coordinates
// are pixels of the full-size image with y growing downwards, so on a chart
// the price falls as the row grows.

export type CalibrationSource = 'ocr' | 'manual' | 'ai';

/** The chart's plot area as the price axis revealed it. */
export interface PlotBounds {
  /** Right edge of the plot, just left of the axis labels. */
  x1: number;
  y0: number;
  y1: number;
}

export interface PriceCalibration {
  y1: number;
  p1: number;
  y2: number;
  p2: number;
  source: CalibrationSource;
  plot?: PlotBounds;
}

export function priceAtY(c: PriceCalibration, y: number): number {
  return c.p1 + ((y - c.y1) * (c.p2 - c.p1)) / (c.y2 - c.y1);
}

export function yAtPrice(c: PriceCalibration, p: number): number {
  return c.y1 + ((p - c.p1) * (c.y2 - c.y1)) / (c.p2 - c.p1);
}

export function isValidCalibration(c: PriceCalibration): boolean {
  return c.y1 !== c.y2 && c.p1 !== c.p2 && (c.p1 - c.p2) * (c.y1 - c.y2) < 0;
}

/** Manual points must lie at least this share of the image height apart. */
export const MANUAL_MIN_SPAN = 0.05;

/**
 * The calibration two clicked labels make, or null when it cannot be trusted:
 * an inverted or flat scale, or two rows so close that a one-pixel slip moves
 * every price. The plot area found earlier by OCR is kept.
 */
export function manualCalibration(
  a: { y: number; price: number },
  b: { y: number; price: number },
  imageHeight: number,
  previous: PriceCalibration | null,
): PriceCalibration | null {
  const c: PriceCalibration = { y1: a.y, p1: a.price, y2: b.y, p2: b.price, source: 'manual' };
  if (previous?.plot) c.plot = previous.plot;
  if (!isValidCalibration(c) || Math.abs(a.y - b.y) < MANUAL_MIN_SPAN * imageHeight) return null;
  return c;
}
