// Candlesticks found in a screenshot's pixels by their colours: bullish in the
// greens and teals, bearish in the reds. Every pixel of the search area is
// classified once into a byte array; the columns are then scanned for
// vertical runs of colour, and neighbouring columns make a candle.
import type { PriceCalibration } from './calibration';
import { candleSearchArea } from './chartFrame';
import * as colour from './chartPixels';
import type { Area, Pixels } from './chartPixels';
import { loadImagePixels } from './imagePixels';

// Held in this module's own constants: the loops below run once per pixel,
// and an imported binding is looked up anew on every use.
const { BEAR, BULL, classifyCandlePixel, isCandle, LINE, NOT_CANDLE, packed, pixelCodeOf, reused, RGB_MASK, TINT_ONLY, VOLUME } = colour;

export { classifyCandlePixel, type Area } from './chartPixels';

export interface ImageCandle {
  /** Column of the candle's centre. */
  x: number;
  top: number;
  bottom: number;
  bull: boolean;
}

const MIN_SIDE = 20;
const GRID_SHARE = 0.25;
const MIN_RUN = 2;
const SPLIT_FACTOR = 1.7;

interface Run {
  top: number;
  bottom: number;
  bull: number;
  bear: number;
}

/**
 * One pass over the search area: each pixel's class (TINT_ONLY for a pixel
 * not a candle's colour but tinted enough for a pale volume bar), the candle
 * pixels of each row, and, in the pane's lower two thirds where volume
 * stands, per row the columns whose tint ends there after BAR_ROWS rows or
 * more. Runs of one colour (the ground, a body) are classified once.
 */
class AreaScan {
  readonly kind: Uint8Array;
  readonly rowCandles: Uint32Array;
  readonly ends: Uint32Array;
  /** Each column's first and last row of candle colour (−1: none); volume taken out later leaves them as bounds. */
  readonly firstRow: Int32Array;
  readonly lastRow: Int32Array;
  /** The first row whose tint counts towards volume. */
  readonly volumeFrom: number;
  /** Candle pixels below the area's first row, and those of them with the very colour of the pixel above. */
  private candles = 0;
  private flat = 0;

  constructor(
    private readonly rgb: Uint32Array,
    private readonly width: number,
    private readonly x0: number,
    private readonly y0: number,
    readonly cols: number,
    readonly rows: number,
    data: Uint8ClampedArray,
  ) {
    // Every pixel's class is written below: the buffer kept from the last image serves.
    this.kind = reused('kind', cols * rows);
    this.rowCandles = new Uint32Array(rows);
    this.ends = new Uint32Array(rows);
    this.volumeFrom = Math.floor(rows / 3);
    this.firstRow = new Int32Array(cols).fill(-1);
    this.lastRow = new Int32Array(cols);
    const run = new Uint32Array(cols);
    // One row per call: a loop nested in this one would be compiled on its
    // own and thrown away at each of its exits.
    for (let r = 0; r < rows; r++) this.scanRow(r, data, run);
    for (let c = 0; c < cols; c++) if (run[c] >= BAR_ROWS) this.ends[rows - 1]++;
  }

  /** Classifies row r; `run` holds each column's tinted rows so far, from the volume's first row. */
  private scanRow(r: number, data: Uint8ClampedArray, run: Uint32Array): void {
    const { rgb, width, kind, firstRow, lastRow, ends, cols } = this;
    const counting = r >= this.volumeFrom;
    let last = -1;
    let code = 0;
    let inRow = 0;
    let candles = 0;
    let flat = 0;
    for (let c = 0, k = r * cols, i = (this.y0 + r) * width + this.x0; c < cols; c++, k++, i++) {
      const p = rgb[i];
      if (p !== last) {
        code = pixelCodeOf(p, data, 4 * i);
        last = p;
      }
      kind[k] = code;
      if (code === BULL || code === BEAR) {
        inRow++;
        if (firstRow[c] < 0) firstRow[c] = r;
        lastRow[c] = r;
        if (r > 0) {
          candles++;
          if (((p ^ rgb[i - width]) & RGB_MASK) === 0) flat++;
        }
      }
      if (!counting) continue;
      if (code !== NOT_CANDLE) run[c]++;
      else if (run[c] !== 0) {
        // Ground under ground leaves the count as it is, unwritten.
        if (run[c] >= BAR_ROWS) ends[r - 1]++;
        run[c] = 0;
      }
    }
    this.rowCandles[r] = inRow;
    this.candles += candles;
    this.flat += flat;
  }

  /** Whether the pixel is coloured enough for a volume bar, in the rows where volume may stand. */
  tinted(r: number, c: number): boolean {
    return r >= this.volumeFrom && r < this.rows && this.kind[r * this.cols + c] !== NOT_CANDLE;
  }

  /** Marks a pixel as neither candle nor ground (a volume bar's, a label's), taking it out of the candle counts. */
  setAside(r: number, c: number, as = VOLUME): void {
    const k = r * this.cols + c;
    if (isCandle(this.kind[k])) {
      this.rowCandles[r]--;
      if (r > 0) {
        this.candles--;
        const i = (this.y0 + r) * this.width + this.x0 + c;
        if (((this.rgb[i] ^ this.rgb[i - this.width]) & RGB_MASK) === 0) this.flat--;
      }
    }
    this.kind[k] = as;
  }

  /**
   * Whether the image was saved without loss: then a candle pixel nearly
   * always has the very colour of the one above it (bodies are flat). A JPEG
   * leaves few pixels of any colour untouched, even if one flat body here and
   * there survives whole.
   */
  lossless(): boolean {
    return this.candles > 0 && this.flat >= LOSSLESS_SHARE * this.candles;
  }
}

function classifyArea(pixels: Pixels, x0: number, y0: number, cols: number, rows: number): AreaScan {
  return new AreaScan(packed(pixels.data), pixels.width, x0, y0, cols, rows, pixels.data);
}

