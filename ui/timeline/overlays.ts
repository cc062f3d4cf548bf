// Overlays computed on a screenshot and never stored: the market-structure
// marks of the candles on the picture, the journal's chart pattern laid onto
// the picture, and the smart-money marks (unfilled fair value gaps, order
// blocks). Imported candles are placed on the picture only through an
// alignment that fits their prices to the candles found in the pixels.
import { atr, patternLinesInWindow, swingPivots, type Bar, type ChartPattern, type SwingPivot } from '../ta/technical';
import { lastStructureBreak, swingBreaks } from './confluence';
import type { ImageCandle } from './imageCandles';

const MIN_CANDLES = 30;

/** Image candles as bars with up as up: index for time, rows negated. */
export function imageCandleBars(candles: readonly ImageCandle[]): Bar[] {
  return candles.map((k, i) => {
    const hi = -k.top;
    const lo = -k.bottom;
    const q = (hi - lo) / 4;
    return k.bull ? { ts: i, open: lo + q, high: hi, low: lo, close: hi - q } : { ts: i, open: hi - q, high: hi, low: lo, close: lo + q };
  });
}

export interface StructureMarks {
  points: Array<{ x: number; y: number; kind: 'high' | 'low'; label: 'HH' | 'LH' | 'HL' | 'LL' }>;
  brk: { kind: 'bos' | 'choch'; dir: 'up' | 'down'; x1: number; x2: number; y: number } | null;
  range: { x1: number; y1: number; x2: number; y2: number } | null;
}

export function structureMarks(candles: readonly ImageCandle[]): StructureMarks | null {
  if (candles.length < MIN_CANDLES) return null;
  const bars = imageCandleBars(candles);
  const collapsed: SwingPivot[] = [];
  for (const p of swingPivots(bars, 0, bars.length - 1, 3)) {
    const last = collapsed[collapsed.length - 1];
    if (last && last.kind === p.kind) {
      if ((p.kind === 'high' && p.price > last.price) || (p.kind === 'low' && p.price < last.price)) collapsed[collapsed.length - 1] = p;
    } else collapsed.push(p);
  }
  let prevHigh = bars[0].high;
  let prevLow = bars[0].low;
  const points: StructureMarks['points'] = [];
  for (const p of collapsed) {
    if (p.index === 0) continue;
    const k = candles[p.index];
    if (p.kind === 'high') {
      points.push({ x: k.x, y: k.top, kind: 'high', label: p.price > prevHigh ? 'HH' : 'LH' });
      prevHigh = p.price;
    } else {
      points.push({ x: k.x, y: k.bottom, kind: 'low', label: p.price > prevLow ? 'HL' : 'LL' });
      prevLow = p.price;
    }
  }
  const kept = points.slice(-10);
  const b = lastStructureBreak(bars, bars.length - 1);
  const brk = b ? { kind: b.kind, dir: b.dir, x1: candles[b.swingIndex].x, x2: candles[b.index].x, y: -b.level } : null;
  const last = candles[candles.length - 1];
  const starts = [...kept.map((p) => p.x), ...(brk ? [brk.x1] : [])];
  const range = starts.length ? { x1: Math.min(...starts), y1: (last.top + last.bottom) / 2, x2: last.x, y2: (last.top + last.bottom) / 2 } : null;
  return { points: kept, brk, range };
}

export interface Alignment {
  xAt: (i: number) => number;
  yAt: (price: number) => number;
  matched: number;
  r2: number;
}

const median = (xs: number[]) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export function medianSpacing(candles: readonly ImageCandle[]): number {
  const sorted = [...candles].sort((a, b) => a.x - b.x).slice(-40);
  const gaps = sorted.slice(1).map((k, i) => k.x - sorted[i].x);
  return gaps.length ? median(gaps) : 0;
}

export function alignCandles(candles: readonly ImageCandle[], bars: readonly Bar[], minShare = 0.6, minR2 = 0.95): Alignment | null {
  if (candles.length < 10 || bars.length < 10) return null;
  const sorted = [...candles].sort((a, b) => a.x - b.x);
  const spacing = medianSpacing(sorted);
  if (!(spacing > 0)) return null;
  const lastX = sorted[sorted.length - 1].x;
  const n = bars.length;
  const xAt = (i: number) => lastX - (n - 1 - i) * spacing;
  const window = 0.35 * spacing;
  const pairs: Array<[number, number]> = [];
  let matched = 0;
  let ptr = sorted.length - 1;
  for (let i = n - 1; i >= 0 && ptr >= 0; i--) {
    const x = xAt(i);
    while (ptr >= 0 && sorted[ptr].x > x + window) ptr--;
    if (ptr >= 0 && Math.abs(sorted[ptr].x - x) <= window) {
      matched++;
      pairs.push([bars[i].high, sorted[ptr].top], [bars[i].low, sorted[ptr].bottom]);
      ptr--;
    }
  }
  if (matched < minShare * n || pairs.length < 8) return null;
  const pm = pairs.reduce((s, [p]) => s + p, 0) / pairs.length;
  const ym = pairs.reduce((s, [, y]) => s + y, 0) / pairs.length;
  let spy = 0;
  let spp = 0;
  let syy = 0;
  for (const [p, y] of pairs) {
    spy += (p - pm) * (y - ym);
    spp += (p - pm) ** 2;
    syy += (y - ym) ** 2;
  }
  if (spp === 0 || syy === 0) return null;
  const slope = spy / spp;
  const r2 = (spy * spy) / (spp * syy);
  if (slope >= 0 || r2 < minR2) return null;
  const intercept = ym - slope * pm;
  return { xAt, yAt: (p) => slope * p + intercept, matched: matched / n, r2 };
}

