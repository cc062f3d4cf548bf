// Automatic support and resistance zones and the trend of a screenshot. The
// candles in the journal are trusted first, when they cover the chart time
// and agree with the picture; otherwise the candles found in the image's own
// pixels stand in for them. Either way the zones land on the image through
// the screenshot's calibration.
import { candlesUpTo } from '../ta/candles';
import { coverageLag } from '../ta/coverage';
import { atr, clusterZones, overallTrend, structureTrend, swingPivots, type Bar, type OverallTrend, type Trend } from '../ta/technical';
import type { Timeframe } from '../ta/timeframes';
import { parseLocalIso } from '../shell/localTime';
import type { Screenshot } from '../screenshots/api';
import { priceAtY, yAtPrice, type PriceCalibration } from './calibration';
import { newShapeId, type DrawingDocument, type Tone, type ZoneShape } from './drawing/document';
import { imageCandles, type ImageCandle } from './imageCandles';

const BARS_FROM_DB = 250;
const MIN_BARS = 40;
const ZONE_LOOKBACK = 200;
const PER_SIDE = 3;

export type LevelsSource = 'candles' | 'image';

export interface LevelZone {
  tone: Tone;
  low: number;
  high: number;
  touches: number;
  shapeId: string;
}

export interface LevelSummary {
  trend: Trend;
  overall: OverallTrend | null;
  last: number;
  zones: LevelZone[];
  candles: number;
  from: LevelsSource;
}

export interface Mismatch {
  image: number;
  candle: number;
}

export type LevelsResult =
  | { ok: true; drawing: DrawingDocument; summary: LevelSummary; mismatch?: Mismatch }
  | { ok: false; reason: 'noCalibration' | 'noCandles' | 'noImageCandles' }
  | { ok: false; reason: 'mismatch'; mismatch: Mismatch };

export interface ImageSize {
  width: number;
  height: number;
}

export function levelsFromBars(
  bars: readonly Bar[],
  c: PriceCalibration,
  drawing: DrawingDocument,
  imageHeight: number,
  timeframe: string,
  source: LevelsSource,
): { ok: true; drawing: DrawingDocument; summary: LevelSummary } {
  const i = bars.length - 1;
  const a = atr(bars)[i];
  const price = bars[i].close;
  const edgeA = priceAtY(c, 0);
  const edgeB = priceAtY(c, imageHeight);
  const bottom = Math.min(edgeA, edgeB);
  const top = Math.max(edgeA, edgeB);

  const zones = clusterZones(swingPivots(bars, Math.max(0, i - ZONE_LOOKBACK), i), 0.6 * a, 0.3 * a).filter(
    (z) => z.touches >= 2 && z.high > bottom && z.low < top,
  );
  const resistance = zones.filter((z) => z.low > price).sort((p, q) => p.low - q.low).slice(0, PER_SIDE);
  const support = zones.filter((z) => z.high < price).sort((p, q) => q.high - p.high).slice(0, PER_SIDE);
  const neutral = zones.filter((z) => z.low <= price && price <= z.high).slice(0, 1);

  const levels: LevelZone[] = [];
  const shapes: ZoneShape[] = [];
  for (const [tone, list] of [['resistance', resistance], ['support', support], ['neutral', neutral]] as const) {
    for (const z of list) {
      const shape: ZoneShape = { id: newShapeId(), kind: 'zone', y1: yAtPrice(c, z.high), y2: yAtPrice(c, z.low), tone, source };
      shapes.push(shape);
      levels.push({ tone, low: z.low, high: z.high, touches: z.touches, shapeId: shape.id });
    }
  }

  const trend = structureTrend(bars, i).trend;
  const overall = overallTrend(bars, i);
  const next: DrawingDocument = {
    ...drawing,
    calibration: c,
    // Only the trader's own marks survive; earlier automatic, image and AI
    // shapes are replaced by this run's.
    shapes: [...drawing.shapes.filter((s) => s.source === 'manual'), ...shapes],
    trend: { dir: trend, tf: timeframe, source, ...(overall ? { overall: overall.trend } : {}) },
    note: null,
    pattern: null,
  };
  return {
    ok: true,
    drawing: next,
    summary: { trend, overall, last: price, zones: levels, candles: bars.length, from: source },
  };
}

