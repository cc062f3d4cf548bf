// Similar-pattern search: earlier windows of one series whose shape resembles
// the window ending at the anchor, ranked, spaced apart, filtered by context,
// and what price did after each. Every distance is in ATR so different price
// levels and volatility compare. A pure function: it runs in a worker.
import {
  atr,
  detectChartPattern,
  nearestLevels,
  patternPivotSets,
  srZones,
  structureTrend,
  type Bar,
  type ChartPattern,
  type PivotSets,
  type SrZone,
  type Trend,
} from './technical';

export interface PatternSearchSettings {
  window: number;
  lookAhead: number;
  atrPeriod?: number;
  limit: number;
  sameTrend: boolean;
  samePosition: boolean;
  sameWeekday: boolean;
  since: number | null;
}

/**
 * The search behind a chart reading: the analysis page shows it and the chat
 * tells the model the same facts, so both must ask with the same settings.
 */
export const readingSearchSettings: PatternSearchSettings = {
  window: 30,
  lookAhead: 12,
  limit: 20,
  sameTrend: true,
  samePosition: false,
  sameWeekday: false,
  since: null,
};

export type Position = 'breakUp' | 'breakDown' | 'nearSupport' | 'nearResistance' | 'away';
export type Outcome = 'continued' | 'reversed' | 'sideways';

export interface MarketContext {
  trend: Trend;
  support: SrZone | null;
  resistance: SrZone | null;
  inside: SrZone | null;
  position: Position;
}

export interface WindowZone extends SrZone {
  role: 'support' | 'resistance' | 'inside';
  distance: number;
}

export interface CandlePressure {
  side: 'buy' | 'sell' | 'balanced';
  level: 'veryStrong' | 'strong' | 'moderate' | 'weak' | 'balanced';
  score: number;
  change: 'building' | 'fading' | 'steady';
  recent: { n: number; withSide: number };
  closeAt: number;
  rejection: 'atSupport' | 'atResistance' | null;
}

export interface PatternHistory {
  count: number;
  up: number;
  down: number;
  flat: number;
  avgMove: number | null;
  since: number | null;
}

export interface PatternMatch {
  end: number;
  similarity: number;
  parts: { shape: number; slope: number; volatility: number };
  context: MarketContext;
  atrPeriod: number;
  outcome: Outcome;
  move: number;
  peak: { move: number; after: number };
  drawdown: number;
  priceFrom: number;
  priceTo: number;
}

export interface PatternSearchResult {
  anchor: number;
  atrPeriod: number;
  direction: 1 | -1;
  context: MarketContext;
  zones: WindowZone[];
  pressure: CandlePressure;
  chartPattern: { pattern: ChartPattern; history: PatternHistory } | null;
  hidden: number;
  matches: PatternMatch[];
  counts: Record<Outcome, number>;
  avgMove: number | null;
  windowsSearched: number;
  ms: number;
}

export const INVALID_SEARCH = 'Invalid pattern search settings or anchor.';

const SHAPE_SCALE = 0.62;
const SHAPE_THRESHOLD = 0.5;
const SLOPE_SCALE = 0.08;
const OUTCOME_THRESHOLD = 0.5;
const BREAK_MARGIN = 0.25;
const NEAR_DISTANCE = 1;
const PRESSURE_CHANGE = 0.24;
const WICK_RATIO = 0.5;
const CONTEXT_ATR = 14;

const isInt = (n: unknown, min: number): n is number => Number.isInteger(n) && (n as number) >= min;

export function zNormalize(x: readonly number[]): number[] {
  return Array.from(zNormalizeInto(x, new Float64Array(x.length)));
}

/** `zNormalize` written into `out`, for the search's inner loop. */
function zNormalizeInto(x: ArrayLike<number>, out: Float64Array): Float64Array {
  const n = x.length;
  let mean = 0;
  for (let i = 0; i < n; i++) mean += x[i];
  mean /= n;
  let v = 0;
  for (let i = 0; i < n; i++) v += (x[i] - mean) ** 2;
  const sd = Math.sqrt(v / n);
  const d = sd === 0 ? 1 : sd;
  for (let i = 0; i < n; i++) out[i] = (x[i] - mean) / d;
  return out;
}

