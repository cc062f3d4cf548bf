// The colour rules every step of reading a chart from its pixels shares: which
// pixel is a bullish or bearish candle's, which is only tinted (a pale volume
// bar, a band's fill), brightness, and the search area's shape. The frame
// (chartFrame.ts) and the candles (imageCandles.ts) are both found with these
// and nothing else passes between them but an area.
export type { Pixels } from './imagePixels';

/** A rectangle of the image, in pixels: columns x0 to x1, rows y0 to y1. */
export interface Area {
  x0: number;
  x1: number;
  y0: number;
  y1: number;
}

export const NOT_CANDLE = 0;
export const BULL = 1;
export const BEAR = 2;
/** Candle-coloured, but a volume bar's. */
export const VOLUME = 3;
/** Not a candle's colour, but coloured enough for a (possibly pale) volume bar. */
export const TINT_ONLY = 4;
/** Candle-coloured, but a line's drawn over the candles: neither candle nor ground. */
export const LINE = 5;

export const isCandle = (k: number) => k === BULL || k === BEAR;

/** Chroma that marks a pixel as part of a volume bar even when the bar is drawn half-transparent. */
const TINT = 0.15;

/** A pixel's class: not a candle's colour (and maybe not even a pale bar's), bullish or bearish, or only tinted. */
export function pixelCode(r: number, g: number, b: number): number {
  const max = r > g ? (r > b ? r : b) : g > b ? g : b;
  const min = r < g ? (r < b ? r : b) : g < b ? g : b;
  // Greys, near-blacks and washed-out tints are grid, text and background.
  if (max < 90) return NOT_CANDLE;
  const d = max - min;
  if (d < TINT * max) return NOT_CANDLE;
  if (d < 0.35 * max) return TINT_ONLY;
  // The hue in sixths of the circle, reds below zero turned round to the top.
  let h: number;
  if (max === r) {
    h = (g - b) / d;
    if (h < 0) h += 6;
  } else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  const hue = h * 60;
  if (hue >= 90 && hue <= 200) return BULL;
  if (hue >= 330 || hue <= 25) return BEAR;
  return TINT_ONLY;
}

/** Colours classified so far, by a hash of the colour: a JPEG's noise changes the colour at nearly every pixel, but among few colours. */
const CACHE_BITS = 15;
const cachedColour = new Int32Array(1 << CACHE_BITS).fill(-1);
const cachedCode = new Uint8Array(1 << CACHE_BITS);

/** pixelCode of the pixel whose packed word is p and whose red byte is at `at`, looked up when seen before. */
export function pixelCodeOf(p: number, data: Uint8ClampedArray, at: number): number {
  // Dark ground and its noise, in one test: no channel reaches 64, so none reaches the 90 a candle's colour needs.
  if ((p & DARK_BITS) === 0) return NOT_CANDLE;
  // The alpha byte masked off, the key can never be the empty slot's -1.
  const key = p & RGB_MASK;
  const slot = Math.imul(key, 0x9e3779b1) >>> (32 - CACHE_BITS);
  if (cachedColour[slot] === key) return cachedCode[slot];
  const code = pixelCode(data[at], data[at + 1], data[at + 2]);
  cachedColour[slot] = key;
  cachedCode[slot] = code;
  return code;
}

/** 0: not a candle colour, 1: bullish, 2: bearish. */
export function classifyCandlePixel(r: number, g: number, b: number): 0 | 1 | 2 {
  const code = pixelCode(r, g, b);
  return code === TINT_ONLY ? NOT_CANDLE : (code as 0 | 1 | 2);
}

/** Brightness of the pixel whose red byte is at `at`. */
export const luma = (d: Uint8ClampedArray, at: number) => 0.299 * d[at] + 0.587 * d[at + 1] + 0.114 * d[at + 2];

/** The RGB bits of a pixel read as one 32-bit word, whatever the machine's byte order. */
export const RGB_MASK = new Uint32Array(new Uint8Array([255, 255, 255, 0]).buffer)[0];

/** The bits of a packed pixel that are set when any of its red, green or blue is 64 or more. */
const DARK_BITS = new Uint32Array(new Uint8Array([0xc0, 0xc0, 0xc0, 0]).buffer)[0];

/** The pixels as one 32-bit word each, so equal colours compare in one step. */
export function packed(data: Uint8ClampedArray): Uint32Array {
  const aligned = data.byteOffset % 4 === 0 ? data : new Uint8ClampedArray(data);
  return new Uint32Array(aligned.buffer, aligned.byteOffset, aligned.length >> 2);
}

/**
 * Image-sized byte buffers kept from one image to the next, by name: a
 * screenshot is read step after step (frame, candles), and a fresh buffer
 * each time is mostly work for the collector. Each step runs to its end
 * without yielding, so one buffer per name is enough; the caller sets every
 * byte it reads or clears the buffer.
 */
const buffers = new Map<string, Uint8Array>();
export function reused(name: string, size: number): Uint8Array {
  let b = buffers.get(name);
  if (!b || b.length < size) buffers.set(name, (b = new Uint8Array(size)));
  return b.subarray(0, size);
}