export interface PriceBox {
  dir: 'up' | 'down';
  index: number;
  top: number;
  bottom: number;
}

export function unfilledFairValueGaps(bars: readonly Bar[], keep = 4): PriceBox[] {
  const atrs = atr(bars);
  const gaps: PriceBox[] = [];
  for (let t = 2; t < bars.length; t++) {
    const min = 0.1 * atrs[t];
    const a = bars[t - 2];
    const c = bars[t];
    let gap: PriceBox | null = null;
    if (c.low - a.high > min) gap = { dir: 'up', index: t - 1, bottom: a.high, top: c.low };
    else if (a.low - c.high > min) gap = { dir: 'down', index: t - 1, bottom: c.high, top: a.low };
    if (!gap) continue;
    let filled = false;
    for (let j = t + 1; j < bars.length && !filled; j++) {
      if (gap.dir === 'up') {
        if (bars[j].low <= gap.bottom) filled = true;
        else gap.top = Math.min(gap.top, bars[j].low);
      } else if (bars[j].high >= gap.top) filled = true;
      else gap.bottom = Math.max(gap.bottom, bars[j].high);
    }
    if (!filled && gap.top > gap.bottom) gaps.push(gap);
  }
  return gaps.slice(-keep);
}

export function orderBlocks(bars: readonly Bar[], keep = 3): PriceBox[] {
  const used = new Set<number>();
  const blocks: Array<PriceBox & { broke: number }> = [];
  for (const b of swingBreaks(bars, bars.length - 1)) {
    const up = b.dir === 'up';
    // The extreme of the move between the swing and the break (the first on a
    // tie), then the last opposite candle at or before it, at most 5 back.
    let extreme = b.swing.index;
    for (let j = b.swing.index; j <= b.index; j++) if (up ? bars[j].low < bars[extreme].low : bars[j].high > bars[extreme].high) extreme = j;
    for (let j = extreme; j >= Math.max(0, extreme - 5); j--) {
      if (up ? bars[j].close < bars[j].open : bars[j].close > bars[j].open) {
        if (!used.has(j)) blocks.push({ dir: b.dir, index: j, top: bars[j].high, bottom: bars[j].low, broke: b.index });
        used.add(j);
        break;
      }
    }
  }
  return blocks
    .filter((b) => !bars.slice(b.broke + 1).some((k) => (b.dir === 'up' ? k.close < b.bottom : k.close > b.top)))
    .sort((a, b) => a.index - b.index)
    .slice(-keep)
    .map(({ broke: _broke, ...box }) => box);
}

export interface SmartMoneyMark {
  dir: 'up' | 'down';
  x1: number;
  x2: number;
  y1: number;
  y2: number;
}

export interface SmartMoney {
  fvg: SmartMoneyMark[];
  ob: SmartMoneyMark[];
  from: 'candles' | 'image';
}

export function smartMoneyMarks(bars: readonly Bar[], xAt: (i: number) => number, yAt: (p: number) => number, right: number, from: 'candles' | 'image'): SmartMoney {
  const mark = (b: PriceBox): SmartMoneyMark => ({ dir: b.dir, x1: xAt(b.index), x2: right, y1: yAt(b.top), y2: yAt(b.bottom) });
  return { fvg: unfilledFairValueGaps(bars).map(mark), ob: orderBlocks(bars).map(mark), from };
}

export function smartMoneyOverlay(candles: readonly ImageCandle[], contextBars: readonly Bar[] | null): SmartMoney | null {
  if (candles.length < MIN_CANDLES) return null;
  const sorted = [...candles].sort((a, b) => a.x - b.x);
  const right = sorted[sorted.length - 1].x + medianSpacing(sorted);
  if (contextBars && contextBars.length >= MIN_CANDLES) {
    const bars = contextBars.slice(-sorted.length);
    const aligned = alignCandles(sorted, bars);
    if (aligned) return smartMoneyMarks(bars, aligned.xAt, aligned.yAt, right, 'candles');
  }
  return smartMoneyMarks(imageCandleBars(sorted), (i) => sorted[i].x, (p) => -p, right, 'image');
}

export interface PatternOverlay {
  area: Array<{ x: number; y: number }> | null;
  lines: Array<{ x1: number; y1: number; x2: number; y2: number }>;
  label: string;
}

/**
 * The pattern drawn through an alignment made for its window's bars; `offset`
 * is the window's first bar in the series the pattern was found in.
 */
export function patternOverlay(pattern: ChartPattern, offset: number, a: Alignment, windowBars: number, label: string): PatternOverlay | null {
  if (pattern.lines) {
    const [upper, lower] = patternLinesInWindow(pattern, offset);
    const line = (l: typeof upper) => ({ x1: a.xAt(l.from.index), y1: a.yAt(l.from.price), x2: a.xAt(l.to.index), y2: a.yAt(l.to.price) });
    const u = line(upper);
    const d = line(lower);
    return {
      area: [
        { x: u.x1, y: u.y1 },
        { x: u.x2, y: u.y2 },
        { x: d.x2, y: d.y2 },
        { x: d.x1, y: d.y1 },
      ],
      lines: [u, d],
      label,
    };
  }
  if (pattern.points.length > 0) {
    const pts = pattern.points.map((p) => ({ x: a.xAt(p.index - offset), y: a.yAt(p.price) }));
    const lines = pts.slice(1).map((p, i) => ({ x1: pts[i].x, y1: pts[i].y, x2: p.x, y2: p.y }));
    if (pattern.level !== null) lines.push({ x1: pts[0].x, y1: a.yAt(pattern.level), x2: a.xAt(windowBars - 1), y2: a.yAt(pattern.level) });
    return { area: null, lines, label };
  }
  return null;
}