// Two rows reused across calls: the search runs it for every candidate.
let prevRow = new Float64Array(0);
let curRow = new Float64Array(0);

export function bandedDtw(a: ArrayLike<number>, b: ArrayLike<number>, band: number): number {
  const n = a.length;
  if (prevRow.length < n + 1) {
    prevRow = new Float64Array(n + 1);
    curRow = new Float64Array(n + 1);
  }
  let prev = prevRow;
  let cur = curRow;
  prev.fill(Infinity, 0, n + 1);
  prev[0] = 0;
  for (let i = 1; i <= n; i++) {
    cur.fill(Infinity, 0, n + 1);
    const ai = a[i - 1];
    const lo = Math.max(1, i - band);
    const hi = Math.min(n, i + band);
    for (let j = lo; j <= hi; j++) {
      const best = Math.min(prev[j], prev[j - 1], cur[j - 1]);
      cur[j] = Math.abs(ai - b[j - 1]) + best;
    }
    const t = prev;
    prev = cur;
    cur = t;
  }
  return prev[n] / n;
}

export const shapeScore = (d: number): number => 1 / (1 + (d / SHAPE_SCALE) ** 4);
export const slopeSimilarity = (a: number, b: number): number => Math.exp(-Math.abs(a - b) / SLOPE_SCALE);

export function regressionSlope(x: ArrayLike<number>): number {
  const n = x.length;
  const centre = (n - 1) / 2;
  let mean = 0;
  for (let t = 0; t < n; t++) mean += x[t];
  mean /= n;
  let num = 0;
  let den = 0;
  for (let t = 0; t < n; t++) {
    num += (t - centre) * (x[t] - mean);
    den += (t - centre) ** 2;
  }
  return den === 0 ? 0 : num / den;
}

/** Per candle: body, upper wick and lower wick over the window's mean range. */
export function candleShapes(bars: readonly Bar[], end: number, window: number): number[] {
  const start = end - window + 1;
  let m = 0;
  for (let k = start; k <= end; k++) m += bars[k].high - bars[k].low;
  m /= window;
  const out = new Array<number>(window * 3).fill(0);
  if (m === 0) return out;
  for (let k = start, o = 0; k <= end; k++, o += 3) {
    const b = bars[k];
    out[o] = (b.close - b.open) / m;
    out[o + 1] = (b.high - Math.max(b.open, b.close)) / m;
    out[o + 2] = (Math.min(b.open, b.close) - b.low) / m;
  }
  return out;
}

export function candleShapeSimilarity(a: readonly number[], b: readonly number[]): number {
  const n = a.length / 3;
  let num = 0;
  let den = 0;
  for (let i = 0; i < n; i++) {
    // Later candles weigh more: 1 at the window's first, 2 at its last.
    const w = n === 1 ? 1 : 1 + i / (n - 1);
    const o = i * 3;
    num += w * (Math.abs(a[o] - b[o]) + Math.abs(a[o + 1] - b[o + 1]) + Math.abs(a[o + 2] - b[o + 2]));
    den += w;
  }
  return Math.exp(-num / den);
}

export function marketContext(bars: readonly Bar[], atr14: readonly number[], i: number): MarketContext {
  const trend = structureTrend(bars, i).trend;
  const c = bars[i].close;
  const a = atr14[i];
  const zones = srZones(bars, i, a);
  const { support, resistance } = nearestLevels(zones, c);
  const inside = zones.find((z) => z.low <= c && c <= z.high) ?? null;
  const h = bars[Math.max(0, i - 5)].close;
  let position: Position;
  if (zones.some((z) => h < z.low && c > z.high + BREAK_MARGIN * a)) position = 'breakUp';
  else if (zones.some((z) => h > z.high && c < z.low - BREAK_MARGIN * a)) position = 'breakDown';
  else if (inside) position = c <= h ? 'nearSupport' : 'nearResistance';
  else {
    const gs = support ? c - support.high : Infinity;
    const gr = resistance ? resistance.low - c : Infinity;
    position = Math.min(gs, gr) <= NEAR_DISTANCE * a ? (gs <= gr ? 'nearSupport' : 'nearResistance') : 'away';
  }
  return { trend, support, resistance, inside, position };
}

