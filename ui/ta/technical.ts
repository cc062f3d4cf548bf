// Technical analysis of a candle series: ATR, swing pivots, structure and
// trend, support and resistance zones, a compact chart reading, the classic
// chart-pattern detector and the trading session of a moment. Everything is
// pure and synchronous. Distances are measured in ATRs so one set of
// thresholds serves every instrument and timeframe.
import type { Timeframe } from './timeframes';

export interface Bar {
  ts: number;
  open: number;
  high: number;
  low: number;
  close: number;
}

export type PivotKind = 'high' | 'low';
export interface SwingPivot {
  index: number;
  ts: number;
  price: number;
  kind: PivotKind;
}

export type Trend = 'up' | 'down' | 'range';
export interface Structure {
  trend: Trend;
  highs: SwingPivot[];
  lows: SwingPivot[];
}

export interface OverallTrend {
  trend: Trend;
  atrMove: number;
  candles: number;
}

export interface SrZone {
  low: number;
  high: number;
  touches: number;
}

export type Momentum = 'slowing' | 'steady' | 'rising';

export type Watch =
  | { trend: 'up'; above: SrZone | null; below: SrZone | null; structureLevel: number | null }
  | { trend: 'down'; above: SrZone | null; below: SrZone | null; structureLevel: number | null }
  | { trend: 'range'; low: number; high: number };

export interface ChartRead {
  anchor: number;
  price: number;
  atr: number;
  main: Structure;
  higher: Structure | null;
  support: SrZone | null;
  resistance: SrZone | null;
  momentum: Momentum;
  watch: Watch;
}

export type PatternShape =
  | 'range' | 'ascendingTriangle' | 'descendingTriangle' | 'symmetricalTriangle'
  | 'fallingWedge' | 'risingWedge' | 'fallingChannel' | 'risingChannel';

export type Direction = 'up' | 'down';

export interface LinePoint {
  index: number;
  price: number;
}
export interface PatternLine {
  from: LinePoint;
  to: LinePoint;
}

export interface ChartPattern {
  kind: string;
  shape: PatternShape | null;
  pole: Direction | null;
  breakout: Direction | null;
  points: SwingPivot[];
  level: number | null;
  upper: number | null;
  lower: number | null;
  lines: { upper: PatternLine; lower: PatternLine } | null;
  fit: number;
}

export interface PatternHit {
  pattern: ChartPattern;
  window: number;
}

export const higherTimeframe: Record<Timeframe, Timeframe | null> = {
  M5: 'M15',
  M15: 'H1',
  M30: 'H4',
  H1: 'H4',
  H4: 'D1',
  D1: null,
};
export const patternWindows: readonly number[] = [30, 50, 100];
export const minPatternBars = 44;
export const atrPeriods: readonly number[] = [7, 10, 14, 20];
export const matchLimits: readonly number[] = [10, 20, 50];

/** Nearest integer, halves up (rnd(2.5) = 3). */
const rnd = (x: number): number => Math.floor(x + 0.5);
const clamp01 = (x: number): number => Math.min(1, Math.max(0, x));

// ---------------------------------------------------------------- ATR ----

/** Wilder's average true range: plain mean for the first n values, smoothed after. */
export function atr(candles: readonly Bar[], period = 14): number[] {
  const out: number[] = [];
  let sum = 0;
  for (let i = 0; i < candles.length; i++) {
    const c = candles[i];
    let tr = c.high - c.low;
    if (i > 0) {
      const prev = candles[i - 1].close;
      tr = Math.max(tr, Math.abs(c.high - prev), Math.abs(c.low - prev));
    }
    if (i < period) {
      sum += tr;
      out.push(sum / (i + 1));
    } else {
      out.push((out[i - 1] * (period - 1) + tr) / period);
    }
  }
  return out;
}

/** ATR(period) at one index, over candles 0..index. */
function atrAt(candles: readonly Bar[], index: number, period = 14): number {
  return atr(candles.slice(0, index + 1), period)[index];
}

// ------------------------------------------------------------- pivots ----

/**
 * Swing pivots between `first` and `last`. A high pivot is strictly above the
 * n candles before it and at least as high as the n after it, so of two equal
 * highs side by side only the earlier can be a pivot. Every pivot has n
 * candles on both sides, all at or before `last`.
 */
