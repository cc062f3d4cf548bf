// Trend lines through the swing lows and highs of the candles found on the
// picture, in pixels. Rows grow downwards, so the pivot search works on
// negated rows (up is up) and the lines are drawn back in image rows.
import { swingPivots, type Bar } from '../ta/technical';
import type { Tone } from './drawing/document';
import type { ImageCandle } from './imageCandles';

export interface ImageTrendLine {
  tone: Tone;
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  touches: number;
}

const MIN_CANDLES = 20;
const WINDOW = 100;
const MIN_APART = 5;

export function imageTrendLines(candles: readonly ImageCandle[]): ImageTrendLine[] {
  if (candles.length < MIN_CANDLES) return [];
  const first = Math.max(0, candles.length - WINDOW);
  const window = candles.slice(first);
  const avg = window.reduce((s, k) => s + (k.bottom - k.top), 0) / window.length;
  const tol = Math.max(1, 0.2 * avg);
  const span = Math.max(...window.map((k) => k.bottom)) - Math.min(...window.map((k) => k.top));
  const bars: Bar[] = candles.map((k, i) => ({ ts: i, open: -k.top, high: -k.top, low: -k.bottom, close: -k.bottom }));
  const pivots = swingPivots(bars, first, candles.length - 1);
  const lastIndex = candles.length - 1;
  const lastX = candles[lastIndex].x;
  const width = lastX - candles[0].x;

  const out: ImageTrendLine[] = [];
  for (const side of ['support', 'resistance'] as const) {
    const kind = side === 'support' ? 'low' : 'high';
    const valueOf = (k: ImageCandle) => (side === 'support' ? k.bottom : k.top);
    const own = pivots.filter((p) => p.kind === kind);
    let best: { line: ImageTrendLine; second: number } | null = null;
    for (let i = 0; i < own.length; i++) {
      for (let j = i + 1; j < own.length; j++) {
        const p = own[i];
        const q = own[j];
        const kp = candles[p.index];
        const kq = candles[q.index];
        if (q.index - p.index < MIN_APART || kp.x === kq.x || lastX - kp.x <= 0.03 * width) continue;
        const slope = (valueOf(kq) - valueOf(kp)) / (kq.x - kp.x);
        const at = (x: number) => valueOf(kp) + slope * (x - kp.x);
        const atLast = at(lastX);
        if (Math.abs(atLast - valueOf(kp)) < avg) continue; // too flat to be a trend
        if (Math.abs(atLast - valueOf(candles[lastIndex])) > Math.min(4 * avg, 0.2 * span)) continue;
        let crossed = false;
        for (let n = p.index; n <= lastIndex && !crossed; n++) {
          const k = candles[n];
          crossed = side === 'support' ? k.bottom > at(k.x) + tol : k.top < at(k.x) - tol;
        }
        if (crossed) continue;
        const touches = own.filter((o) => o.index >= p.index && Math.abs(valueOf(candles[o.index]) - at(candles[o.index].x)) <= tol).length;
        if (!best || touches > best.line.touches || (touches === best.line.touches && q.index > best.second)) {
          best = { line: { tone: side, x1: kp.x, y1: valueOf(kp), x2: lastX, y2: atLast, touches }, second: q.index };
        }
      }
    }
    if (best) out.push(best.line);
  }
  return out;
}