export function windowZones(bars: readonly Bar[], atr14: readonly number[], i: number, window: number): WindowZone[] {
  const c = bars[i].close;
  const a = atr14[i];
  if (!(a > 0)) return [];
  const zones = srZones(bars, i, a);
  let lo = Infinity;
  let hi = -Infinity;
  for (let k = Math.max(0, i - window + 1); k <= i; k++) {
    lo = Math.min(lo, bars[k].low);
    hi = Math.max(hi, bars[k].high);
  }
  const near = nearestLevels(zones, c);
  return zones
    .filter((z) => z === near.support || z === near.resistance || (z.high >= lo && z.low <= hi))
    .map((z): WindowZone =>
      z.high < c
        ? { ...z, role: 'support', distance: (c - z.high) / a }
        : z.low > c
          ? { ...z, role: 'resistance', distance: (z.low - c) / a }
          : { ...z, role: 'inside', distance: 0 },
    )
    .sort((x, y) => x.distance - y.distance)
    .slice(0, 6)
    .sort((x, y) => y.high - x.high);
}

export function pressureScore(bars: readonly Bar[], from: number, to: number): number {
  let path = 0;
  for (let k = from + 1; k <= to; k++) path += Math.abs(bars[k].close - bars[k - 1].close);
  let bodies = 0;
  let ranges = 0;
  let loc = 0;
  let withRange = 0;
  for (let k = from; k <= to; k++) {
    const b = bars[k];
    bodies += b.close - b.open;
    const r = b.high - b.low;
    ranges += r;
    if (r > 0) {
      loc += ((b.close - b.low) / r) * 2 - 1;
      withRange++;
    }
  }
  const efficiency = path === 0 ? 0 : (bars[to].close - bars[from].close) / path;
  const balance = ranges === 0 ? 0 : bodies / ranges;
  const location = withRange === 0 ? 0 : loc / withRange;
  const score = (0.4 * efficiency + 0.35 * balance + 0.25 * location) * Math.sqrt((to - from + 1) / 20);
  return Math.max(-1, Math.min(1, score));
}

export function wickRejection(bars: readonly Bar[], anchor: number, zones: readonly WindowZone[]): CandlePressure['rejection'] {
  const supports = zones.filter((z) => z.role !== 'resistance');
  const resistances = zones.filter((z) => z.role !== 'support');
  let atSupport = false;
  let atResistance = false;
  for (let k = Math.max(0, anchor - 4); k <= anchor; k++) {
    const b = bars[k];
    const range = b.high - b.low;
    if (!(range > 0)) continue;
    const bottom = Math.min(b.open, b.close);
    const top = Math.max(b.open, b.close);
    if ((bottom - b.low) / range >= WICK_RATIO && supports.some((z) => b.low <= z.high && bottom >= z.low)) atSupport = true;
    if ((b.high - top) / range >= WICK_RATIO && resistances.some((z) => b.high >= z.low && top <= z.high)) atResistance = true;
  }
  return atSupport && !atResistance ? 'atSupport' : atResistance && !atSupport ? 'atResistance' : null;
}

export function candlePressure(bars: readonly Bar[], anchor: number, window: number, zones: readonly WindowZone[]): CandlePressure {
  const start = Math.max(0, anchor - window + 1);
  const score = pressureScore(bars, start, anchor);
  const m = Math.abs(score);
  const level: CandlePressure['level'] =
    m >= 0.33 ? 'veryStrong' : m >= 0.24 ? 'strong' : m >= 0.14 ? 'moderate' : m >= 0.06 ? 'weak' : 'balanced';
  const side: CandlePressure['side'] = level === 'balanced' ? 'balanced' : score > 0 ? 'buy' : 'sell';
  const r = Math.max(5, Math.round(window / 4));
  const recentStart = Math.max(start + 1, anchor - r + 1);
  const s = side === 'sell' ? -1 : 1;
  const recent = pressureScore(bars, recentStart, anchor) * s;
  const earlier = recentStart - 1 > start ? pressureScore(bars, start, recentStart - 1) * s : recent;
  const change = recent - earlier >= PRESSURE_CHANGE ? 'building' : earlier - recent >= PRESSURE_CHANGE ? 'fading' : 'steady';
  let withSide = 0;
  for (let k = recentStart; k <= anchor; k++) if ((bars[k].close - bars[k].open) * s > 0) withSide++;
  let closeSum = 0;
  let closeN = 0;
  for (let k = start; k <= anchor; k++) {
    const range = bars[k].high - bars[k].low;
    if (range > 0) {
      closeSum += (bars[k].close - bars[k].low) / range;
      closeN++;
    }
  }
  return {
    side,
    level,
    score,
    change,
    recent: { n: anchor - recentStart + 1, withSide },
    closeAt: closeN === 0 ? 0.5 : closeSum / closeN,
    rejection: wickRejection(bars, anchor, zones),
  };
}