export function swingPivots(candles: readonly Bar[], first: number, last: number, strength = 3): SwingPivot[] {
  const n = strength;
  const out: SwingPivot[] = [];
  for (let i = Math.max(first, n); i <= last - n; i++) {
    const c = candles[i];
    let isHigh = true;
    let isLow = true;
    for (let k = 1; k <= n && (isHigh || isLow); k++) {
      const before = candles[i - k];
      const after = candles[i + k];
      if (!(c.high > before.high && c.high >= after.high)) isHigh = false;
      if (!(c.low < before.low && c.low <= after.low)) isLow = false;
    }
    if (isHigh) out.push({ index: i, ts: c.ts, price: c.high, kind: 'high' });
    if (isLow) out.push({ index: i, ts: c.ts, price: c.low, kind: 'low' });
  }
  return out;
}

// ---------------------------------------------------------- structure ----

export function structureTrend(candles: readonly Bar[], anchor: number, lookback = 200, strength = 3): Structure {
  const pivots = swingPivots(candles, Math.max(0, anchor - lookback), anchor, strength);
  const highs = pivots.filter((p) => p.kind === 'high').slice(-2);
  const lows = pivots.filter((p) => p.kind === 'low').slice(-2);
  let trend: Trend = 'range';
  if (highs.length === 2 && lows.length === 2) {
    if (highs[1].price > highs[0].price && lows[1].price > lows[0].price) trend = 'up';
    else if (highs[1].price < highs[0].price && lows[1].price < lows[0].price) trend = 'down';
  }
  return { trend, highs, lows };
}

const OVERALL_MIN_CANDLES = 50;
const OVERALL_TREND_ATRS = 4;

export function overallTrend(candles: readonly Bar[], anchor: number, lookback = 200): OverallTrend | null {
  const start = Math.max(0, anchor - lookback + 1);
  const count = anchor - start + 1;
  if (count < OVERALL_MIN_CANDLES) return null;
  const a = atrAt(candles, anchor);
  if (!(a > 0)) return null;
  const atrMove = (candles[anchor].close - candles[start].close) / a;
  const trend: Trend = atrMove >= OVERALL_TREND_ATRS ? 'up' : atrMove <= -OVERALL_TREND_ATRS ? 'down' : 'range';
  return { trend, atrMove, candles: count };
}

// -------------------------------------------------------------- zones ----

/**
 * Pivot prices chained into zones: a price joins the last zone when it lies
 * within `join` of that zone's current top, so zones can grow step by step.
 */
export function clusterZones(pivots: readonly SwingPivot[], join: number, minWidth: number): SrZone[] {
  const prices = pivots.map((p) => p.price).sort((a, b) => a - b);
  const zones: SrZone[] = [];
  for (const price of prices) {
    const last = zones[zones.length - 1];
    if (last && price - last.high <= join) {
      last.high = price;
      last.touches++;
    } else {
      zones.push({ low: price, high: price, touches: 1 });
    }
  }
  for (const zone of zones) {
    const pad = Math.max(0, (minWidth - (zone.high - zone.low)) / 2);
    zone.low -= pad;
    zone.high += pad;
  }
  return zones;
}

export function srZones(candles: readonly Bar[], anchor: number, atrValue: number): SrZone[] {
  return clusterZones(swingPivots(candles, Math.max(0, anchor - 200), anchor, 3), 0.6 * atrValue, 0.3 * atrValue);
}

export function nearestLevels(zones: readonly SrZone[], price: number): { resistance: SrZone | null; support: SrZone | null } {
  let resistance: SrZone | null = null;
  let support: SrZone | null = null;
  for (const zone of zones) {
    if (zone.low > price && (resistance === null || zone.low < resistance.low)) resistance = zone;
    if (zone.high < price && (support === null || zone.high > support.high)) support = zone;
  }
  return { resistance, support };
}

// ------------------------------------------------------- chart reading ----

function meanBody(candles: readonly Bar[], first: number, last: number): number {
  const start = Math.max(0, first);
  if (last < start) return 0;
  let sum = 0;
  for (let i = start; i <= last; i++) sum += Math.abs(candles[i].close - candles[i].open);
  return sum / (last - start + 1);
}

