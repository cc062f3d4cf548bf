// The arithmetic of reading a chart's price axis: which strip is read, how it
// is made black on white for the engine, which words are prices, and the one
// straight line price = a + b × row that most labels agree on. The engine
// itself (a web worker) lives in engine.ts; this module touches no browser API
// so the rules can be checked on plain numbers.
import { fitLine } from '../../ta/technical';
import type { PriceCalibration } from '../calibration';

export const AXIS_SHARE = 0.85;
export const AXIS_SCALE = 3;
const SAMPLE_STEP = 97;
const THRESHOLD = 0.75;
const ROW_GAP = 5;
const TOLERANCE = 4;
const MIN_LABELS = 4;
const PLOT_MARGIN = 0.6;
const PLOT_RIGHT = 4;

/** A price printed on the axis, placed in full-image pixels. */
export interface AxisLabel {
  price: number;
  y: number;
  x: number;
}

export interface AxisReading {
  calibration: PriceCalibration;
  labels: number;
}

// Thousands grouped by commas (2,641.50) or plain digits (2641.50). Commas as
// decimal separators are not read: "2.641,50" matches neither.
const GROUPED = /^\d{1,3}(,\d{3})+(\.\d+)?$/;
const PLAIN = /^\d+(\.\d+)?$/;

export function parseAxisPrice(word: string): number | null {
  const text = word.trim();
  if (!GROUPED.test(text) && !PLAIN.test(text)) return null;
  const value = Number(text.replace(/,/g, ''));
  return value > 0 ? value : null;
}

export function axisStripLeft(width: number): number {
  return Math.floor(width * AXIS_SHARE);
}

/**
 * Turns the enlarged strip (RGBA, in place) into pure black text on white.
 * A dark-themed axis is inverted first, judged by the median of a sparse
 * sample, so the engine always sees dark glyphs on a light ground.
 */
export function binarizeAxisStrip(rgba: Uint8ClampedArray): void {
  const pixels = rgba.length / 4;
  const grey = new Float32Array(pixels);
  for (let i = 0; i < pixels; i++) {
    grey[i] = (0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2]) / 255;
  }
  const sample: number[] = [];
  for (let i = 0; i < pixels; i += SAMPLE_STEP) sample.push(grey[i]);
  sample.sort((a, b) => a - b);
  const dark = sample.length > 0 && sample[Math.floor(sample.length / 2)] < 0.5;
  for (let i = 0; i < pixels; i++) {
    const g = dark ? 1 - grey[i] : grey[i];
    const v = g > THRESHOLD ? 255 : 0;
    rgba[i * 4] = v;
    rgba[i * 4 + 1] = v;
    rgba[i * 4 + 2] = v;
    rgba[i * 4 + 3] = 255;
  }
}

/** A recognised word with its box in the enlarged strip's pixels. */
export interface AxisWord {
  text: string;
  left: number;
  top: number;
  bottom: number;
}

/** Columns of the enlarged strip within which a word's box starts where the strip was cut. */
const CUT_EDGE = AXIS_SCALE;

// "18,400" whose comma the engine saw as a full stop on a blurred JPEG.
const COMMA_AS_STOP = /^\d{1,3}\.\d{3}$/;

/**
 * The prices among the words, placed in image pixels. On an axis whose
 * labels group thousands with commas, a word that reads like thousands with
 * its comma taken for a full stop is offered both ways, the literal reading
 * first: the line most labels agree on picks one. On an axis where no word
 * groups thousands, the written decimals stand: a word that lost its point
 * (a last-price tag "152.072" read "152072") lies off their line instead of
 * carrying the others a thousand times up. Words the strip's edge cut
 * through are no labels.
 */
export function axisLabels(words: readonly AxisWord[], stripLeft: number): AxisLabel[] {
  const grouped = words.some((w) => GROUPED.test(w.text.trim()));
  const out: AxisLabel[] = [];
  for (const w of words) {
    // A word that begins on the strip's first column was cut by it: "3900"
    // of "1.03900" reads as a price, and a line through such words is wrong
    // by more than any fit can tell.
    if (w.left < CUT_EDGE) continue;
    const price = parseAxisPrice(w.text);
    if (price === null) continue;
    const at = { y: (w.top + w.bottom) / 2 / AXIS_SCALE, x: stripLeft + w.left / AXIS_SCALE };
    out.push({ price, ...at });
    if (grouped && COMMA_AS_STOP.test(w.text.trim())) out.push({ price: Number(w.text.trim().replace('.', '')), ...at });
  }
  return out;
}

const median = (values: number[]): number => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];

/**
 * The line most labels sit on. Every pair of labels proposes one; a misread
 * label (a dropped digit, a stray mark) then simply lies off the winning line.
 * The first pair with the most inliers wins, so the result does not depend on
 * floating-point ties between equally good lines.
 */
export function fitPriceAxis(labels: readonly AxisLabel[]): AxisReading | null {
  let best: { a: number; b: number; inliers: AxisLabel[] } | null = null;
  for (let i = 0; i < labels.length; i++) {
    for (let j = i + 1; j < labels.length; j++) {
      const li = labels[i];
      const lj = labels[j];
      if (Math.abs(lj.y - li.y) < ROW_GAP) continue;
      const b = (lj.price - li.price) / (lj.y - li.y);
      if (b >= 0) continue;
      const a = li.price - b * li.y;
      const inliers = labels.filter((l) => Math.abs(a + b * l.y - l.price) <= Math.abs(b) * TOLERANCE);
      if (!best || inliers.length > best.inliers.length) best = { a, b, inliers };
    }
  }
  if (!best || best.inliers.length < MIN_LABELS) return null;
  const { inliers } = best;
  // The pair only chose the labels; all of them place the line. A word's box
  // is a pixel off here and there, and a line through two neighbouring labels
  // turns that pixel into several at the far end of the chart.
  const line = fitLine(inliers.map((l) => ({ index: l.y, price: l.price })));
  const b = line.slope;
  const a = line.at(0);
  const rows = inliers.map((l) => l.y).sort((p, q) => p - q);
  const top = rows[0];
  const bottom = rows[rows.length - 1];
  const gaps = rows.slice(1).map((y, k) => y - rows[k]);
  const spacing = median(gaps);
  return {
    calibration: {
      y1: top,
      p1: a + b * top,
      y2: bottom,
      p2: a + b * bottom,
      source: 'ocr',
      plot: {
        x1: Math.min(...inliers.map((l) => l.x)) - PLOT_RIGHT,
        y0: top - PLOT_MARGIN * spacing,
        y1: bottom + PLOT_MARGIN * spacing,
      },
    },
    labels: inliers.length,
  };
}
