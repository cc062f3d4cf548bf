// Where a screenshot's candle pane lies, read from its pixels. The printed
// prices say roughly where the plot is, but a chart program draws more around
// it: a legend of coloured swatches above the candles, the newest candles
// against the price axis or beyond the outermost label, a separate indicator
// pane underneath, a time axis. The pane is the block of ink around the
// labelled rows, up to a solid separator line or a wide enough band of empty
// ground, and never past the image.
import type { PriceCalibration } from './calibration';
import * as colour from './chartPixels';
import type { Area, Pixels } from './chartPixels';

// Held in this module's own constants: the loops below run once per pixel,
// and an imported binding is looked up anew on every use.
const { classifyCandlePixel, luma, packed, pixelCodeOf, reused, TINT_ONLY } = colour;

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
/** A row with candle colour across this share of the searched columns is a line or a label's row, not a candle's. */
const LINE_SHARE = 0.25;
/** A label is a line of text on a box: no taller than this, and no wider than LABEL_SHAPE times its height. */
const LABEL_ROWS = 40;
const LABEL_SHAPE = 10;
/** Share of a box's width its colour fills on the rows around its text. */
const SOLID_ROW = 0.95;
/** Rows and columns by which a part of a label may stand off the rest. */
const LABEL_REACH = 2;
/** Share of a block's rows that cross glyphs (two or more breaks in its colour) for it to carry text. */
const TEXT_ROWS = 0.3;

function grown(a: Int32Array, size: number): Int32Array {
  const b = new Int32Array(size);
  b.set(a);
  return b;
}

/** A block of candle colour: its box (x1 and y1 exclusive), its tallest column of colour, and whether text is written on it. */
export interface ColourBlock extends Area {
  tallest: number;
  text: boolean;
}

/**
 * The blocks of candle colour in the image's right half, each one connected
 * patch: candles, and what else a chart program draws there in their
 * colours — the last-price tag on or next to the axis, the title boxes of
 * price lines ("TP", "SL") at the pane's edge, volume labels. Rows that
 * colour runs across (price lines) belong to no block, and neither do rows
 * whose colour reaches the image's right edge: the tag on the axis.
 * A block carries text when it is shaped like one line of text on a box and
 * many of its rows break its colour two or more times with glyphs; a candle's row breaks it at most once (a hollow body's
 * inside), a wick drawn through a hollow body twice on no row with three.
 */
export function colourBlocks(pixels: Pixels): ColourBlock[] {
  const { data, width, height } = pixels;
  const from = Math.floor(width / 2);
  const cols = width - from;
  const mask = reused('blocks', cols * height).fill(0);
  const runLen = new Uint32Array(cols);
  const lastRow = new Int32Array(cols).fill(-2);
  const rgb = packed(data);
  // Each row's runs of colour, four numbers a run (row, first column, end
  // column, the tallest column of colour ending on it); patches are joined
  // run to run, so only coloured pixels are walked twice.
  let runs: Int32Array = new Int32Array(4096);
  let nRuns = 0;
  let prevFrom = 0;
  let prevTo = 0;
  let parent: Int32Array = new Int32Array(1024);
  const find = (i: number): number => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]];
    return i;
  };
  let last = -1;
  let cls = 0;
  for (let r = 0; r < height; r++) {
    let n = 0;
    const rowFrom = nRuns;
    let open = -1;
    for (let c = 0, i = r * width + from; c < cols; c++, i++) {
      // Runs of one colour (the ground, a body) are classified once.
      if (rgb[i] !== last) {
        last = rgb[i];
        cls = pixelCodeOf(last, data, 4 * i);
        if (cls === TINT_ONLY) cls = 0;
      }
      if (cls === 0) {
        if (open >= 0) {
          runs[4 * nRuns + 2] = c;
          nRuns++;
          open = -1;
        }
        continue;
      }
      mask[r * cols + c] = 1;
      n++;
      if (open < 0) {
        if (4 * nRuns + 4 > runs.length) runs = grown(runs, runs.length * 2);
        open = c;
        runs[4 * nRuns] = r;
        runs[4 * nRuns + 1] = c;
      }
    }
    if (open >= 0) {
      runs[4 * nRuns + 2] = cols;
      nRuns++;
    }
    if (n > LINE_SHARE * cols) {
      mask.fill(0, r * cols, (r + 1) * cols);
      nRuns = rowFrom;
    }
    if (nRuns > parent.length) parent = grown(parent, Math.max(nRuns, parent.length * 2));
    // Upper and left neighbours joined: a run with the previous row's runs it shares a column with.
    let p = prevFrom;
    for (let k = rowFrom; k < nRuns; k++) {
      const a = runs[4 * k + 1];
      const b = runs[4 * k + 2];
      parent[k] = k;
      let tallest = 0;
      for (let c = a; c < b; c++) {
        runLen[c] = lastRow[c] === r - 1 ? runLen[c] + 1 : 1;
        lastRow[c] = r;
        if (runLen[c] > tallest) tallest = runLen[c];
      }
      runs[4 * k + 3] = tallest;
      while (p < prevTo && runs[4 * p + 2] <= a) p++;
      for (let q = p; q < prevTo && runs[4 * q + 1] < b; q++) {
        const x = find(q);
        const y = find(k);
        if (x !== y) parent[y] = x;
      }
    }
    prevFrom = rowFrom;
    prevTo = nRuns;
  }
  const boxes = new Map<number, ColourBlock>();
  for (let k = 0; k < nRuns; k++) {
    const root = find(k);
    const r = runs[4 * k];
    const a = runs[4 * k + 1];
    const e = runs[4 * k + 2];
    const tallest = runs[4 * k + 3];
    const b = boxes.get(root);
    if (!b) boxes.set(root, { x0: a, x1: e, y0: r, y1: r + 1, tallest, text: false });
    else {
      if (a < b.x0) b.x0 = a;
      if (e > b.x1) b.x1 = e;
      b.y1 = r + 1;
      if (tallest > b.tallest) b.tallest = tallest;
    }
  }
  const out: ColourBlock[] = [];
  for (const b of boxes.values()) {
    let glyphRows = 0;
    let most = 0;
    let solid = 0;
    for (let r = b.y0; r < b.y1; r++) {
      let breaks = 0;
      let filled = 0;
      for (let c = b.x0, k = r * cols + b.x0; c < b.x1; c++, k++) {
        if (mask[k]) filled++;
        if (c + 1 < b.x1 && mask[k] && !mask[k + 1]) breaks++;
      }
      if (breaks >= 2) glyphRows++;
      if (breaks > most) most = breaks;
      if (filled >= SOLID_ROW * (b.x1 - b.x0)) solid++;
    }
    // A box has rows of its colour from side to side above or below its text.
    const tall = b.y1 - b.y0;
    b.text = tall <= LABEL_ROWS && b.x1 - b.x0 <= LABEL_SHAPE * tall && solid > 0 && most >= 3 && glyphRows >= TEXT_ROWS * tall;
    out.push({ ...b, x0: b.x0 + from, x1: b.x1 + from });
  }
  // The colour inside a glyph's loop, or a label's half beyond a line drawn
  // through it, is the label's too.
  const labels = out.filter((b) => b.text);
  const near = (a: Area, b: Area) => a.x0 <= b.x1 + LABEL_REACH && b.x0 <= a.x1 + LABEL_REACH && a.y0 <= b.y1 + LABEL_REACH && b.y0 <= a.y1 + LABEL_REACH;
  for (const b of out) if (!b.text && labels.some((l) => near(l, b) && b.x0 >= l.x0 && b.x1 <= l.x1)) b.text = true;
  for (const l of labels) trimToBox(l, mask, cols, from);
  return out;
}