export function momentum(candles: readonly Bar[], anchor: number): Momentum {
  const recent = meanBody(candles, anchor - 4, anchor);
  const before = meanBody(candles, anchor - 24, anchor - 5);
  if (before === 0) return 'steady';
  const ratio = recent / before;
  return ratio < 0.7 ? 'slowing' : ratio > 1.3 ? 'rising' : 'steady';
}

const HIGHER_MIN_ANCHOR = 30;
const RANGE_LOOKBACK = 50;

export function readChart(candles: readonly Bar[], anchor: number, higher?: { bars: readonly Bar[]; anchor: number }): ChartRead {
  const atrValue = atrAt(candles, anchor);
  const price = candles[anchor].close;
  const main = structureTrend(candles, anchor);
  const { support, resistance } = nearestLevels(srZones(candles, anchor, atrValue), price);
  let watch: Watch;
  if (main.trend === 'up') {
    watch = { trend: 'up', above: resistance, below: support, structureLevel: main.lows[1]?.price ?? null };
  } else if (main.trend === 'down') {
    watch = { trend: 'down', above: resistance, below: support, structureLevel: main.highs[1]?.price ?? null };
  } else {
    const recent = candles.slice(Math.max(0, anchor - RANGE_LOOKBACK), anchor + 1);
    const lows = main.lows.length > 0 ? main.lows.map((p) => p.price) : recent.map((c) => c.low);
    const highs = main.highs.length > 0 ? main.highs.map((p) => p.price) : recent.map((c) => c.high);
    watch = { trend: 'range', low: Math.min(...lows, price), high: Math.max(...highs, price) };
  }
  const higherRead = higher && higher.anchor >= HIGHER_MIN_ANCHOR ? structureTrend(higher.bars, higher.anchor, 120) : null;
  return {
    anchor,
    price,
    atr: atrValue,
    main,
    higher: higherRead,
    support,
    resistance,
    momentum: momentum(candles, anchor),
    watch,
  };
}

/** The session of a moment by its UTC hour: London 7–12, New York 12–21, Asia the rest. */
export function tradingSessionAt(ts: number): 'london' | 'newYork' | 'asia' {
  const hour = new Date(ts * 1000).getUTCHours();
  if (hour >= 7 && hour < 12) return 'london';
  if (hour >= 12 && hour < 21) return 'newYork';
  return 'asia';
}

/** A pattern's two lines re-indexed to the shown candles, clipped at the first one. */
export function patternLinesInWindow(pattern: ChartPattern | null, offset: number): PatternLine[] {
  if (!pattern || !pattern.lines) return [];
  return [pattern.lines.upper, pattern.lines.lower].map((line) => {
    const start = Math.max(line.from.index, offset);
    const span = line.to.index - line.from.index;
    const slope = span === 0 ? 0 : (line.to.price - line.from.price) / span;
    return {
      from: { index: start - offset, price: line.from.price + slope * (start - line.from.index) },
      to: { index: line.to.index - offset, price: line.to.price },
    };
  });
}

// ---------------------------------------------------- pattern detector ----

const LEVEL_TOL = 0.6;
const MIN_HEIGHT = 1.5;
const HEAD_PROMINENCE = 0.5;
const CONSOLIDATION_HEIGHT = 2;
const SPAN_FRACTION = 0.4;
const HEIGHT_FRACTION = 0.35;
const POLE_MOVE = 2.5;
const POLE_EFFICIENCY = 0.45;
const POLE_OVER_WIDTH = 1.5;
const RETRACEMENT = 0.6;
const TAIL_FRACTION = 0.25;
const MIN_POINTS = 5;
const FLAT = 0.2;
const SLOPED = 0.3;
const CONVERGING = 0.7;
const PARALLEL_MAX = 1.33;
const BREAKOUT_DISTANCE = 0.5;

export const coarseStrength = (window: number): number => Math.max(3, rnd(window / 12));
export const fineStrength = (window: number): number => Math.max(2, rnd(window / 25));
export const breakoutAge = (window: number): number => Math.max(3, rnd(window / 6));