export const patternKey = (p: ChartPattern): string => [p.kind, p.pole ?? '-', p.breakout ?? '-'].join('|');

export function patternHistory(
  bars: readonly Bar[],
  key: string,
  anchor: number,
  window: number,
  lookAhead: number,
  since: number | null,
  atr14: readonly number[],
  pivots: PivotSets,
): PatternHistory {
  const h: PatternHistory = { count: 0, up: 0, down: 0, flat: 0, avgMove: null, since: null };
  let sum = 0;
  let last = -Infinity;
  for (let e = window - 1; e + lookAhead <= anchor - window; e++) {
    if (since !== null && bars[e].ts < since) continue;
    if (e - last < window / 2) continue;
    const found = detectChartPattern(bars, pivots, e, window, atr14[e]);
    if (!found || patternKey(found) !== key) continue;
    last = e;
    const move = (bars[e + lookAhead].close - bars[e].close) / atr14[e];
    if (move >= OUTCOME_THRESHOLD) h.up++;
    else if (move <= -OUTCOME_THRESHOLD) h.down++;
    else h.flat++;
    sum += move;
    h.since ??= bars[e].ts;
    h.count++;
  }
  h.avgMove = h.count === 0 ? null : sum / h.count;
  return h;
}

export const weekdayOf = (ts: number): number => new Date(ts * 1000).getDay();

interface Candidate {
  end: number;
  similarity: number;
  parts: PatternMatch['parts'];
}

