// Candlesticks found in a screenshot's pixels by their colours: bullish in the
// greens and teals, bearish in the reds. Every pixel of the search area is
// classified once into a byte array; the columns are then scanned for
// vertical runs of colour, and neighbouring columns make a candle.
import type { PriceCalibration } from './calibration';
import { loadImagePixels, type Pixels } from './imagePixels';

export interface ImageCandle {
  /** Column of the candle's centre. */
  x: number;
  top: number;
  bottom: number;
  bull: boolean;
}

export interface Area {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

const NOT_CANDLE = 0;
const BULL = 1;
const BEAR = 2;

/** 0: not a candle colour, 1: bullish, 2: bearish. */
export function classifyCandlePixel(r: number, g: number, b: number): 0 | 1 | 2 {
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  // Greys, near-blacks and washed-out tints are grid, text and background.
  if (max < 90 || max - min < 0.35 * max) return NOT_CANDLE;
  const d = max - min;
  let h: number;
  if (max === r) h = (((g - b) / d) % 6 + 6) % 6;
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  const hue = (h * 60 + 360) % 360;
  if (hue >= 90 && hue <= 200) return BULL;
  if (hue >= 330 || hue <= 25) return BEAR;
  return NOT_CANDLE;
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

export function detectImageCandles(pixels: Pixels, area: Area): ImageCandle[] {
  const x0 = Math.max(0, Math.floor(area.x0));
  const x1 = Math.min(pixels.width, Math.ceil(area.x1));
  const y0 = Math.max(0, Math.floor(area.y0));
  const y1 = Math.min(pixels.height, Math.ceil(area.y1));
  const cols = x1 - x0;
  const rows = y1 - y0;
  if (cols < MIN_SIDE || rows < MIN_SIDE) return [];

  const kind = new Uint8Array(cols * rows);
  const gridRow = new Uint8Array(rows);
  const { data, width } = pixels;
  for (let r = 0; r < rows; r++) {
    let coloured = 0;
    let at = ((y0 + r) * width + x0) * 4;
    for (let c = 0; c < cols; c++, at += 4) {
      const k = classifyCandlePixel(data[at], data[at + 1], data[at + 2]);
      kind[r * cols + c] = k;
      if (k !== NOT_CANDLE) coloured++;
    }
    // Price lines, labels and rules run across the chart; candles never fill
    // a quarter of a row.
    if (coloured > GRID_SHARE * cols) gridRow[r] = 1;
  }

  const allowedGap = Math.max(2, Math.round(rows * 0.004));
  const best: Array<Run | null> = new Array(cols).fill(null);
  for (let c = 0; c < cols; c++) {
    let run: Run | null = null;
    let gap = 0;
    let keep: Run | null = null;
    const close = () => {
      if (run && (!keep || run.bull + run.bear > keep.bull + keep.bear)) keep = run;
      run = null;
    };
    for (let r = 0; r < rows; r++) {
      // A grid row neither extends nor breaks a run: a candle crossed by a
      // price line stays one candle.
      if (gridRow[r]) continue;
      const k = kind[r * cols + c];
      if (k === NOT_CANDLE) {
        if (run && ++gap > allowedGap) close();
        continue;
      }
      if (!run) run = { top: r, bottom: r, bull: 0, bear: 0 };
      run.bottom = r;
      if (k === BULL) run.bull++;
      else run.bear++;
      gap = 0;
    }
    close();
    const kept = keep as Run | null;
    if (kept && kept.bull + kept.bear >= MIN_RUN) best[c] = kept;
  }

  const groups: Array<[number, number]> = [];
  for (let c = 0; c < cols; c++) {
    if (!best[c]) continue;
    const start = c;
    while (c + 1 < cols && best[c + 1]) c++;
    groups.push([start, c + 1]);
  }
  if (groups.length === 0) return [];
  const widths = groups.map(([a, b]) => b - a).sort((p, q) => p - q);
  const candleWidth = Math.max(1, widths[Math.floor(widths.length / 2)]);

  const out: ImageCandle[] = [];
  for (const [start, end] of groups) {
    const w = end - start;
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
      const candle = { x: x0 + (a + b - 1) / 2, top: y0 + top, bottom: y0 + bottom, bull: bull >= bear };
      // Touching the area's edge means the candle runs on beyond it.
      if (candle.top <= y0 + 2 || candle.bottom >= y1 - 3) continue;
      out.push(candle);
    }
  }
  return out;
}

/** Where candles are looked for: the calibrated plot, else the usual chart body. */
export function plotArea(calibration: PriceCalibration | null, size: { width: number; height: number }): Area {
  if (calibration?.plot) return { x0: 0, x1: calibration.plot.x1, y0: calibration.plot.y0, y1: calibration.plot.y1 };
  return { x0: 0, x1: 0.9 * size.width, y0: 0.08 * size.height, y1: 0.92 * size.height };
}

export async function imageCandles(
  shot: { url: string },
  calibration: PriceCalibration | null,
  size: { width: number; height: number },
): Promise<ImageCandle[]> {
  const pixels = await loadImagePixels(shot.url);
  return detectImageCandles(pixels, plotArea(calibration, size));
}