const consolidationKinds: Record<string, string> = {
  'up|fallingChannel|up': 'bullFlag',
  'down|risingChannel|down': 'bearFlag',
  'up|range|up': 'bullishRectangle',
  'down|range|down': 'bearishRectangle',
  'up|symmetricalTriangle|up': 'bullishPennant',
  'down|symmetricalTriangle|down': 'bearishPennant',
  'up|ascendingTriangle|up': 'bullishTriangle',
  'down|descendingTriangle|down': 'bearishTriangle',
  'up|fallingWedge|up': 'bullishWedge',
  'down|risingWedge|down': 'bearishWedge',
  '-|fallingChannel|up': 'bullishChannel',
  '-|risingChannel|down': 'bearishChannel',
};

export interface PivotSets {
  coarse: SwingPivot[];
  fine: SwingPivot[];
}

interface Boundaries {
  shape: PatternShape;
  breakout: Direction | null;
  points: SwingPivot[];
  upper: number;
  lower: number;
  lines: { upper: PatternLine; lower: PatternLine };
  fit: number;
  from: number;
  to: number;
  width: number;
}

export function weightedScore(parts: ReadonlyArray<readonly [number, number]>): number {
  let sum = 0;
  let weights = 0;
  for (const [value, weight] of parts) {
    sum += clamp01(value) * weight;
    weights += weight;
  }
  return clamp01(sum / weights);
}

export function pointCountScore(count: number): number {
  return clamp01((count - 3) / 3);
}

/** Pivots with first ≤ index ≤ end − strength, found by binary search. */
export function pivotsInWindow(pivots: readonly SwingPivot[], first: number, end: number, strength: number): SwingPivot[] {
  const lastIndex = end - strength;
  let lo = 0;
  let hi = pivots.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (pivots[mid].index < first) lo = mid + 1;
    else hi = mid;
  }
  const out: SwingPivot[] = [];
  for (let i = lo; i < pivots.length && pivots[i].index <= lastIndex; i++) out.push(pivots[i]);
  return out;
}

export interface FittedLine {
  slope: number;
  at(x: number): number;
}

export function fitLine(points: ReadonlyArray<{ index: number; price: number }>): FittedLine {
  const n = points.length;
  const mx = points.reduce((s, p) => s + p.index, 0) / n;
  const my = points.reduce((s, p) => s + p.price, 0) / n;
  let num = 0;
  let den = 0;
  for (const p of points) {
    num += (p.index - mx) * (p.price - my);
    den += (p.index - mx) ** 2;
  }
  const slope = den === 0 ? 0 : num / den;
  return { slope, at: (x) => my + slope * (x - mx) };
}

type SlopeClass = 'flat' | 'rising' | 'falling' | null;

function slopeClass(x: number): SlopeClass {
  if (Math.abs(x) < FLAT) return 'flat';
  if (x >= SLOPED) return 'rising';
  if (x <= -SLOPED) return 'falling';
  return null;
}

function normalised(slope: number, span: number, startWidth: number, endWidth: number): number {
  return (slope * span) / Math.max(startWidth, endWidth);
}

export function classifyShape(upperSlope: number, lowerSlope: number, startWidth: number, endWidth: number, span: number): PatternShape | null {
  const up = slopeClass(normalised(upperSlope, span, startWidth, endWidth));
  const low = slopeClass(normalised(lowerSlope, span, startWidth, endWidth));
  const ratio = endWidth / startWidth;
  const converging = ratio < CONVERGING;
  const parallel = ratio >= CONVERGING && ratio <= PARALLEL_MAX;
  if (up === 'flat' && low === 'flat') return parallel ? 'range' : null;
  if (up === 'flat' && low === 'rising') return converging ? 'ascendingTriangle' : null;
  if (up === 'falling' && low === 'flat') return converging ? 'descendingTriangle' : null;
  if (up === 'falling' && low === 'rising') return converging ? 'symmetricalTriangle' : null;
  if (up === 'falling' && low === 'falling') return converging ? 'fallingWedge' : parallel ? 'fallingChannel' : null;
  if (up === 'rising' && low === 'rising') return converging ? 'risingWedge' : parallel ? 'risingChannel' : null;
  return null;
}

