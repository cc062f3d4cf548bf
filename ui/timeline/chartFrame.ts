// Where a screenshot's candle pane lies, read from its pixels. The printed
// prices say roughly where the plot is, but a chart program draws more around
// it: a legend of coloured swatches above the candles, the newest candles
// against the price axis or beyond the outermost label, a separate indicator
// pane underneath, a time axis. The pane is the block of ink around the
// labelled rows, up to a solid separator line or a wide enough band of empty
// ground, and never past the image.
import type { PriceCalibration } from './calibration';
import { classifyCandlePixel, luma, type Area, type Pixels } from './chartPixels';

/** Brightness difference from the ground that makes a pixel ink: wicks, text and bars pass, faint grid lines do not. */
const INK_LUMA = 40;
/** Empty rows that part the pane from whatever lies beyond it (a legend, a time axis). */
const EMPTY_BAND = 6;
/** A row with ink across this share of its width and no candle colour is a pane's border. */
const BORDER_SHARE = 0.9;
/** Rows of ground kept beyond the outermost ink, so a candle there does not look cut by the edge. */
const PAD = 3;
/** With no calibration, the pane surely holds the middle of the image. */
const CORE = [0.35, 0.65];

/** The chart's background brightness: the median of a sparse sample. */
function groundLuma(pixels: Pixels): number {
  const counts = new Uint32Array(256);
  let n = 0;
  const step = Math.max(1, Math.floor((pixels.width * pixels.height) / 20000));
  for (let i = 0; i < pixels.width * pixels.height; i += step, n++) counts[Math.round(luma(pixels.data, i * 4))]++;
  let seen = 0;
  for (let v = 0; v < 256; v++) if ((seen += counts[v]) * 2 > n) return v;
  return 255;
}

type RowKind = 'ink' | 'empty' | 'border';

function rowKind(pixels: Pixels, r: number, x0: number, x1: number, ground: number): RowKind {
  const { data, width } = pixels;
  let ink = 0;
  for (let x = x0, at = (r * width + x0) * 4; x < x1; x++, at += 4) if (Math.abs(luma(data, at) - ground) >= INK_LUMA) ink++;
  const cols = x1 - x0;
  // A lone wick is ink enough; faint grid lines are none.
  if (ink === 0) return 'empty';
  if (ink < BORDER_SHARE * cols) return 'ink';
  // A candle never crosses a pane's border: the pane clips it.
  let coloured = 0;
  for (let x = x0, at = (r * width + x0) * 4; x < x1; x++, at += 4) if (classifyCandlePixel(data[at], data[at + 1], data[at + 2]) !== 0) coloured++;
  return coloured <= 0.01 * cols ? 'border' : 'ink';
}

/** From the core rows outwards, the last row of the pane in the direction of step. */
function paneEdge(pixels: Pixels, x0: number, x1: number, from: number, step: -1 | 1, ground: number): number {
  const end = step < 0 ? 0 : pixels.height - 1;
  let lastInk = from;
  let empty = 0;
  for (let r = from; step < 0 ? r >= 0 : r < pixels.height; r += step) {
    const kind = rowKind(pixels, r, x0, x1, ground);
    if (kind === 'border') return r - step;
    if (kind === 'ink') {
      lastInk = r;
      empty = 0;
    } else if (++empty >= EMPTY_BAND) {
      return lastInk + step * PAD;
    }
  }
  return end;
}

/**
 * The rows of the pane around `core` (rows known to lie in it): from there
 * outwards through ink, stopping at a pane's border or at the first band of
 * empty ground beyond the ink.
 */
export function paneRows(pixels: Pixels, x0: number, x1: number, core: [number, number]): { y0: number; y1: number } {
  const ground = groundLuma(pixels);
  const a = Math.max(0, Math.min(pixels.height - 1, Math.round(core[0])));
  const b = Math.max(0, Math.min(pixels.height - 1, Math.round(core[1])));
  const lo = Math.max(0, Math.floor(x0));
  const hi = Math.min(pixels.width, Math.ceil(x1));
  return { y0: paneEdge(pixels, lo, hi, a, -1, ground), y1: paneEdge(pixels, lo, hi, b, 1, ground) + 1 };
}

/** Colour this close to the right edge is the last-price tag on the axis, not a candle. */
const EDGE_COLUMNS = 8;
/** Rows of colour one above the other that make a candle's column; a price line across is one or two rows thick. */
const CANDLE_RUN = 3;

/**
 * The column just right of the newest candle: where the price axis begins.
 * A candle's column holds colour several rows tall; a dotted or solid price
 * line across the chart is a row or two thick, and rows whose colour reaches
 * the image's right edge carry the last-price tag. Null when no candle colour
 * is found in the right half.
 */
export function candlesEnd(pixels: Pixels): number | null {
  const { data, width, height } = pixels;
  const from = Math.floor(width / 2);
  const cols = width - from;
  const run = new Uint32Array(cols);
  const longest = new Uint32Array(cols);
  const row = new Uint8Array(cols);
  for (let r = 0; r < height; r++) {
    let atEdge = false;
    for (let c = 0, at = (r * width + from) * 4; c < cols; c++, at += 4) {
      row[c] = classifyCandlePixel(data[at], data[at + 1], data[at + 2]) !== 0 ? 1 : 0;
      if (row[c] && c >= cols - EDGE_COLUMNS) atEdge = true;
    }
    for (let c = 0; c < cols; c++) {
      run[c] = row[c] && !atEdge ? run[c] + 1 : 0;
      if (run[c] > longest[c]) longest[c] = run[c];
    }
  }
  for (let c = cols - 1; c >= 0; c--) if (longest[c] >= CANDLE_RUN) return from + c + 1;
  return null;
}

/** Columns of ground left between the newest candle and the search's right edge. */
const RIGHT_GAP = 3;

/**
 * Where candles are looked for: left of the price axis (the calibrated plot's
 * right edge, else just past the newest candle), and between the pane's top
 * and bottom as the pixels show them around the labelled rows.
 */
export function candleSearchArea(pixels: Pixels, calibration: PriceCalibration | null): Area {
  const { width, height } = pixels;
  let x1 = calibration?.plot?.x1;
  if (x1 === undefined) {
    const end = candlesEnd(pixels);
    x1 = end === null ? 0.9 * width : Math.min(width, end + RIGHT_GAP);
  }
  x1 = Math.min(width, x1);
  const core: [number, number] = calibration
    ? [Math.min(calibration.y1, calibration.y2), Math.max(calibration.y1, calibration.y2)]
    : [CORE[0] * height, CORE[1] * height];
  return { x0: 0, x1, ...paneRows(pixels, 0, x1, core) };
}