/** The price at the middle of the rightmost candle on the picture. */
export function imageLastPrice(candles: readonly ImageCandle[], c: PriceCalibration): number | null {
  const last = candles[candles.length - 1];
  return last ? priceAtY(c, (last.top + last.bottom) / 2) : null;
}

/**
 * True when the picture cannot be showing these candles: the gap is wider
 * than five ATRs and wider than 8 % of the price span the image covers.
 */
export function priceMismatch(imagePrice: number, lastClose: number, atrValue: number, imageRange: number): boolean {
  return Math.abs(imagePrice - lastClose) > Math.max(5 * atrValue, 0.08 * imageRange);
}

export function imageRange(c: PriceCalibration, imageHeight: number): number {
  return Math.abs(priceAtY(c, imageHeight) - priceAtY(c, 0));
}

export async function autoLevelsFromCandles(shot: Screenshot, drawing: DrawingDocument, size: ImageSize): Promise<LevelsResult> {
  const c = drawing.calibration;
  if (!c) return { ok: false, reason: 'noCalibration' };
  const at = Math.floor(parseLocalIso(shot.chartTime).getTime() / 1000);
  const bars = await candlesUpTo(shot.symbol, shot.timeframe, at, BARS_FROM_DB);
  if (bars.length < MIN_BARS) return { ok: false, reason: 'noCandles' };
  const last = bars[bars.length - 1];
  if (coverageLag(last.ts, shot.timeframe as Timeframe, at, shot.symbol).kind !== 'full') return { ok: false, reason: 'noCandles' };

  const onImage = imageLastPrice(await imageCandles(shot, c, size), c);
  if (onImage !== null) {
    const a = atr(bars)[bars.length - 1];
    if (priceMismatch(onImage, last.close, a, imageRange(c, size.height))) {
      return { ok: false, reason: 'mismatch', mismatch: { image: onImage, candle: last.close } };
    }
  }
  return levelsFromBars(bars, c, drawing, size.height, shot.timeframe, 'candles');
}

/** Image candles as price bars: index for time, the body's middle for open and close. */
export function barsFromImageCandles(candles: readonly ImageCandle[], c: PriceCalibration): Bar[] {
  return candles.map((k, index) => {
    const high = priceAtY(c, k.top);
    const low = priceAtY(c, k.bottom);
    const mid = (high + low) / 2;
    return { ts: index, open: mid, high, low, close: mid };
  });
}

export async function levelsFromImage(shot: Screenshot, drawing: DrawingDocument, size: ImageSize): Promise<LevelsResult> {
  const c = drawing.calibration;
  if (!c) return { ok: false, reason: 'noCalibration' };
  const candles = await imageCandles(shot, c, size);
  if (candles.length < MIN_BARS) return { ok: false, reason: 'noImageCandles' };
  return levelsFromBars(barsFromImageCandles(candles, c), c, drawing, size.height, shot.timeframe, 'image');
}

export async function runAutoLevels(shot: Screenshot, drawing: DrawingDocument, size: ImageSize): Promise<LevelsResult> {
  const fromCandles = await autoLevelsFromCandles(shot, drawing, size);
  if (fromCandles.ok) return fromCandles;
  if (fromCandles.reason === 'mismatch') {
    const fromImage = await levelsFromImage(shot, drawing, size);
    return fromImage.ok ? { ...fromImage, mismatch: fromCandles.mismatch } : fromCandles;
  }
  if (fromCandles.reason === 'noCandles') return levelsFromImage(shot, drawing, size);
  return fromCandles;
}