/** Rows of one colour in a column that a line drawn across the chart leaves there; a steep stretch of it, a few more. */
const LINE_ROWS = 6;
/** Columns a line may pass hidden (behind a body of its own colour, a gap in a dashed line). */
const LINE_BRIDGE = 6;
/** How far a line's pixels may stray from its first colour (JPEG), per channel. */
const LINE_COLOUR = 48;

/**
 * The candles' own colours, bullish and bearish: the commonest exact colour
 * of each class (bodies are flat), indexed by class.
 */
function bodyColours(scan: AreaScan, pixels: Pixels, x0: number, y0: number): Array<[number, number, number] | undefined> {
  const { kind, cols, rows } = scan;
  const rgb = packed(pixels.data);
  const counts = [new Map<number, number>(), new Map<number, number>(), new Map<number, number>()];
  // Every fourth row, walked as one loop: a nested one would be compiled on its own and thrown away at each of its exits.
  for (let r = 0, c = 0; r < rows; c + 1 < cols ? c++ : ((c = 0), (r += 4))) {
    const cls = kind[r * cols + c];
    if (!isCandle(cls)) continue;
    const p = rgb[(y0 + r) * pixels.width + x0 + c] & RGB_MASK;
    counts[cls].set(p, (counts[cls].get(p) ?? 0) + 1);
  }
  return counts.map((m) => {
    let best = -1;
    let n = 0;
    for (const [p, k] of m) if (k > n) [best, n] = [p, k];
    if (best < 0) return undefined;
    const b = new Uint8Array(new Uint32Array([best]).buffer);
    return [b[0], b[1], b[2]] as [number, number, number];
  });
}

/**
 * Lines drawn over the candles in candle colours — a moving average in a
 * pink that passes for bearish, a price line, a band's edge — are not
 * candles. Each column's short runs of one colour are chained left to right
 * where they touch the previous column's run, or the line reappears within a
 * few columns after passing behind a body; a chain of one flat colour
 * reaching further than any candle's body is wide, in a colour other than
 * the candles' own, is a line, and its pixels become ground. Where a line crosses a wick or a body of its own colour the
 * column's run is long: those pixels stay the candle's, so a line caps a
 * candle only where the candle's own colour goes on.
 */
function clearLines(scan: AreaScan, pixels: Pixels, x0: number, y0: number): void {
  const { kind, cols, firstRow, lastRow } = scan;
  const { data, width } = pixels;
  const minSpan = Math.max(16, Math.round(0.02 * cols));
  const own = bodyColours(scan, pixels, x0, y0);
  interface Chain {
    first: number;
    last: number;
    top: number;
    bottom: number;
    red: number;
    green: number;
    blue: number;
    runs: number[];
  }
  let open: Chain[] = [];
  const done = (ch: Chain) => {
    if (ch.last - ch.first + 1 < minSpan) return;
    // Wicks, outlines and bodies are drawn in the candles' own colours; a line in them is left to the grid rows.
    const body = own[kind[ch.runs[1] * cols + ch.runs[0]]];
    if (body && Math.abs(body[0] - ch.red) <= LINE_COLOUR && Math.abs(body[1] - ch.green) <= LINE_COLOUR && Math.abs(body[2] - ch.blue) <= LINE_COLOUR) return;
    for (let i = 0; i < ch.runs.length; i += 3) for (let r = ch.runs[i + 1]; r <= ch.runs[i + 2]; r++) scan.setAside(r, ch.runs[i], LINE);
  };
  for (let c = 0; c < cols; c++) {
    const alive: Chain[] = [];
    // Chains left behind are finished before their pixels' classes change.
    for (const ch of open) (c - ch.last > LINE_BRIDGE + 1 ? done(ch) : alive.push(ch));
    open = alive;
    if (firstRow[c] < 0) continue;
    for (let r = firstRow[c]; r <= lastRow[c]; r++) {
      const cls = kind[r * cols + c];
      if (!isCandle(cls)) continue;
      const top = r;
      while (r + 1 <= lastRow[c] && kind[(r + 1) * cols + c] === cls) r++;
      if (r - top + 1 > LINE_ROWS) continue;
      const at = ((y0 + (top + r) / 2) | 0) * width * 4 + (x0 + c) * 4;
      const red = data[at];
      const green = data[at + 1];
      const blue = data[at + 2];
      let best: Chain | null = null;
      for (let k = 0; k < open.length; k++) {
        const ch = open[k];
        if (ch.last === c) continue;
        const reach = 1 + (c - ch.last - 1) * 2;
        if (top > ch.bottom + reach || r < ch.top - reach) continue;
        if (Math.abs(ch.red - red) > LINE_COLOUR || Math.abs(ch.green - green) > LINE_COLOUR || Math.abs(ch.blue - blue) > LINE_COLOUR) continue;
        if (!best || ch.last > best.last) best = ch;
      }
      if (!best) {
        best = { first: c, last: c, top, bottom: r, red, green, blue, runs: [] };
        open.push(best);
      }
      best.last = c;
      best.top = top;
      best.bottom = r;
      best.runs.push(c, top, r);
    }
  }
  for (const ch of open) done(ch);
}

/** The widest hollow body looked for, in columns. */
const MAX_BODY = 64;
/** Brightness difference from the ground that a JPEG-paled outline keeps. */
const OUTLINE_INK = 40;
/** Share of an outline's inside that may be coloured (a wick drawn through it) for it still to be hollow. */
const HOLLOW_INSIDE = 0.5;

/**
 * The insides of hollow candles: bodies drawn as an outline, whose inner
 * columns carry colour only on the two rows that close the outline (and
 * maybe a wick through it). Left alone, each of the outline's columns would
 * be a candle of its own, one column wide, and the usual width that splits
 * wide runs would shrink to one. An outline is a row of colour whose two end
 * columns run down unbroken to another row of colour across the same
 * columns, with ground inside; a solid body or a labelled box is coloured
 * inside. JPEG pales a one-pixel outline, so tinted pixels count for its
 * lines as long as most of them keep the candle's colour.
 */
