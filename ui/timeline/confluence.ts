// The fifteen classic readings of a chart at one candle, each leaning up, down
// or neutral, and their count against the reference trend. Pure functions of
// the bars; the English sentences written from them go into AI prompts.
import { atr, nearestLevels, srZones, structureTrend, swingPivots, type Bar, type SwingPivot, type Trend } from '../ta/technical';
import { adx, bollinger, ema, macd, rsi } from './indicators';

export type Lean = 'up' | 'down' | 'neutral';
export type Dir = 'up' | 'down';
export type Category = 'structure' | 'levels' | 'priceAction' | 'trend' | 'momentum' | 'volatility' | 'volume';

export const MIN_READING_BARS = 60;

/** How an RSI value leans and which zone it is in. */
export function rsiReading(rsi: number): { lean: Lean; rsi: number; zone: 'overbought' | 'oversold' | 'normal' } {
  return { lean: rsi > 55 ? 'up' : rsi < 45 ? 'down' : 'neutral', rsi, zone: rsi >= 70 ? 'overbought' : rsi <= 30 ? 'oversold' : 'normal' };
}
const RECENT = 30;

export interface StructureBreak {
  kind: 'bos' | 'choch';
  dir: Dir;
  level: number;
  index: number;
  ts: number;
  age: number;
  swingIndex: number;
}

/** A close beyond a watched swing: the swing and the bar that closed beyond it. */
export interface SwingBreak {
  dir: Dir;
  swing: SwingPivot;
  index: number;
}

/**
 * Every break of a watched swing from bar 0 to t, in order. A pivot is known
 * only once the three bars after it have closed; the latest known high and
 * low are each watched until a close goes beyond them.
 */
export function swingBreaks(bars: readonly Bar[], t: number): SwingBreak[] {
  const pivots = swingPivots(bars, 0, t, 3);
  let high: SwingPivot | null = null;
  let low: SwingPivot | null = null;
  let next = 0;
  const out: SwingBreak[] = [];
  for (let i = 0; i <= t; i++) {
    while (next < pivots.length && pivots[next].index + 3 <= i) {
      if (pivots[next].kind === 'high') high = pivots[next];
      else low = pivots[next];
      next++;
    }
    const close = bars[i].close;
    if (high && close > high.price) {
      out.push({ dir: 'up', swing: high, index: i });
      high = null;
    }
    if (low && close < low.price) {
      out.push({ dir: 'down', swing: low, index: i });
      low = null;
    }
  }
  return out;
}

export function lastStructureBreak(bars: readonly Bar[], t: number): StructureBreak | null {
  const breaks = swingBreaks(bars, t);
  const last = breaks[breaks.length - 1];
  if (!last) return null;
  const before = breaks[breaks.length - 2];
  return {
    kind: before && before.dir !== last.dir ? 'choch' : 'bos',
    dir: last.dir,
    level: last.swing.price,
    index: last.index,
    ts: bars[last.index].ts,
    age: t - last.index,
    swingIndex: last.swing.index,
  };
}

export type CandleSignal = 'bullishEngulfing' | 'bearishEngulfing' | 'bullishPin' | 'bearishPin' | 'insideBar' | 'doji' | 'none';

export function candleSignal(bars: readonly Bar[], t: number, atrValue: number): CandleSignal {
  const r = bars[t];
  const p = bars[t - 1];
  if (!r || !p) return 'none';
  const range = r.high - r.low;
  if (range <= 0 || range < 0.3 * atrValue) return 'none';
  const body = Math.abs(r.close - r.open);
  const pBody = Math.abs(p.close - p.open);
  const upper = r.high - Math.max(r.open, r.close);
  const lower = Math.min(r.open, r.close) - r.low;
  if (r.close > r.open && p.close < p.open && r.close >= p.open && r.open <= p.close && body > pBody) return 'bullishEngulfing';
  if (r.close < r.open && p.close > p.open && r.close <= p.open && r.open >= p.close && body > pBody) return 'bearishEngulfing';
  if (lower >= 2 * body && lower >= 0.6 * range && upper <= 0.25 * range) return 'bullishPin';
  if (upper >= 2 * body && upper >= 0.6 * range && lower <= 0.25 * range) return 'bearishPin';
  if (r.high < p.high && r.low > p.low) return 'insideBar';
  if (body <= 0.1 * range) return 'doji';
  return 'none';
}

export type LevelPlace = 'inSupport' | 'inResistance' | 'inZone' | 'nearSupport' | 'nearResistance' | 'between';