export function shapeScore(shape: PatternShape, upperSlope: number, lowerSlope: number, startWidth: number, endWidth: number, span: number): number {
  const u = normalised(upperSlope, span, startWidth, endWidth);
  const l = normalised(lowerSlope, span, startWidth, endWidth);
  const ratio = endWidth / startWidth;
  const flatScore = (x: number) => clamp01((FLAT - Math.abs(x)) / FLAT);
  const slopeScore = (x: number) => clamp01((Math.abs(x) - SLOPED) / SLOPED);
  const convergence = clamp01((CONVERGING - ratio) / 0.35);
  const parallel = clamp01(1 - Math.abs(Math.log(ratio)) / Math.log(PARALLEL_MAX));
  let parts: [number, number, number];
  switch (shape) {
    case 'range':
      parts = [flatScore(u), flatScore(l), parallel];
      break;
    case 'ascendingTriangle':
      parts = [flatScore(u), slopeScore(l), convergence];
      break;
    case 'descendingTriangle':
      parts = [slopeScore(u), flatScore(l), convergence];
      break;
    case 'symmetricalTriangle':
    case 'fallingWedge':
    case 'risingWedge':
      parts = [slopeScore(u), slopeScore(l), convergence];
      break;
    case 'fallingChannel':
    case 'risingChannel':
      parts = [slopeScore(u), slopeScore(l), parallel];
      break;
  }
  return (parts[0] + parts[1] + parts[2]) / 3;
}

export function fitBoundaries(candles: readonly Bar[], upper: readonly SwingPivot[], lower: readonly SwingPivot[], end: number, window: number, a: number): Boundaries | null {
  if (upper.length < 2 || lower.length < 2) return null;
  const points = [...upper, ...lower].sort((p, q) => p.index - q.index);
  const from = points[0].index;
  const to = points[points.length - 1].index;
  if (to - from < 4) return null;
  const U = fitLine(upper);
  const D = fitLine(lower);
  const startWidth = U.at(from) - D.at(from);
  const endWidth = U.at(to) - D.at(to);
  if (!(startWidth > 0 && endWidth > 0)) return null;
  const tol = Math.max(LEVEL_TOL * a, 0.25 * ((startWidth + endWidth) / 2));
  if (upper.some((p) => Math.abs(p.price - U.at(p.index)) > tol)) return null;
  if (lower.some((p) => Math.abs(p.price - D.at(p.index)) > tol)) return null;
  for (let t = from; t <= to; t++) {
    if (candles[t].high > U.at(t) + tol || candles[t].low < D.at(t) - tol) return null;
  }
  const span = to - from;
  const shape = classifyShape(U.slope, D.slope, startWidth, endWidth, span);
  if (!shape) return null;
  let distance = 0;
  for (const p of upper) distance += Math.abs(p.price - U.at(p.index));
  for (const p of lower) distance += Math.abs(p.price - D.at(p.index));
  const meanDistance = distance / points.length;
  const spanOf = (list: readonly SwingPivot[]) => (list[list.length - 1].index - list[0].index) / span;
  const fit = weightedScore([
    [1 - meanDistance / tol, 0.4],
    [pointCountScore(points.length), 0.2],
    [shapeScore(shape, U.slope, D.slope, startWidth, endWidth, span), 0.2],
    [Math.min(spanOf(upper), spanOf(lower)) / 0.8, 0.2],
  ]);
  let breakout: Direction | null = null;
  let breakoutIndex = end;
  for (let t = to + 1; t <= end; t++) {
    if (candles[t].close > U.at(t) + BREAKOUT_DISTANCE * a) breakout = 'up';
    else if (candles[t].close < D.at(t) - BREAKOUT_DISTANCE * a) breakout = 'down';
    if (breakout) {
      breakoutIndex = t;
      break;
    }
  }
  if (breakout) {
    if (end - breakoutIndex > breakoutAge(window)) return null;
    // A breakout whose last close has fallen back inside is a failed one.
    if (breakout === 'up' && candles[end].close <= U.at(end)) return null;
    if (breakout === 'down' && candles[end].close >= D.at(end)) return null;
  }
  const line = (first: SwingPivot, f: FittedLine): PatternLine => ({
    from: { index: first.index, price: f.at(first.index) },
    to: { index: breakoutIndex, price: f.at(breakoutIndex) },
  });
  return {
    shape,
    breakout,
    points,
    upper: U.at(to),
    lower: D.at(to),
    lines: { upper: line(upper[0], U), lower: line(lower[0], D) },
    fit,
    from,
    to,
    width: Math.max(startWidth, endWidth),
  };
}

