// Classic indicator series over candles. Each returns an array as long as its
// input with NaN where the value is not defined yet, so index i always means
// bar i.
import type { Bar } from '../ta/technical';

export function sma(values: readonly number[], n: number): number[] {
  const out = new Array<number>(values.length).fill(NaN);
  let sum = 0;
  for (let i = 0; i < values.length; i++) {
    sum += values[i];
    if (i >= n) sum -= values[i - n];
    if (i >= n - 1) out[i] = sum / n;
  }
  return out;
}

/** Seeded by the mean of the first n values from the first finite one. */
export function ema(values: readonly number[], n: number): number[] {
  const out = new Array<number>(values.length).fill(NaN);
  const f = values.findIndex((v) => Number.isFinite(v));
  if (f < 0 || values.length - f < n) return out;
  let e = 0;
  for (let i = f; i < f + n; i++) e += values[i];
  e /= n;
  out[f + n - 1] = e;
  const k = 2 / (n + 1);
  for (let i = f + n; i < values.length; i++) {
    e = values[i] * k + e * (1 - k);
    out[i] = e;
  }
  return out;
}

/** Wilder's RSI. */
export function rsi(closes: readonly number[], n = 14): number[] {
  const out = new Array<number>(closes.length).fill(NaN);
  if (closes.length <= n) return out;
  let gain = 0;
  let loss = 0;
  for (let i = 1; i <= n; i++) {
    const d = closes[i] - closes[i - 1];
    if (d > 0) gain += d;
    else loss -= d;
  }
  gain /= n;
  loss /= n;
  const value = () => (loss === 0 ? (gain === 0 ? 50 : 100) : 100 - 100 / (1 + gain / loss));
  out[n] = value();
  for (let i = n + 1; i < closes.length; i++) {
    const d = closes[i] - closes[i - 1];
    gain = (gain * (n - 1) + Math.max(d, 0)) / n;
    loss = (loss * (n - 1) + Math.max(-d, 0)) / n;
    out[i] = value();
  }
  return out;
}

export function macd(closes: readonly number[], fast = 12, slow = 26, signalN = 9): { macd: number[]; signal: number[]; hist: number[] } {
  const f = ema(closes, fast);
  const s = ema(closes, slow);
  const line = closes.map((_, i) => f[i] - s[i]);
  const signal = ema(line, signalN);
  return { macd: line, signal, hist: line.map((v, i) => v - signal[i]) };
}

/** Wilder's ADX with +DI and −DI. */
export function adx(bars: readonly Bar[], n = 14): { adx: number[]; plusDi: number[]; minusDi: number[] } {
  const len = bars.length;
  const out = { adx: new Array<number>(len).fill(NaN), plusDi: new Array<number>(len).fill(NaN), minusDi: new Array<number>(len).fill(NaN) };
  if (len <= n) return out;
  let tr = 0;
  let pdm = 0;
  let mdm = 0;
  const dx: number[] = [];
  let a = NaN;
  for (let i = 1; i < len; i++) {
    const b = bars[i];
    const p = bars[i - 1];
    const curTr = Math.max(b.high - b.low, Math.abs(b.high - p.close), Math.abs(b.low - p.close));
    const up = b.high - p.high;
    const down = p.low - b.low;
    const curP = up > down && up > 0 ? up : 0;
    const curM = down > up && down > 0 ? down : 0;
    if (i <= n) {
      tr += curTr;
      pdm += curP;
      mdm += curM;
      if (i < n) continue;
    } else {
      tr = tr - tr / n + curTr;
      pdm = pdm - pdm / n + curP;
      mdm = mdm - mdm / n + curM;
    }
    const pdi = tr === 0 ? 0 : (100 * pdm) / tr;
    const mdi = tr === 0 ? 0 : (100 * mdm) / tr;
    out.plusDi[i] = pdi;
    out.minusDi[i] = mdi;
    const d = pdi + mdi === 0 ? 0 : (100 * Math.abs(pdi - mdi)) / (pdi + mdi);
    dx.push(d);
    if (dx.length === n) a = dx.reduce((s, v) => s + v, 0) / n;
    else if (dx.length > n) a = (a * (n - 1) + d) / n;
    if (dx.length >= n) out.adx[i] = a;
  }
  return out;
}

export function bollinger(
  closes: readonly number[],
  n = 20,
  k = 2,
): { mid: number[]; upper: number[]; lower: number[]; width: number[]; pctB: number[] } {
  const mid = sma(closes, n);
  const len = closes.length;
  const upper = new Array<number>(len).fill(NaN);
  const lower = new Array<number>(len).fill(NaN);
  const width = new Array<number>(len).fill(NaN);
  const pctB = new Array<number>(len).fill(NaN);
  for (let i = n - 1; i < len; i++) {
    let sq = 0;
    for (let j = i - n + 1; j <= i; j++) sq += (closes[j] - mid[i]) ** 2;
    const sd = Math.sqrt(sq / n);
    upper[i] = mid[i] + k * sd;
    lower[i] = mid[i] - k * sd;
    width[i] = mid[i] === 0 ? NaN : (upper[i] - lower[i]) / mid[i];
    pctB[i] = sd === 0 ? 0.5 : (closes[i] - lower[i]) / (upper[i] - lower[i]);
  }
  return { mid, upper, lower, width, pctB };
}