function hollowInsides(scan: AreaScan, gridRow: Uint8Array, pixels: Pixels, x0: number, y0: number, groundLuma: number): Uint8Array | null {
  return new Outlines(scan, gridRow, pixels, x0, y0, groundLuma).search();
}

/**
 * The outline search's state, its tests as methods rather than closures made
 * anew on every call: the search runs over every pixel of the area and is
 * compiled once, not per image.
 */
class Outlines {
  private readonly kind: Uint8Array;
  private readonly cols: number;
  private readonly rows: number;
  private readonly data: Uint8ClampedArray;
  private readonly width: number;
  hole: Uint8Array | null = null;

  constructor(
    private readonly scan: AreaScan,
    private readonly gridRow: Uint8Array,
    pixels: Pixels,
    private readonly x0: number,
    private readonly y0: number,
    private readonly groundLuma: number,
  ) {
    this.kind = scan.kind;
    this.cols = scan.cols;
    this.rows = scan.rows;
    this.data = pixels.data;
    this.width = pixels.width;
  }

  /**
   * Whether a pixel may be part of an outline. A line drawn across the chart
   * may lie on an outline's row and hide it; JPEG may leave a thin outline no
   * colour at all, only its brightness. A volume bar is no outline.
   */
  on(r: number, c: number): boolean {
    const k = this.kind[r * this.cols + c];
    if (k === VOLUME) return false;
    if (this.gridRow[r] === 1 || k !== NOT_CANDLE) return true;
    const at = ((this.y0 + r) * this.width + this.x0 + c) * 4;
    const d = this.data;
    return Math.abs(0.299 * d[at] + 0.587 * d[at + 1] + 0.114 * d[at + 2] - this.groundLuma) >= OUTLINE_INK;
  }

  strong(r: number, c: number): number {
    const k = this.kind[r * this.cols + c];
    return k === BULL || k === BEAR ? 2 : k === TINT_ONLY ? 1 : 0;
  }

  search(): Uint8Array | null {
    // One row per call: a loop nested in this one would be compiled on its
    // own and thrown away at each of its exits.
    for (let r = 0; r < this.rows; r++) if (!this.gridRow[r]) this.searchRow(r);
    return this.hole;
  }

  private searchRow(r: number): void {
    const { kind, cols } = this;
    for (let a = 0, k = r * cols; a < cols; a++, k++) {
      if (kind[k] === NOT_CANDLE || kind[k] === VOLUME) continue;
      let start = a;
      while (start > 0 && this.on(r, start - 1)) start--;
      let b = a;
      while (b + 1 < cols && this.on(r, b + 1)) b++;
      k += b - a;
      a = b;
      const w = b - start + 1;
      if (w < 3 || w > MAX_BODY) continue;
      this.close(r, start, b, 1);
      this.close(r, start, b, -1);
    }
  }

  /** From the row closing one side of a body at columns a..b, the row closing its other side, in the direction of step. */
  private close(r: number, a: number, b: number, step: 1 | -1): void {
    const { kind, cols, rows, gridRow } = this;
    const { firstRow, lastRow } = this.scan;
    const inRows = (y: number) => y >= 0 && y < rows;
    // A rounded corner leaves the side's column off the row that closes it.
    if (inRows(r + step)) {
      if (a > 0 && !this.on(r + step, a) && this.on(r + step, a - 1)) a--;
      if (b + 1 < cols && !this.on(r + step, b) && this.on(r + step, b + 1)) b++;
    }
    for (let r2 = r + step; inRows(r2) && this.on(r2, a) && this.on(r2, b); r2 += step) {
      let across = true;
      let coloured = 0;
      for (let c = a; c <= b && across; c++) {
        across = this.on(r2, c);
        coloured += this.strong(r2, c);
      }
      // A row of ink alone is the outline's smoothed inner edge, not the other side.
      if (!across || (coloured < b - a + 1 && !gridRow[r2])) continue;
      if (r2 === r + step) return;
      const [lo, hi] = step > 0 ? [r + 1, r2] : [r2 + 1, r];
      // The outline keeps the candle's colour, or at least a tint of it (JPEG pales a thin line), along half its length; inside lies ground.
      let outline = 0;
      for (let c = a; c <= b; c++) outline += this.strong(lo - 1, c) + this.strong(hi, c);
      for (let y = lo; y < hi; y++) outline += this.strong(y, a) + this.strong(y, b);
      let inside = 0;
      for (let y = lo; y < hi; y++) for (let c = a + 1; c < b; c++) if (kind[y * cols + c] !== NOT_CANDLE) inside++;
      if (outline >= 2 * (b - a + 1) + 2 * (hi - lo) && inside <= HOLLOW_INSIDE * (hi - lo) * (b - a - 1)) {
        const hole = (this.hole ??= reused('hole', cols * rows).fill(0));
        for (let y = lo; y < hi; y++) hole.fill(1, y * cols + a + 1, y * cols + b);
        // The inner columns' runs are walked across the whole outline.
        for (let c = a + 1; c < b; c++) {
          firstRow[c] = firstRow[c] < 0 ? lo : Math.min(firstRow[c], lo);
          lastRow[c] = Math.max(lastRow[c], hi - 1);
        }
      }
      return;
    }
  }
}

/**
 * Each column's run of candle colour with the most pixels (the first on a
 * tie), when it has MIN_RUN or more; only the rows between the column's first
 * and last candle pixel are walked. A grid row neither extends nor breaks a
 * run: a candle crossed by a price line stays one candle. More than
 * `allowedGap` uncoloured rows end a run. The inside of a hollow body
 * carries its column's run across without adding to its colour.
 */