export interface LevelsReading {
  place: LevelPlace;
  support: { low: number; high: number; distance: number } | null;
  resistance: { low: number; high: number; distance: number } | null;
}

export function levelsReading(bars: readonly Bar[], t: number, atrValue: number): LevelsReading {
  const zones = srZones(bars, t, atrValue);
  const close = bars[t].close;
  const { support, resistance } = nearestLevels(zones, close);
  const sup = support && { low: support.low, high: support.high, distance: (close - support.high) / atrValue };
  const res = resistance && { low: resistance.low, high: resistance.high, distance: (resistance.low - close) / atrValue };
  const inside = zones.find((z) => z.low <= close && close <= z.high);
  let place: LevelPlace;
  if (inside) {
    const before = bars[Math.max(0, t - 5)].close;
    place = before > inside.high ? 'inSupport' : before < inside.low ? 'inResistance' : 'inZone';
  } else {
    const nearSup = sup !== null && sup.distance <= 0.5;
    const nearRes = res !== null && res.distance <= 0.5;
    place = nearSup && !nearRes ? 'nearSupport' : nearRes && !nearSup ? 'nearResistance' : 'between';
  }
  return { place, support: sup, resistance: res };
}

export function rsiDivergence(bars: readonly Bar[], rsiSeries: readonly number[], t: number): { kind: 'bullish' | 'bearish'; age: number } | null {
  const pivots = swingPivots(bars, Math.max(0, t - 99), t, 3).filter((p) => Number.isFinite(rsiSeries[p.index]));
  const found: Array<{ kind: 'bullish' | 'bearish'; index: number }> = [];
  const highs = pivots.filter((p) => p.kind === 'high').slice(-2);
  const lows = pivots.filter((p) => p.kind === 'low').slice(-2);
  if (highs.length === 2 && highs[1].price > highs[0].price && rsiSeries[highs[1].index] < rsiSeries[highs[0].index]) {
    found.push({ kind: 'bearish', index: highs[1].index });
  }
  if (lows.length === 2 && lows[1].price < lows[0].price && rsiSeries[lows[1].index] > rsiSeries[lows[0].index]) {
    found.push({ kind: 'bullish', index: lows[1].index });
  }
  const recent = found.filter((d) => t - d.index <= RECENT).sort((a, b) => b.index - a.index);
  return recent.length ? { kind: recent[0].kind, age: t - recent[0].index } : null;
}

export type Factor =
  | { id: 'structure'; category: 'structure'; lean: Lean; directional: true; trend: Trend; high: number | null; low: number | null }
  | { id: 'break'; category: 'structure'; lean: Lean; directional: true; brk: StructureBreak }
  | { id: 'levels'; category: 'levels'; lean: Lean; directional: true; levels: LevelsReading }
  | { id: 'candle'; category: 'priceAction'; lean: Lean; directional: true; signal: CandleSignal }
  | { id: 'emaStack'; category: 'trend'; lean: Lean; directional: true; e20: number; e50: number; e200: number | null }
  | { id: 'ema200'; category: 'trend'; lean: Lean; directional: true; e200: number }
  | { id: 'adx'; category: 'trend'; lean: Lean; directional: true; adx: number; plusDi: number; minusDi: number; strength: 'strong' | 'developing' | 'weak' }
  | { id: 'rsi'; category: 'momentum'; lean: Lean; directional: true; rsi: number; zone: 'overbought' | 'oversold' | 'normal' }
  | { id: 'divergence'; category: 'momentum'; lean: Lean; directional: true; kind: 'bullish' | 'bearish'; age: number }
  | { id: 'macd'; category: 'momentum'; lean: Lean; directional: true; macd: number; signal: number; hist: number; crossAge: number | null }
  | { id: 'atr'; category: 'volatility'; lean: 'neutral'; directional: false; atr: number; ratio: number; state: 'expanding' | 'contracting' | 'normal' }
  | { id: 'bollinger'; category: 'volatility'; lean: 'neutral'; directional: false; pctB: number; rank: number; state: 'squeeze' | 'expansion' | 'normal' }
  | { id: 'volumeSpike'; category: 'volume'; lean: Lean; directional: true; ratio: number; state: 'high' | 'low' | 'normal' }
  | { id: 'volumeFlow'; category: 'volume'; lean: Lean; directional: true; ratio: number };

export type FactorId = Factor['id'];