/** One retry without the most recent point when the first fit fails. */
export function fitBoundariesOrRetry(candles: readonly Bar[], upper: readonly SwingPivot[], lower: readonly SwingPivot[], end: number, window: number, a: number): Boundaries | null {
  const first = fitBoundaries(candles, upper, lower, end, window, a);
  if (first) return first;
  const lastUpper = upper.length > 0 ? upper[upper.length - 1].index : -1;
  const lastLower = lower.length > 0 ? lower[lower.length - 1].index : -1;
  return lastUpper > lastLower
    ? fitBoundaries(candles, upper.slice(0, -1), lower, end, window, a)
    : fitBoundaries(candles, upper, lower.slice(0, -1), end, window, a);
}

function consolidationPattern(fit: Boundaries, pole: Direction | null): ChartPattern {
  const key = `${pole ?? '-'}|${fit.shape}|${fit.breakout ?? '-'}`;
  return {
    kind: consolidationKinds[key] ?? fit.shape,
    shape: fit.shape,
    pole,
    breakout: fit.breakout,
    points: fit.points,
    level: null,
    upper: fit.upper,
    lower: fit.lower,
    lines: fit.lines,
    fit: fit.fit,
  };
}

function reversalPattern(kind: string, breakout: Direction | null, points: SwingPivot[], level: number, fit: number): ChartPattern {
  return { kind, shape: null, pole: null, breakout, points, level, upper: null, lower: null, lines: null, fit };
}

/** A pole (a strong, efficient move) followed by a consolidation that holds near its tip. */
export function findPolePattern(candles: readonly Bar[], fine: readonly SwingPivot[], start: number, end: number, window: number, a: number, d: Direction): ChartPattern | null {
  const up = d === 'up';
  const length = end - start + 1;
  const lastPole = end - Math.max(5, rnd(TAIL_FRACTION * length));
  if (lastPole < start + 3) return null;
  let tip = start + 3;
  for (let i = start + 3; i <= lastPole; i++) {
    if (up ? candles[i].high > candles[tip].high : candles[i].low < candles[tip].low) tip = i;
  }
  let base = start;
  for (let i = start; i < tip; i++) {
    if (up ? candles[i].low < candles[base].low : candles[i].high > candles[base].high) base = i;
  }
  if (tip - base < 3) return null;
  const tipPrice = up ? candles[tip].high : candles[tip].low;
  const basePrice = up ? candles[base].low : candles[base].high;
  const pole = up ? tipPrice - basePrice : basePrice - tipPrice;
  let path = 0;
  for (let t = base + 1; t <= tip; t++) path += Math.abs(candles[t].close - candles[t - 1].close);
  if (pole < POLE_MOVE * a || !(path > 0)) return null;
  if (Math.abs(candles[tip].close - candles[base].close) / path < POLE_EFFICIENCY) return null;

  const tipPoint: SwingPivot = { index: tip, ts: candles[tip].ts, price: tipPrice, kind: up ? 'high' : 'low' };
  const highsAfter = fine.filter((p) => p.kind === 'high' && p.index > tip);
  const lowsAfter = fine.filter((p) => p.kind === 'low' && p.index > tip);
  const upper = up ? [tipPoint, ...highsAfter] : highsAfter;
  const lower = up ? lowsAfter : [tipPoint, ...lowsAfter];
  const c = fitBoundariesOrRetry(candles, upper, lower, end, window, a);
  if (!c || c.to - c.from < Math.max(5, TAIL_FRACTION * window) || pole < POLE_OVER_WIDTH * c.width) return null;

  let highest = -Infinity;
  let lowest = Infinity;
  for (let t = c.from + 1; t <= c.to; t++) {
    highest = Math.max(highest, candles[t].high);
    lowest = Math.min(lowest, candles[t].low);
  }
  if (up) {
    if (highest > tipPrice + LEVEL_TOL * a || tipPrice - lowest > RETRACEMENT * pole) return null;
  } else if (lowest < tipPrice - LEVEL_TOL * a || highest > tipPrice + RETRACEMENT * pole) {
    return null;
  }
  const basePoint: SwingPivot = { index: base, ts: candles[base].ts, price: basePrice, kind: up ? 'low' : 'high' };
  return consolidationPattern({ ...c, points: [basePoint, ...c.points] }, d);
}