/**
 * Narrows a label to its box: the columns whose colour spans the rows most
 * of its columns span. A JPEG joins the newest candle to a tag drawn right
 * beside it; the candle's columns reach other rows than the box's.
 */
function trimToBox(l: ColourBlock, mask: Uint8Array, cols: number, from: number): void {
  const tops: number[] = [];
  const bottoms: number[] = [];
  for (let c = l.x0; c < l.x1; c++) {
    let top = -1;
    let bottom = -1;
    for (let r = l.y0; r < l.y1; r++) {
      if (!mask[r * cols + c - from]) continue;
      if (top < 0) top = r;
      bottom = r;
    }
    tops.push(top);
    bottoms.push(bottom);
  }
  const mid = (v: number[]) => [...v].sort((p, q) => p - q)[Math.floor(v.length / 2)];
  const top = mid(tops);
  const bottom = mid(bottoms);
  const boxed = (i: number) => Math.abs(tops[i] - top) <= 1 && Math.abs(bottoms[i] - bottom) <= 1;
  let a = 0;
  let b = tops.length - 1;
  while (a < b && !boxed(a)) a++;
  while (b > a && !boxed(b)) b--;
  l.x1 = l.x0 + b + 1;
  l.x0 += a;
  l.y0 = top;
  l.y1 = bottom + 1;
}

/**
 * Whether a block can be a candle: colour several rows tall, no text on it,
 * and clear of the image's right edge, where the tag on the axis is drawn.
 */
const candleShaped = (b: ColourBlock, width: number) => b.tallest >= CANDLE_RUN && !b.text && b.x1 <= width - EDGE_COLUMNS;

/**
 * The column just right of the newest candle: where the price axis begins.
 * Only candle-shaped blocks count: a price line across the chart is a row or
 * two thick, and a tag or a line's title box carries text. Null when no
 * candle colour is found in the right half.
 */
export function candlesEnd(pixels: Pixels, blocks: readonly ColourBlock[] = colourBlocks(pixels)): number | null {
  let end: number | null = null;
  for (const b of blocks) if (candleShaped(b, pixels.width) && (end === null || b.x1 > end)) end = b.x1;
  return end;
}

/** Where candles are looked for, and the boxes inside it with text on them in candle colours, which are not candles. */
export interface SearchArea extends Area {
  labels: Area[];
}

/** Columns of ground left between the newest candle and the search's right edge. */
const RIGHT_GAP = 3;

/**
 * Where candles are looked for: left of the price axis (the calibrated plot's
 * right edge, else just past the newest candle), and between the pane's top
 * and bottom as the pixels show them around the labelled rows; with the
 * labelled boxes in candle colours (tags, price lines' titles) to leave out.
 */
export function candleSearchArea(pixels: Pixels, calibration: PriceCalibration | null): SearchArea {
  const { width, height } = pixels;
  const blocks = colourBlocks(pixels);
  let x1 = calibration?.plot?.x1;
  if (x1 === undefined) {
    const end = candlesEnd(pixels, blocks);
    x1 = end === null ? 0.9 * width : Math.min(width, end + RIGHT_GAP);
  }
  x1 = Math.min(width, x1);
  const core: [number, number] = calibration
    ? [Math.min(calibration.y1, calibration.y2), Math.max(calibration.y1, calibration.y2)]
    : [CORE[0] * height, CORE[1] * height];
  const labels = blocks.filter((b) => b.text).map(({ x0, x1, y0, y1 }) => ({ x0, x1, y0, y1 }));
  return { x0: 0, x1, ...paneRows(pixels, 0, x1, core), labels };
}