function columnRuns(scan: AreaScan, gridRow: Uint8Array, allowedGap: number, hole: Uint8Array | null): Array<Run | null> {
  const best: Array<Run | null> = new Array(scan.cols).fill(null);
  // One column per call: a loop nested in this one would be compiled on its
  // own and thrown away at each of its exits.
  for (let c = 0; c < scan.cols; c++) if (scan.firstRow[c] >= 0) best[c] = columnRun(scan, gridRow, allowedGap, hole, c);
  return best;
}

function columnRun(scan: AreaScan, gridRow: Uint8Array, allowedGap: number, hole: Uint8Array | null, c: number): Run | null {
  const { kind, cols, firstRow, lastRow } = scan;
  let keep: Run | null = null;
  let size = 0;
  let top = -1;
  let bottom = 0;
  let bull = 0;
  let bear = 0;
  let n = 0;
  let gap = 0;
  for (let r = firstRow[c], k = r * cols + c; r <= lastRow[c]; r++, k += cols) {
    if (gridRow[r] || kind[k] === LINE) continue;
    const cls = kind[k];
    const filled = hole !== null && hole[k] === 1;
    if (cls !== BULL && cls !== BEAR && !filled) {
      if (top >= 0 && ++gap > allowedGap) {
        if (!keep || n > size) {
          keep = { top, bottom, bull, bear };
          size = n;
        }
        top = -1;
      }
      continue;
    }
    if (top < 0) {
      top = r;
      bull = 0;
      bear = 0;
      n = 0;
    }
    bottom = r;
    n++;
    if (cls === BULL) bull++;
    else if (cls === BEAR) bear++;
    gap = 0;
  }
  if (top >= 0 && (!keep || n > size)) {
    keep = { top, bottom, bull, bear };
    size = n;
  }
  return keep && size >= MIN_RUN ? keep : null;
}

const SPECK_ROWS = 4;
/** Columns past the area's right edge looked at, so a candle the edge cuts through is read whole. */
const EDGE_REACH = 16;

/** Columns and rows around a labelled box whose colour is the box's fringe (JPEG), not a candle's. */
const LABEL_FRINGE = 1;

/**
 * The candles in the area. `area.labels`, when given, are boxes with text on
 * them drawn in candle colours (a last-price tag, a price line's title): their
 * pixels are neither candle nor ground.
 */
export function detectImageCandles(pixels: Pixels, area: Area & { labels?: readonly Area[] }): ImageCandle[] {
  const x0 = Math.max(0, Math.floor(area.x0));
  const x1 = Math.min(pixels.width, Math.ceil(area.x1));
  const y0 = Math.max(0, Math.floor(area.y0));
  const y1 = Math.min(pixels.height, Math.ceil(area.y1));
  const inside = x1 - x0;
  const rows = y1 - y0;
  if (inside < MIN_SIDE || rows < MIN_SIDE) return [];
  const cols = Math.min(pixels.width, x1 + EDGE_REACH) - x0;

  const scan = classifyArea(pixels, x0, y0, cols, rows);
  const { kind, rowCandles } = scan;
  for (const box of area.labels ?? []) {
    const c0 = Math.max(0, box.x0 - LABEL_FRINGE - x0);
    const c1 = Math.min(cols, box.x1 + LABEL_FRINGE - x0);
    for (let r = Math.max(0, box.y0 - LABEL_FRINGE - y0); r < Math.min(rows, box.y1 + LABEL_FRINGE - y0); r++)
      for (let c = c0; c < c1; c++) scan.setAside(r, c);
  }
  clearLines(scan, pixels, x0, y0);
  // The ground is sampled before volume is marked: it tells a bar's edge
  // blurred towards the ground from a candle drawn over the bar.
  const ground = groundColour(pixels, x0, y0, cols, rows);
  markVolume(scan, pixels, x0, y0, ground[0]);
  const gridRow = new Uint8Array(rows);
  // Price lines, labels and rules run across the chart; candles never fill a
  // quarter of a row.
  for (let r = 0; r < rows; r++) if (rowCandles[r] > GRID_SHARE * cols) gridRow[r] = 1;

  const best = columnRuns(scan, gridRow, Math.max(2, Math.round(rows * 0.004)), hollowInsides(scan, gridRow, pixels, x0, y0, ground[0]));

  const groups: Array<[number, number]> = [];
  for (let c = 0; c < cols; c++) {
    if (!best[c]) continue;
    const start = c;
    while (c + 1 < cols && best[c + 1]) c++;
    // A candle that starts inside the area is read whole, past its edge if
    // need be; colour that runs on beyond that reach is the price axis (the
    // last-price tag drawn there), and colour that starts past the edge is not
    // the plot's.
    if (start < inside && c + 1 < cols) groups.push([start, c + 1]);
  }
  if (groups.length === 0) return [];
  const widths = groups.map(([a, b]) => b - a).sort((p, q) => p - q);
  const candleWidth = Math.max(1, widths[Math.floor(widths.length / 2)]);

  const wicks = new WickTracer(pixels, { x0, y0, cols, rows }, kind, gridRow, scan.lossless(), ground);
  const out: ImageCandle[] = [];
  for (const [g, [start, end]] of groups.entries()) {
    const w = end - start;
    // A speck a third of a candle wide and a few rows high, right beside a
    // candle, is JPEG's echo of that candle's colour.
    const beside = (groups[g - 1]?.[1] ?? -Infinity) >= start - 2 || (groups[g + 1]?.[0] ?? Infinity) <= end + 2;
    if (beside && w <= candleWidth / 3 && best.slice(start, end).every((run) => run!.bottom - run!.top < SPECK_ROWS)) continue;
    const parts = w > SPLIT_FACTOR * candleWidth ? Math.round(w / candleWidth) : 1;
    for (let p = 0; p < parts; p++) {
      const a = start + Math.floor((p * w) / parts);
      const b = start + Math.floor(((p + 1) * w) / parts);
      let top = Infinity;
      let bottom = -Infinity;
      let bull = 0;
      let bear = 0;
      for (let c = a; c < b; c++) {
        const run = best[c]!;
        top = Math.min(top, run.top);
        bottom = Math.max(bottom, run.bottom);
        bull += run.bull;
        bear += run.bear;
      }
      const reach = wicks.trace(a, b, best, bull >= bear ? BULL : BEAR);
      top = Math.min(top, reach.top);
      bottom = Math.max(bottom, reach.bottom);
      const candle = { x: x0 + (a + b - 1) / 2, top: y0 + top, bottom: y0 + bottom, bull: bull >= bear };
      // Touching the area's edge means the candle runs on beyond it.
      if (candle.top <= y0 + 2 || candle.bottom >= y1 - 3) continue;
      out.push(candle);
    }
  }
  return withGreyDojis(out, pixels, { x0, x1, y0, y1 }, candleWidth, wicks.groundLuma());
}