export function searchSimilarPatterns(bars: readonly Bar[], anchor: number, settings: PatternSearchSettings): PatternSearchResult {
  const started = performance.now();
  const { window, lookAhead, limit } = settings;
  const atrPeriod = settings.atrPeriod ?? 14;
  if (
    !isInt(window, 2) ||
    !isInt(lookAhead, 1) ||
    !isInt(atrPeriod, 2) ||
    !isInt(limit, 1) ||
    !Number.isInteger(anchor) ||
    anchor < window - 1 ||
    anchor >= bars.length
  ) {
    throw new Error(INVALID_SEARCH);
  }
  const closes = Float64Array.from(bars, (b) => b.close);
  const atrs = atr(bars, atrPeriod);
  const current = closes.subarray(anchor - window + 1, anchor + 1);
  const direction: 1 | -1 = current[window - 1] >= current[0] ? 1 : -1;
  const shape = zNormalize(Array.from(current));
  const shapes = candleShapes(bars, anchor, window);
  const atrAnchor = atrs[anchor];
  const slope = regressionSlope(current) / atrAnchor;
  const volatility = atrAnchor / closes[anchor];
  const band = Math.max(2, Math.round(window / 10));

  const candidates: Candidate[] = [];
  const scratch = new Float64Array(window);
  let windowsSearched = 0;
  const since = settings.since;
  for (let e = window - 1; e + lookAhead <= anchor - window; e++) {
    if (since !== null && bars[e].ts < since) continue;
    windowsSearched++;
    const atrE = atrs[e];
    if (!(atrAnchor > 0) || !(atrE > 0)) continue;
    const win = closes.subarray(e - window + 1, e + 1);
    const closeShape = shapeScore(bandedDtw(shape, zNormalizeInto(win, scratch), band));
    // The candle part is at most 1, so a close shape below the threshold
    // squared can never reach it: skip the candle comparison then.
    if (closeShape < SHAPE_THRESHOLD * SHAPE_THRESHOLD) continue;
    const s = Math.sqrt(closeShape * candleShapeSimilarity(shapes, candleShapes(bars, e, window)));
    if (s < SHAPE_THRESHOLD) continue;
    const slopePart = slopeSimilarity(slope, regressionSlope(win) / atrE);
    const volE = atrE / closes[e];
    const volPart = Math.min(volatility, volE) / Math.max(volatility, volE);
    candidates.push({ end: e, similarity: 0.7 * s + 0.2 * slopePart + 0.1 * volPart, parts: { shape: s, slope: slopePart, volatility: volPart } });
  }
  candidates.sort((a, b) => b.similarity - a.similarity);

  const taken = spacedApart(candidates, window / 2);

  const atr14 = atrPeriod === CONTEXT_ATR ? atrs : atr(bars, CONTEXT_ATR);
  const context = marketContext(bars, atr14, anchor);
  const zones = windowZones(bars, atr14, anchor, window);
  const pivots = patternPivotSets(bars, window);
  const pattern = detectChartPattern(bars, pivots, anchor, window, atr14[anchor]);
  const chartPattern = pattern
    ? { pattern, history: patternHistory(bars, patternKey(pattern), anchor, window, lookAhead, since, atr14, pivots) }
    : null;

  const anchorDay = weekdayOf(bars[anchor].ts);
  const matches: PatternMatch[] = [];
  let hidden = 0;
  for (let place = 0; place < taken.length && matches.length < limit; place++) {
    const c = taken[place];
    const ctx = marketContext(bars, atr14, c.end);
    const passes =
      (!settings.sameTrend || ctx.trend === context.trend) &&
      (!settings.samePosition || ctx.position === context.position) &&
      (!settings.sameWeekday || weekdayOf(bars[c.end].ts) === anchorDay);
    if (!passes) {
      if (place < limit) hidden++;
      continue;
    }
    matches.push(outcomeOf(bars, atrs, c, ctx, direction, lookAhead, atrPeriod));
  }

  const counts: Record<Outcome, number> = { continued: 0, reversed: 0, sideways: 0 };
  for (const m of matches) counts[m.outcome]++;
  return {
    anchor,
    atrPeriod,
    direction,
    context,
    zones,
    pressure: candlePressure(bars, anchor, window, zones),
    chartPattern,
    hidden,
    matches,
    counts,
    avgMove: matches.length === 0 ? null : matches.reduce((a, m) => a + m.move, 0) / matches.length,
    windowsSearched,
    ms: performance.now() - started,
  };
}

/** In ranked order, each candidate whose end is at least `gap` from every end taken before it. */
function spacedApart(ranked: readonly Candidate[], gap: number): Candidate[] {
  const taken: Candidate[] = [];
  // Ends taken so far, ascending, so the nearest two are found by bisection.
  const ends: number[] = [];
  for (const c of ranked) {
    let lo = 0;
    let hi = ends.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (ends[mid] < c.end) lo = mid + 1;
      else hi = mid;
    }
    if (lo < ends.length && ends[lo] - c.end < gap) continue;
    if (lo > 0 && c.end - ends[lo - 1] < gap) continue;
    ends.splice(lo, 0, c.end);
    taken.push(c);
  }
  return taken;
}

function outcomeOf(
  bars: readonly Bar[],
  atrs: readonly number[],
  c: Candidate,
  context: MarketContext,
  d: 1 | -1,
  lookAhead: number,
  atrPeriod: number,
): PatternMatch {
  const n = bars[c.end].close;
  const r = atrs[c.end];
  const peak = { move: 0, after: 0 };
  let drawdown = 0;
  for (let k = 1; k <= lookAhead; k++) {
    const b = bars[c.end + k];
    const favourable = (((d === 1 ? b.high : b.low) - n) / r) * d;
    const adverse = (((d === 1 ? b.low : b.high) - n) / r) * d;
    if (favourable > peak.move) {
      peak.move = favourable;
      peak.after = k;
    }
    drawdown = Math.min(drawdown, adverse);
  }
  const priceTo = bars[c.end + lookAhead].close;
  const move = ((priceTo - n) / r) * d;
  const outcome: Outcome = move >= OUTCOME_THRESHOLD ? 'continued' : move <= -OUTCOME_THRESHOLD ? 'reversed' : 'sideways';
  return { ...c, context, atrPeriod, outcome, move, peak, drawdown, priceFrom: n, priceTo };
}