/** The swing pivots of a whole series at the two strengths a pattern window of this size reads. */
export function patternPivotSets(candles: readonly Bar[], window: number): PivotSets {
  const last = candles.length - 1;
  return { coarse: swingPivots(candles, 0, last, coarseStrength(window)), fine: swingPivots(candles, 0, last, fineStrength(window)) };
}

export function detectChartPattern(candles: readonly Bar[], pivots: PivotSets, end: number, window: number, a: number): ChartPattern | null {
  if (!(a > 0)) return null;
  const start = Math.max(0, end - window + 1);
  const P = pivotsInWindow(pivots.coarse, start, end, coarseStrength(window));
  const H = P.filter((p) => p.kind === 'high');
  const L = P.filter((p) => p.kind === 'low');
  const last = candles[end].close;
  let hi = -Infinity;
  let lo = Infinity;
  for (let i = start; i <= end; i++) {
    hi = Math.max(hi, candles[i].high);
    lo = Math.min(lo, candles[i].low);
  }
  const wide = (A: SwingPivot, B: SwingPivot) => B.index - A.index >= Math.max(5, SPAN_FRACTION * window);
  const tall = (h: number, k: number) => h >= Math.max(k * a, HEIGHT_FRACTION * (hi - lo));
  const between = (kind: PivotKind, A: SwingPivot, B: SwingPivot) => P.filter((p) => p.kind === kind && p.index > A.index && p.index < B.index);
  const heightScore = (h: number) => (h / a - MIN_HEIGHT) / 3;
  const countScore = (A: SwingPivot, B: SwingPivot, expected: number) =>
    1 - (P.filter((p) => p.index > A.index && p.index < B.index).length - expected) / 4;
  const symmetryScore = (A: SwingPivot, M: SwingPivot, B: SwingPivot) =>
    1 - Math.abs(M.index - A.index - (B.index - M.index)) / (B.index - A.index);
  const shoulderTol = LEVEL_TOL * MIN_HEIGHT * a;

  if (H.length >= 3) {
    const [left, head, right] = H.slice(-3);
    const lowsLeft = between('low', left, head);
    const lowsRight = between('low', head, right);
    if (
      head.price >= hi - LEVEL_TOL * a &&
      wide(left, right) &&
      head.price - Math.max(left.price, right.price) >= HEAD_PROMINENCE * a &&
      Math.abs(left.price - right.price) <= shoulderTol &&
      lowsLeft.length > 0 &&
      lowsRight.length > 0
    ) {
      const neckline = Math.min(...lowsLeft.map((p) => p.price), ...lowsRight.map((p) => p.price));
      const fit = weightedScore([
        [1 - Math.abs(left.price - right.price) / shoulderTol, 0.3],
        [heightScore(head.price - neckline), 0.2],
        [countScore(left, right, 3), 0.25],
        [symmetryScore(left, head, right), 0.25],
      ]);
      if (tall(head.price - neckline, MIN_HEIGHT)) {
        return reversalPattern('headShoulders', last < neckline ? 'down' : null, [left, head, right], neckline, fit);
      }
    }
  }

  if (L.length >= 3) {
    const [left, head, right] = L.slice(-3);
    const highsLeft = between('high', left, head);
    const highsRight = between('high', head, right);
    if (
      head.price <= lo + LEVEL_TOL * a &&
      wide(left, right) &&
      Math.min(left.price, right.price) - head.price >= HEAD_PROMINENCE * a &&
      Math.abs(left.price - right.price) <= shoulderTol &&
      highsLeft.length > 0 &&
      highsRight.length > 0
    ) {
      const neckline = Math.max(...highsLeft.map((p) => p.price), ...highsRight.map((p) => p.price));
      const fit = weightedScore([
        [1 - Math.abs(left.price - right.price) / shoulderTol, 0.3],
        [heightScore(neckline - head.price), 0.2],
        [countScore(left, right, 3), 0.25],
        [symmetryScore(left, head, right), 0.25],
      ]);
      if (tall(neckline - head.price, MIN_HEIGHT)) {
        return reversalPattern('inverseHeadShoulders', last > neckline ? 'up' : null, [left, head, right], neckline, fit);
      }
    }
  }

  if (H.length >= 2) {
    const [first, second] = H.slice(-2);
    const lows = between('low', first, second);
    if (wide(first, second) && Math.abs(first.price - second.price) <= LEVEL_TOL * a && lows.length > 0) {
      const neckline = Math.min(...lows.map((p) => p.price));
      const top = Math.max(first.price, second.price);
      let holds = true;
      for (let t = second.index + 1; t <= end && holds; t++) holds = candles[t].high <= top + LEVEL_TOL * a;
      if (holds && top >= hi - LEVEL_TOL * a && tall(top - neckline, MIN_HEIGHT)) {
        const fit = weightedScore([
          [1 - Math.abs(first.price - second.price) / (LEVEL_TOL * a), 0.4],
          [heightScore(top - neckline), 0.3],
          [countScore(first, second, 1), 0.3],
        ]);
        return reversalPattern('doubleTop', last < neckline ? 'down' : null, [first, second], neckline, fit);
      }
    }
  }

  if (L.length >= 2) {
    const [first, second] = L.slice(-2);
    const highs = between('high', first, second);
    if (wide(first, second) && Math.abs(first.price - second.price) <= LEVEL_TOL * a && highs.length > 0) {
      const neckline = Math.max(...highs.map((p) => p.price));
      const bottom = Math.min(first.price, second.price);
      let holds = true;
      for (let t = second.index + 1; t <= end && holds; t++) holds = candles[t].low >= bottom - LEVEL_TOL * a;
      if (holds && bottom <= lo + LEVEL_TOL * a && tall(neckline - bottom, MIN_HEIGHT)) {
        const fit = weightedScore([
          [1 - Math.abs(first.price - second.price) / (LEVEL_TOL * a), 0.4],
          [heightScore(neckline - bottom), 0.3],
          [countScore(first, second, 1), 0.3],
        ]);
        return reversalPattern('doubleBottom', last > neckline ? 'up' : null, [first, second], neckline, fit);
      }
    }
  }

  const F = pivotsInWindow(pivots.fine, start, end, fineStrength(window));
  const pole =
    findPolePattern(candles, F, start, end, window, a, 'up') ?? findPolePattern(candles, F, start, end, window, a, 'down');
  if (pole) return pole;

  const k = fitBoundariesOrRetry(candles, H.slice(-3), L.slice(-3), end, window, a);
  if (k && k.points.length >= MIN_POINTS && k.to - k.from >= Math.max(5, SPAN_FRACTION * window)) {
    const prices = k.points.map((p) => p.price);
    if (tall(Math.max(...prices) - Math.min(...prices), CONSOLIDATION_HEIGHT)) return consolidationPattern(k, null);
  }
  return null;
}

/**
 * The best classic pattern ending at the last candle, over the given windows.
 * On equal fit the later (longer) window wins.
 */
export function findChartPattern(candles: readonly Bar[], windows: readonly number[] = patternWindows): PatternHit | null {
  if (candles.length < minPatternBars) return null;
  const end = candles.length - 1;
  const atrs = atr(candles, 14);
  let best: PatternHit | null = null;
  for (const window of windows) {
    if (candles.length < window + 14) continue;
    const pivots = {
      coarse: swingPivots(candles, 0, end, coarseStrength(window)),
      fine: swingPivots(candles, 0, end, fineStrength(window)),
    };
    const pattern = detectChartPattern(candles, pivots, end, window, atrs[end]);
    if (pattern && (best === null || pattern.fit >= best.pattern.fit)) best = { pattern, window };
  }
  return best;
}