/** Brightness difference from the ground that a grey candle's pixels keep. */
const DOJI_INK = 40;
/** Rows of a doji's body: it opened and closed at one price. */
const DOJI_BODY_ROWS = 3;

/**
 * Candles that opened and closed at one price, which many charts draw in
 * grey: a thin vertical line crossed by a short bar. Only looked for where a
 * coloured candle is missing from the regular spacing between two others (or
 * right after the newest), and only as high as those neighbours reach, so a
 * chart drawn all in grey still has no candles and grey text is not read.
 */
function withGreyDojis(candles: ImageCandle[], pixels: Pixels, area: Area, candleWidth: number, ground: number): ImageCandle[] {
  if (candles.length < 3) return candles;
  const gaps = candles.slice(1).map((k, i) => k.x - candles[i].x).sort((p, q) => p - q);
  const spacing = gaps[Math.floor(gaps.length / 2)];
  const { data, width } = pixels;
  const ink = (x: number, y: number) => {
    if (x < area.x0 || x >= area.x1 || y < area.y0 || y >= area.y1) return false;
    const at = (y * width + x) * 4;
    const r = data[at];
    const g = data[at + 1];
    const b = data[at + 2];
    return classifyCandlePixel(r, g, b) === NOT_CANDLE && Math.abs(0.299 * r + 0.587 * g + 0.114 * b - ground) >= DOJI_INK;
  };
  const half = Math.max(1, Math.floor((0.6 * candleWidth) / 2));
  const dojiAt = (x: number, before: ImageCandle, after: ImageCandle | null): ImageCandle | null => {
    const near = after ? [before, after] : [before];
    const reach = Math.max(...near.map((k) => k.bottom - k.top));
    const lo = Math.max(area.y0, Math.min(...near.map((k) => k.top)) - reach);
    const hi = Math.min(area.y1 - 1, Math.max(...near.map((k) => k.bottom)) + reach);
    for (const c of [Math.round(x), Math.round(x) - 1, Math.round(x) + 1]) {
      for (let y = lo; y <= hi; y++) {
        if (!ink(c, y)) continue;
        let end = y;
        while (end + 1 <= hi && ink(c, end + 1)) end++;
        let body = 0;
        let beside = 0;
        for (let r = y; r <= end; r++) {
          let across = true;
          for (let k = 1; k <= half; k++) across &&= ink(c - k, r) && ink(c + k, r);
          if (across) body++;
          else if (ink(c - 2, r) || ink(c + 2, r)) beside++;
        }
        // A line with a short bar across it and nothing else beside it: not a glyph, not a grid line.
        if (end - y >= 2 && body >= 1 && body <= DOJI_BODY_ROWS && beside === 0) return { x: c, top: y, bottom: end, bull: true };
        y = end;
      }
    }
    return null;
  };
  const out: ImageCandle[] = [];
  for (let i = 0; i < candles.length; i++) {
    out.push(candles[i]);
    const next = candles[i + 1];
    const gap = next ? next.x - candles[i].x : spacing;
    const x = candles[i].x + (next ? gap / 2 : spacing);
    const missing = next ? gap > 1.6 * spacing && gap < 2.4 * spacing : x + spacing / 2 < area.x1;
    const doji = missing ? dojiAt(x, candles[i], next ?? null) : null;
    if (doji) out.push(doji);
  }
  return out;
}

/** Share of the columns whose colour ends on one row that makes that row the volume's baseline. */
const BASELINE_SHARE = 0.15;
const BASELINE_MIN = 5;
/** A volume bar is at least this tall where it stands on its baseline. */
const BAR_ROWS = 3;
/** How far a bar's own colour may drift (JPEG) before the pixel is something drawn over it. */
const BAR_COLOUR = 48;
/** Brightness difference from a bar that makes a candle-coloured pixel in it a candle drawn over the bar. */
const SHOW_THROUGH = 32;

/**
 * Volume bars drawn in the candles' pane along its bottom, often in the
 * candles' colours or paler: they all stand on one row, which no set of
 * candles does, and each is one flat colour up to its top. Those pixels are
 * marked as volume (neither candle nor ground: a wick is not followed into
 * them); a candle reaching down into the band above a bar, in its own
 * colour, stays. A candle drawn over a half-transparent bar shows through
 * it, darker or brighter than the bar, and keeps its pixels; one hidden in
 * an opaque bar of its colour ends, as far as can be seen, at the bar's top.
 * Bars reaching into the pane's top third are not volume: the scan marks
 * tint only below it.
 */