export const categoryFactors: ReadonlyArray<[Category, FactorId[]]> = [
  ['structure', ['structure', 'break']],
  ['levels', ['levels']],
  ['priceAction', ['candle']],
  ['trend', ['emaStack', 'ema200', 'adx']],
  ['momentum', ['rsi', 'divergence', 'macd']],
  ['volatility', ['atr', 'bollinger']],
  ['volume', ['volumeSpike', 'volumeFlow']],
];

export interface Reading {
  timeframe: string;
  price: number;
  atr: number;
  factors: Factor[];
}

export interface BarWithVolume extends Bar {
  tickVolume?: number | null;
}

const sign = (x: number): Lean => (x > 0 ? 'up' : x < 0 ? 'down' : 'neutral');

export function confluenceReadings(timeframe: string, all: readonly BarWithVolume[], t: number): Reading | null {
  if (t + 1 < MIN_READING_BARS) return null;
  const bars = all.slice(0, t + 1);
  const atrs = atr(bars);
  const a = atrs[t];
  if (!(a > 0)) return null;
  const closes = bars.map((b) => b.close);
  const close = closes[t];
  const factors: Factor[] = [];

  const st = structureTrend(bars, t, 200, 3);
  factors.push({
    id: 'structure',
    category: 'structure',
    lean: st.trend === 'range' ? 'neutral' : st.trend,
    directional: true,
    trend: st.trend,
    high: st.highs.at(-1)?.price ?? null,
    low: st.lows.at(-1)?.price ?? null,
  });

  const brk = lastStructureBreak(bars, t);
  if (brk && brk.age <= RECENT) factors.push({ id: 'break', category: 'structure', lean: brk.dir, directional: true, brk });

  const levels = levelsReading(bars, t, a);
  const levelLean: Lean = levels.place === 'inSupport' || levels.place === 'nearSupport' ? 'up' : levels.place === 'inResistance' || levels.place === 'nearResistance' ? 'down' : 'neutral';
  factors.push({ id: 'levels', category: 'levels', lean: levelLean, directional: true, levels });

  const signal = candleSignal(bars, t, a);
  factors.push({
    id: 'candle',
    category: 'priceAction',
    lean: signal === 'bullishEngulfing' || signal === 'bullishPin' ? 'up' : signal === 'bearishEngulfing' || signal === 'bearishPin' ? 'down' : 'neutral',
    directional: true,
    signal,
  });

  const e20 = ema(closes, 20)[t];
  const e50 = ema(closes, 50)[t];
  const e200raw = ema(closes, 200)[t];
  const e200 = Number.isFinite(e200raw) ? e200raw : null;
  const upStack = close > e20 && e20 > e50 && (e200 === null || e50 > e200);
  const downStack = close < e20 && e20 < e50 && (e200 === null || e50 < e200);
  factors.push({ id: 'emaStack', category: 'trend', lean: upStack ? 'up' : downStack ? 'down' : 'neutral', directional: true, e20, e50, e200 });
  if (e200 !== null) factors.push({ id: 'ema200', category: 'trend', lean: sign(close - e200), directional: true, e200 });

  const dmi = adx(bars);
  if (Number.isFinite(dmi.adx[t])) {
    const v = dmi.adx[t];
    const strength = v >= 25 ? 'strong' : v >= 20 ? 'developing' : 'weak';
    factors.push({
      id: 'adx',
      category: 'trend',
      lean: strength === 'weak' ? 'neutral' : sign(dmi.plusDi[t] - dmi.minusDi[t]),
      directional: true,
      adx: v,
      plusDi: dmi.plusDi[t],
      minusDi: dmi.minusDi[t],
      strength,
    });
  }

  const rsiSeries = rsi(closes);
  if (Number.isFinite(rsiSeries[t])) {
    factors.push({ id: 'rsi', category: 'momentum', directional: true, ...rsiReading(rsiSeries[t]) });
  }
  const div = rsiDivergence(bars, rsiSeries, t);
  if (div) factors.push({ id: 'divergence', category: 'momentum', lean: div.kind === 'bullish' ? 'up' : 'down', directional: true, ...div });

  const m = macd(closes);
  if (Number.isFinite(m.signal[t])) {
    let crossAge: number | null = null;
    for (let k = 1; k <= RECENT && t - k >= 0 && Number.isFinite(m.hist[t - k]); k++) {
      if (Math.sign(m.hist[t - k + 1]) !== Math.sign(m.hist[t - k])) {
        crossAge = k - 1;
        break;
      }
    }
    const hist = m.hist[t];
    const line = m.macd[t];
    factors.push({
      id: 'macd',
      category: 'momentum',
      lean: hist > 0 && line > 0 ? 'up' : hist < 0 && line < 0 ? 'down' : 'neutral',
      directional: true,
      macd: line,
      signal: m.signal[t],
      hist,
      crossAge,
    });
  }

  const recentAtr = atrs.slice(Math.max(0, t - 49), t + 1);
  const ratio = a / (recentAtr.reduce((s, v) => s + v, 0) / recentAtr.length);
  factors.push({ id: 'atr', category: 'volatility', lean: 'neutral', directional: false, atr: a, ratio, state: ratio > 1.2 ? 'expanding' : ratio < 0.8 ? 'contracting' : 'normal' });

  const bb = bollinger(closes);
  const widths = bb.width.slice(Math.max(0, t - 119), t + 1).filter((w) => Number.isFinite(w));
  if (widths.length >= 20 && Number.isFinite(bb.width[t])) {
    const rank = widths.filter((w) => w < bb.width[t]).length / (widths.length - 1);
    factors.push({ id: 'bollinger', category: 'volatility', lean: 'neutral', directional: false, pctB: bb.pctB[t], rank, state: rank <= 0.2 ? 'squeeze' : rank >= 0.8 ? 'expansion' : 'normal' });
  }

  const last21 = bars.slice(Math.max(0, t - 20), t + 1);
  const vols = last21.map((b) => b.tickVolume);
  if (last21.length === 21 && vols.every((v): v is number => typeof v === 'number' && v >= 0)) {
    const mean = vols.slice(0, 20).reduce((s, v) => s + v, 0) / 20;
    if (mean > 0) {
      const r = vols[20] / mean;
      const state = r >= 1.5 ? 'high' : r < 0.7 ? 'low' : 'normal';
      factors.push({ id: 'volumeSpike', category: 'volume', lean: state === 'high' ? sign(bars[t].close - bars[t].open) : 'neutral', directional: true, ratio: r, state });
      let up = 0;
      let down = 0;
      for (const b of last21.slice(1)) {
        if (b.close > b.open) up += b.tickVolume!;
        else if (b.close < b.open) down += b.tickVolume!;
      }
      if (up + down > 0) {
        const flow = down === 0 ? Infinity : up / down;
        factors.push({ id: 'volumeFlow', category: 'volume', lean: flow >= 1.2 ? 'up' : flow <= 1 / 1.2 ? 'down' : 'neutral', directional: true, ratio: flow });
      }
    }
  }

  return { timeframe, price: close, atr: a, factors };
}