function markVolume(scan: AreaScan, pixels: Pixels, x0: number, y0: number, groundLuma: number): void {
  const { kind, ends, cols, rows } = scan;
  const { data, width } = pixels;
  const at = (r: number, c: number) => ((y0 + r) * width + x0 + c) * 4;
  const tinted = (r: number, c: number) => scan.tinted(r, c);
  let baseline = -1;
  let most = 0;
  for (let r = Math.floor(rows / 2); r < rows; r++) if (ends[r] > most) [baseline, most] = [r, ends[r]];
  if (most < Math.max(BASELINE_MIN, BASELINE_SHARE * cols)) return;
  type RGB = [number, number, number];
  const rgbAt = (r: number, c: number): RGB => {
    const i = at(r, c);
    return [data[i], data[i + 1], data[i + 2]];
  };
  const near = (i: number, red: number, green: number, blue: number) =>
    Math.abs(data[i] - red) <= BAR_COLOUR && Math.abs(data[i + 1] - green) <= BAR_COLOUR && Math.abs(data[i + 2] - blue) <= BAR_COLOUR;
  const luma = (i: number) => 0.299 * data[i] + 0.587 * data[i + 1] + 0.114 * data[i + 2];
  const lumaOf = (bar: RGB) => 0.299 * bar[0] + 0.587 * bar[1] + 0.114 * bar[2];
  /**
   * A candle drawn over a half-transparent bar: candle-coloured and far from
   * the bar in brightness. JPEG moves a bar's colour towards its neighbour's
   * at the edges, but hardly its brightness.
   */
  const showsThrough = (r: number, c: number, barLuma: number) => isCandle(kind[r * cols + c]) && Math.abs(luma(at(r, c)) - barLuma) >= SHOW_THROUGH;
  /**
   * The highest row of column c in its bar's colour, up from the baseline
   * through the bar and any candle drawn over it, and whether ground lies
   * just above it (JPEG blurs the row between): a pixel moved well from the
   * bar's brightness towards the ground's. JPEG greys a pale bar's pixel
   * here and there, near the bar's brightness; a candle drawn over a pale
   * bar lies beyond it, away from the ground.
   */
  const topOf = (c: number, colour: RGB): { top: number; clean: boolean } => {
    const barLuma = lumaOf(colour);
    // Read once: the bar arrays differ in their engine-level shape, and the loop below runs per pixel.
    const red = colour[0];
    const green = colour[1];
    const blue = colour[2];
    let top = baseline - 2;
    for (let r = top - 1; tinted(r, c); r--) {
      if (near(at(r, c), red, green, blue)) top = r;
      else if (!showsThrough(r, c, barLuma)) break;
    }
    const towards = groundLuma - barLuma;
    const ground = (row: number) => {
      if (row < 0) return false;
      const shift = luma(at(row, c)) - barLuma;
      return Math.abs(shift) >= SHOW_THROUGH && shift * towards > 0;
    };
    return { top, clean: ground(top - 1) || ground(top - 2) };
  };
  // Found by the columns that end on it exactly; JPEG smears some bars' last
  // row, so a bar is any column coloured just above it.
  const onBaseline = (c: number) => tinted(baseline - 1, c) && tinted(baseline - 2, c) && tinted(baseline - 3, c);
  for (let c = 0; c < cols; c++) {
    if (!onBaseline(c)) continue;
    const start = c;
    while (c + 1 < cols && onBaseline(c + 1)) c++;
    // Each column is followed in its own colour (JPEG shifts a bar's edge
    // columns), unless that is not the bar's: a wick reaching down to the
    // baseline gives its column the candle's colour there.
    const owns: RGB[] = [];
    for (let k = start; k <= c; k++) owns.push(rgbAt(baseline - 2, k));
    const bar = [0, 1, 2].map((ch) => owns.map((v) => v[ch]).sort((p, q) => p - q)[Math.floor(owns.length / 2)]) as RGB;
    const colours = owns.map((v) => (v.every((x, ch) => Math.abs(x - bar[ch]) <= BAR_COLOUR) ? v : bar));
    const ends: Array<{ top: number; clean: boolean }> = [];
    for (let k = start; k <= c; k++) ends.push(topOf(k, colours[k - start]));
    // The bar's top is the lowest of its columns' that end on ground: a
    // candle of the bar's colour standing on it takes the columns under its
    // body and wick up with it, while a column beside the body still ends on
    // the bar's flat top; a column that JPEG shifted in colour, ending lower
    // with colour still above it, does not count. With no column ending on
    // ground, the bar's top is where most of its columns end.
    const clean = ends.filter((e) => e.clean).map((e) => e.top);
    const tops = ends.map((e) => e.top).sort((p, q) => p - q);
    const top = clean.length > 0 ? Math.max(...clean) : tops[Math.floor(tops.length / 2)];
    if (baseline - top + 1 < BAR_ROWS) continue;
    for (let k = start; k <= c; k++) {
      const barLuma = lumaOf(colours[k - start]);
      // A candle drawn over the bar keeps its pixels.
      for (let r = top; r <= baseline; r++) if (!showsThrough(r, k, barLuma)) scan.setAside(r, k);
    }
    // JPEG bleeds a bar's colour into the narrow gaps beside it, and greys
    // the bar's edge columns where it stands on the baseline.
    for (const k of [start - 2, start - 1, c + 1, c + 2]) {
      if (k < 0 || k >= cols) continue;
      for (let r = top; r <= baseline; r++) if (kind[r * cols + k] !== NOT_CANDLE) scan.setAside(r, k);
    }
  }
}

type YCC = [number, number, number];
const ycc = (r: number, g: number, b: number): YCC => [
  0.299 * r + 0.587 * g + 0.114 * b,
  -0.1687 * r - 0.3313 * g + 0.5 * b,
  0.5 * r - 0.4187 * g - 0.0813 * b,
];

/**
 * Share of the body's brightness contrast with the ground a wick pixel keeps.
 * Grid lines are drawn faint (a quarter of a candle's contrast at most), wicks
 * at full strength; JPEG's blur at a wick's end falls off within a pixel.
 */