export interface ConfluenceSummary {
  reference: { timeframe: string; trend: Trend };
  up: number;
  down: number;
  neutral: number;
  aligned: number | null;
  against: number | null;
}

export interface Confluence {
  readings: Reading[];
  summary: ConfluenceSummary | null;
}

export function confluenceSummary(series: ReadonlyArray<{ timeframe: string; bars: readonly BarWithVolume[] }>): Confluence {
  const first = series[0] ? confluenceReadings(series[0].timeframe, series[0].bars, series[0].bars.length - 1) : null;
  const readings = [first, ...series.slice(1).map((s) => confluenceReadings(s.timeframe, s.bars, s.bars.length - 1))].filter(
    (r): r is Reading => r !== null,
  );
  if (!first) return { readings, summary: null };
  const st = first.factors.find((f) => f.id === 'structure');
  const trend: Trend = st && st.id === 'structure' ? st.trend : 'range';
  let up = 0;
  let down = 0;
  let neutral = 0;
  for (const r of readings)
    for (const f of r.factors) {
      if (!f.directional) continue;
      if (f.lean === 'up') up++;
      else if (f.lean === 'down') down++;
      else neutral++;
    }
  return {
    readings,
    summary: {
      reference: { timeframe: first.timeframe, trend },
      up,
      down,
      neutral,
      aligned: trend === 'up' ? up : trend === 'down' ? down : null,
      against: trend === 'up' ? down : trend === 'down' ? up : null,
    },
  };
}

const one = (v: number) => v.toFixed(1);