const WICK_LUMA = 0.4;
/** A body this close to the ground in brightness is told from it by hue alone. */
const MIN_LUMA_CONTRAST = 24;
/** Share of the body's hue a pixel keeps when brightness cannot tell. */
const WICK_CHROMA = 0.4;
/** A hue shift smaller than this share of the body's hue is noise, not another colour. */
const HUE_NOISE = 0.25;
/** Share of the body's hue (against the ground) a wick pixel keeps at the least in a lossless image. */
const LOSSLESS_HUE = 0.08;
/** Share of the candle pixels the colour of the pixel above that shows the image was saved without loss. */
const LOSSLESS_SHARE = 0.7;
/** How far a coloured pixel's hue may turn from the body's (cosine). */
const WICK_HUE = 0.5;
/** A wick is continuous: one row may be hidden by a line drawn across it, no more. */
const WICK_GAP = 1;
/** A column that looks like a wick over this share of the plot's height is a grid line. */
const VERTICAL_LINE_SHARE = 0.4;
const VERTICAL_LINE_SAMPLES = 60;
/** Share of the body's hue that marks a pixel beside a candle as the candle's own bleed. */
const BLEED = 0.25;
/** Columns beside the candle read as its local ground. */
const SIDE = 2;

/** The chart's background: the per-channel median of a sample of the area. */
function groundColour(pixels: Pixels, x0: number, y0: number, cols: number, rows: number): YCC {
  const { data, width } = pixels;
  const reds = new Uint32Array(256);
  const greens = new Uint32Array(256);
  const blues = new Uint32Array(256);
  let n = 0;
  for (let r = 0; r < rows; r += 3) {
    for (let c = 0, at = ((y0 + r) * width + x0) * 4; c < cols; c += 3, at += 12, n++) {
      reds[data[at]]++;
      greens[data[at + 1]]++;
      blues[data[at + 2]]++;
    }
  }
  const median = (h: Uint32Array) => {
    let seen = 0;
    for (let v = 0; v < 256; v++) if ((seen += h[v]) * 2 > n) return v;
    return 255;
  };
  return ycc(median(reds), median(greens), median(blues));
}

/**
 * Follows a candle's wicks past the rows the colour test accepted. A saved
 * JPEG keeps a 1-pixel wick's brightness but halves its colour (chroma is
 * stored at half resolution) and quantisation takes more, so the wick fails
 * the fixed colour test while the body beside it passes. Along each column of
 * the candle, a pixel still belongs to it when, measured against the ground
 * beside the candle on that row, it keeps part of the body's own brightness
 * contrast and of its hue in YCbCr, the space JPEG itself works in. Grey grid
 * lines, text and watermarks have no hue and stop the trace; a lossless image
 * has no such in-between pixels, so its candles come out as before.
 */
class WickTracer {
  /** Share of the body's hue a wick pixel must keep. */
  private readonly minHue: number;
  /** The candle being traced: its columns and its body's colour less the ground. */
  private a = 0;
  private b = 0;
  private body: YCC = [0, 0, 0];
  private bodyChroma = 0;
  /** The ground beside the candle being traced, by row: how many sides (−1: not looked at yet) and their colours. */
  private readonly sideCount: Int8Array;
  private readonly sideColour: Float64Array;
  /** The pixel last read by `read`. */
  private y = 0;
  private cb = 0;
  private cr = 0;

  constructor(
    private readonly pixels: Pixels,
    private readonly area: { x0: number; y0: number; cols: number; rows: number },
    private readonly kind: Uint8Array,
    private readonly gridRow: Uint8Array,
    lossless: boolean,
    private readonly ground: YCC,
  ) {
    this.minHue = lossless ? LOSSLESS_HUE : 0;
    this.sideCount = new Int8Array(area.rows);
    this.sideColour = new Float64Array(area.rows * 6);
  }

  /** The ground's brightness. */
  groundLuma(): number {
    return this.ground[0];
  }

  /** Reads the pixel at column c, row r of the area into y, cb, cr. */
  private read(c: number, r: number): void {
    const at = ((this.area.y0 + r) * this.pixels.width + this.area.x0 + c) * 4;
    const d = this.pixels.data;
    const red = d[at];
    const green = d[at + 1];
    const blue = d[at + 2];
    this.y = 0.299 * red + 0.587 * green + 0.114 * blue;
    this.cb = -0.1687 * red - 0.3313 * green + 0.5 * blue;
    this.cr = 0.5 * red - 0.4187 * green - 0.0813 * blue;
  }

  /**
   * The ground on row r on both sides of the candle, leaving out a
   * neighbour's candle; answers how many sides were kept, their colours in
   * sideColour. A wick stands out from the ground on both sides; a
   * horizontal line (the dotted last price, a grid rule) runs through them.
   */
  private sidesOf(r: number): number {
    // Every column of one candle looks at the same two sides of a row.
    const known = this.sideCount[r];
    if (known >= 0) return known;
    const bcb = this.body[1];
    const bcr = this.body[2];
    const gy = this.ground[0];
    const gcb = this.ground[1];
    const gcr = this.ground[2];
    const out = this.sideColour;
    let n = 0;
    for (let side = 0; side < 2; side++) {
      const c = side === 0 ? this.a - SIDE : this.b - 1 + SIDE;
      if (c < 0 || c >= this.area.cols || isCandle(this.kind[r * this.area.cols + c])) continue;
      this.read(c, r);
      // JPEG bleeds the candle's own hue, darkened, into the columns beside
      // it; that is the candle smeared, not the ground.
      const along = (this.cb - gcb) * bcb + (this.cr - gcr) * bcr;
      if (along >= BLEED * this.bodyChroma) continue;
      out[r * 6 + 3 * n] = this.y;
      out[r * 6 + 3 * n + 1] = this.cb;
      out[r * 6 + 3 * n + 2] = this.cr;
      n++;
    }
    if (n === 0) {
      out[r * 6] = gy;
      out[r * 6 + 1] = gcb;
      out[r * 6 + 2] = gcr;
      n = 1;
    }
    this.sideCount[r] = n;
    return n;
  }