/** The English sentence of one factor, for prompts. */
export function readingSentence(f: Factor, price: (p: number) => string): string {
  switch (f.id) {
    case 'structure':
      return `swing structure ${f.trend === 'range' ? 'range (highs and lows overlap)' : f.trend === 'up' ? 'higher highs and higher lows' : 'lower highs and lower lows'}`;
    case 'break':
      return `${f.brk.kind === 'bos' ? 'break of structure (BOS)' : 'change of character (CHoCH)'}: a close ${f.brk.dir === 'up' ? 'above' : 'below'} the swing at ${price(f.brk.level)}, ${f.brk.age} candles ago`;
    case 'levels': {
      const places: Record<LevelPlace, string> = {
        inSupport: 'testing a support zone',
        inResistance: 'testing a resistance zone',
        inZone: 'inside a zone',
        nearSupport: 'within 0.5 ATR above support',
        nearResistance: 'within 0.5 ATR below resistance',
        between: 'between levels',
      };
      const zone = (z: LevelsReading['support']) => (z ? `${price(z.low)} – ${price(z.high)} (${one(z.distance)} ATR away)` : 'none in view');
      return `price ${places[f.levels.place]}; support ${zone(f.levels.support)}, resistance ${zone(f.levels.resistance)}`;
    }
    case 'candle': {
      const names: Record<CandleSignal, string> = {
        bullishEngulfing: 'bullish engulfing',
        bearishEngulfing: 'bearish engulfing',
        bullishPin: 'pin bar with a long lower wick',
        bearishPin: 'pin bar with a long upper wick',
        insideBar: 'inside bar',
        doji: 'doji',
        none: 'no candle pattern',
      };
      return `last candle: ${names[f.signal]}`;
    }
    case 'emaStack':
      return `EMA 20 ${price(f.e20)}, EMA 50 ${price(f.e50)}, EMA 200 ${f.e200 === null ? 'n/a' : price(f.e200)} (${f.lean === 'neutral' ? 'mixed order' : `stacked ${f.lean}`})`;
    case 'ema200':
      return `close ${f.lean === 'down' ? 'below' : 'above'} EMA 200 (${price(f.e200)})`;
    case 'adx':
      return `ADX ${Math.round(f.adx)} (${f.strength === 'developing' ? 'building' : f.strength} trend), +DI ${Math.round(f.plusDi)}, −DI ${Math.round(f.minusDi)}`;
    case 'rsi':
      return `RSI ${one(f.rsi)}${f.zone === 'normal' ? '' : `, ${f.zone}`}`;
    case 'divergence':
      return f.kind === 'bearish'
        ? `price made a higher high while RSI made a lower high, ${f.age} candles ago`
        : `price made a lower low while RSI made a higher low, ${f.age} candles ago`;
    case 'macd':
      return `MACD ${f.macd.toFixed(5)}, signal ${f.signal.toFixed(5)}, histogram ${f.hist.toFixed(5)}${f.crossAge === null ? '' : `, lines crossed ${f.crossAge} candles ago`}`;
    case 'atr':
      return `ATR ${price(f.atr)}, ${one(f.ratio)}× its 50-candle average (${f.state})`;
    case 'bollinger':
      return `Bollinger %B ${one(f.pctB)}, band width ${f.state === 'squeeze' ? 'in a squeeze' : f.state === 'expansion' ? 'expanding' : 'normal'}`;
    case 'volumeSpike':
      return `tick volume ${one(f.ratio)}× its 20-candle average (${f.state})`;
    case 'volumeFlow':
      return `tick volume on up candles ${Number.isFinite(f.ratio) ? `${one(f.ratio)}×` : 'far above'} that on down candles over 20 candles`;
  }
}

export function confluenceSentences(c: Confluence, price: (p: number) => string): string[] {
  const s = c.summary;
  if (!s) return [];
  const total = s.up + s.down + s.neutral;
  const tf = s.reference.timeframe;
  const head =
    s.reference.trend === 'range'
      ? `${tf} structure is a range: ${s.up} of ${total} readings point up, ${s.down} point down, ${s.neutral} are neutral.`
      : `${s.aligned} of ${total} readings agree with the ${tf} ${s.reference.trend}trend, ${s.against} point the other way, ${s.neutral} are neutral (equal weights; a count of the readings at this candle).`;
  const mark = (f: Factor) => (!f.directional ? 'not counted' : f.lean === 'up' ? 'points up' : f.lean === 'down' ? 'points down' : 'neutral');
  return [head, ...c.readings.map((r) => `${r.timeframe}: ${r.factors.map((f) => `${readingSentence(f, price)} [${mark(f)}]`).join('; ')}.`)];
}