  /** The highest and lowest rows the candle in columns a..b reaches along its columns. */
  trace(a: number, b: number, runs: ReadonlyArray<Run | null>, cls: number): { top: number; bottom: number } {
    this.a = a;
    this.b = b;
    this.body = this.bodyContrast(a, b, runs, cls);
    this.bodyChroma = this.body[1] * this.body[1] + this.body[2] * this.body[2];
    this.sideCount.fill(-1);
    let top = Infinity;
    let bottom = -Infinity;
    for (let c = a; c < b; c++) {
      const run = runs[c]!;
      let up = this.walk(c, run.top, -1, cls);
      let down = this.walk(c, run.bottom, 1, cls);
      // Only a column that reaches past its coloured run needs the (slower) look along its whole height.
      if ((up < run.top || down > run.bottom) && this.isVerticalLine(c)) [up, down] = [run.top, run.bottom];
      top = Math.min(top, up);
      bottom = Math.max(bottom, down);
    }
    return { top, bottom };
  }

  /**
   * Whether column c carries a line from top to bottom of the plot: a grid
   * line through the candle's centre, as charts draw at round times. Such a
   * line looks like a wick wherever it is strong enough, so in its column only
   * the colour test counts.
   */
  private isVerticalLine(c: number): boolean {
    const step = Math.max(1, Math.floor(this.area.rows / VERTICAL_LINE_SAMPLES));
    const samples = Math.ceil(this.area.rows / step);
    const needed = VERTICAL_LINE_SHARE * samples;
    let like = 0;
    let left = samples;
    for (let r = 0; r < this.area.rows; r += step) {
      if (this.looksLikeWick(c, r)) like++;
      left--;
      // Decided either way before the last sample.
      if (like > needed) return true;
      if (like + left <= needed) return false;
    }
    return false;
  }

  private looksLikeWick(c: number, r: number): boolean {
    const sides = this.sidesOf(r);
    this.read(c, r);
    const s = this.sideColour;
    for (let k = 0; k < sides; k++) if (!this.keepsBody(s[r * 6 + 3 * k], s[r * 6 + 3 * k + 1], s[r * 6 + 3 * k + 2])) return false;
    return true;
  }

  /** The body's colour less the ground, from the pixels that passed the colour test. */
  private bodyContrast(a: number, b: number, runs: ReadonlyArray<Run | null>, cls: number): YCC {
    const sum: YCC = [0, 0, 0];
    let n = 0;
    for (let c = a; c < b; c++) {
      const run = runs[c]!;
      for (let r = run.top; r <= run.bottom; r++) {
        if (this.kind[r * this.area.cols + c] !== cls) continue;
        this.read(c, r);
        sum[0] += this.y;
        sum[1] += this.cb;
        sum[2] += this.cr;
        n++;
      }
    }
    return [sum[0] / n - this.ground[0], sum[1] / n - this.ground[1], sum[2] / n - this.ground[2]];
  }

  private walk(c: number, from: number, step: -1 | 1, cls: number): number {
    const { cols, rows } = this.area;
    let end = from;
    let gap = 0;
    for (let r = from + step; r >= 0 && r < rows; r += step) {
      if (this.gridRow[r] || this.kind[r * cols + c] === LINE) continue;
      if (this.kind[r * cols + c] === VOLUME) break;
      if (this.kind[r * cols + c] === cls || this.looksLikeWick(c, r)) {
        end = r;
        gap = 0;
      } else if (++gap > WICK_GAP) break;
    }
    return end;
  }

  /** Whether the pixel last read keeps the body's contrast against a ground of (gy, gcb, gcr). */
  private keepsBody(gy: number, gcb: number, gcr: number): boolean {
    const by = this.body[0];
    const bcb = this.body[1];
    const bcr = this.body[2];
    const dcb = this.cb - gcb;
    const dcr = this.cr - gcr;
    const along = dcb * bcb + dcr * bcr;
    const bodyChroma = this.bodyChroma;
    if (Math.abs(by) < MIN_LUMA_CONTRAST) return along >= WICK_CHROMA * bodyChroma;
    if ((this.y - gy) * by < WICK_LUMA * by * by) return false;
    // The wick's own hue may be all but gone; another colour (a moving
    // average, the other side's candle) is not the wick. In a lossless image
    // a wick keeps its hue, so a grey mark drawn at its end (a high/low price
    // arrow) is not followed.
    if (this.minHue > 0 && along < this.minHue * bodyChroma) return false;
    const shift = Math.hypot(dcb, dcr);
    const bodyHue = Math.sqrt(bodyChroma);
    return shift <= HUE_NOISE * bodyHue || along >= WICK_HUE * shift * bodyHue;
  }
}

/** Where candles are looked for: the calibrated plot, else the usual chart body. */
export function plotArea(calibration: PriceCalibration | null, size: { width: number; height: number }): Area {
  if (calibration?.plot) return { x0: 0, x1: calibration.plot.x1, y0: calibration.plot.y0, y1: calibration.plot.y1 };
  return { x0: 0, x1: 0.9 * size.width, y0: 0.08 * size.height, y1: 0.92 * size.height };
}

/**
 * The candles of a screenshot, looked for where its pixels show the candle
 * pane; `size` is the image's as the caller knows it, the pixels' own rule.
 */
export async function imageCandles(
  shot: { url: string },
  calibration: PriceCalibration | null,
  _size: { width: number; height: number },
): Promise<ImageCandle[]> {
  const pixels = await loadImagePixels(shot.url);
  return detectImageCandles(pixels, candleSearchArea(pixels, calibration));
}
