// The timeline's two uses of the trader's AI provider. The image read asks
// the model to read a chart from the picture alone and shows the answer as
// confluence rows. The deep read measures the screenshot first (swings from
// the candles on the picture, zones from the automatic levels), offers those
// measurements by id, and maps the ids the model names back onto the shapes.
// Whatever the model says stays outside input: only ids that were offered
// find a shape, and only known pattern names become a label.
import { confluenceBlock, levelsStructureSentence } from '../ta/explainLevels';
import { toProviderConfig, type AiConfig } from '../shell/ai/config';
import { providerShortName } from '../shell/ai/settings';
import { currentLocale, translate } from '../i18n/translate';
import { higherTimeframe, swingPivots, type Trend } from '../ta/technical';
import type { Timeframe } from '../ta/timeframes';
import { invoke } from '../bridge';
import { formatDate } from '../shell/format';
import { parseLocalIso, timeOf } from '../shell/localTime';
import { formatPairPrice, pairDisplayName } from '../shell/pairs';
import { earlierScreenshots, latestScreenshotAtOrBefore, type Screenshot, type ScreenshotTimeframe } from '../screenshots/api';
import { barsFromImageCandles, type ImageSize, type LevelSummary } from './autoLevels';
import type { PriceCalibration } from './calibration';
import { rsiReading, type ConfluenceSummary, type Lean } from './confluence';
import { newShapeId, type DrawingDocument, type DrawingNote, type LineShape } from './drawing/document';
import { imageCandles, plotArea, type ImageCandle } from './imageCandles';

const NO_PROVIDER = 'No AI provider is connected.';

// ---------------------------------------------------------------- image read

export interface ImageRead {
  structure: 'uptrend' | 'downtrend' | 'range';
  last_break: 'bos_up' | 'bos_down' | 'choch_up' | 'choch_down' | 'none';
  price_at_levels: 'in_support' | 'in_resistance' | 'near_support' | 'near_resistance' | 'between';
  support: number | null;
  resistance: number | null;
  last_candle: 'bullish_engulfing' | 'bearish_engulfing' | 'bullish_pin_bar' | 'bearish_pin_bar' | 'inside_bar' | 'doji' | 'none';
  moving_averages: 'price_above' | 'price_below' | 'mixed' | 'not_visible';
  rsi: number | null;
  macd: 'above_signal' | 'below_signal' | 'not_visible';
  divergence: 'bullish' | 'bearish' | 'none' | 'not_visible';
  candle_size: 'expanding' | 'contracting' | 'normal';
  bollinger: 'squeeze' | 'expansion' | 'normal' | 'not_visible';
  volume: 'high' | 'low' | 'normal' | 'not_visible';
}

export interface ImageReadRecord {
  read: ImageRead;
  provider: string;
  model: string;
  /** Unix seconds of the reply. */
  at: number;
}

const chartMoment = (shot: Pick<Screenshot, 'chartTime'>) => `${formatDate(parseLocalIso(shot.chartTime))} ${timeOf(shot.chartTime)}`;

export async function readChartImage(ai: AiConfig, shot: Screenshot): Promise<ImageReadRecord> {
  if (ai.kind === 'none') throw new Error(NO_PROVIDER);
  const prompt = `Chart: ${shot.symbol} (${pairDisplayName(shot.symbol)}), timeframe ${shot.timeframe}, at ${chartMoment(shot)}. Read the last candle on the right.`;
  const reply = await invoke<{ read: ImageRead }>('read_chart_image', { request: { config: toProviderConfig(ai), path: shot.filePath, prompt } });
  return { read: reply.read, provider: providerShortName(ai.kind), model: ai.model, at: Math.floor(Date.now() / 1000) };
}

export type ImageReadRow =
  | { id: 'structure'; category: 'structure'; lean: Lean; directional: true; trend: Trend }
  | { id: 'break'; category: 'structure'; lean: Lean; directional: true; kind: 'bos' | 'choch'; dir: 'up' | 'down' }
  | {
      id: 'levels';
      category: 'levels';
      lean: Lean;
      directional: true;
      place: 'inSupport' | 'inResistance' | 'nearSupport' | 'nearResistance' | 'between';
      support: number | null;
      resistance: number | null;
    }
  | { id: 'candle'; category: 'priceAction'; lean: Lean; directional: true; signal: string }
  | { id: 'ma'; category: 'trend'; lean: Lean; directional: true }
  | { id: 'rsi'; category: 'momentum'; lean: Lean; directional: true; rsi: number; zone: 'overbought' | 'oversold' | 'normal' }
  | { id: 'divergence'; category: 'momentum'; lean: Lean; directional: true; kind: 'bullish' | 'bearish' }
  | { id: 'macd'; category: 'momentum'; lean: Lean; directional: true }
  | { id: 'candleSize'; category: 'volatility'; lean: 'neutral'; directional: false; state: string }
  | { id: 'bollinger'; category: 'volatility'; lean: 'neutral'; directional: false; state: string }
  | { id: 'volume'; category: 'volume'; lean: 'neutral'; directional: false; state: string };

export type ImageRowId = ImageReadRow['id'];

const places = {
  in_support: ['inSupport', 'up'],
  near_support: ['nearSupport', 'up'],
  in_resistance: ['inResistance', 'down'],
  near_resistance: ['nearResistance', 'down'],
  between: ['between', 'neutral'],
} as const;

const candles = {
  bullish_engulfing: ['bullishEngulfing', 'up'],
  bullish_pin_bar: ['bullishPin', 'up'],
  bearish_engulfing: ['bearishEngulfing', 'down'],
  bearish_pin_bar: ['bearishPin', 'down'],
  inside_bar: ['insideBar', 'neutral'],
  doji: ['doji', 'neutral'],
  none: ['none', 'neutral'],
} as const;

export function imageReadToReadings(read: ImageRead): ImageReadRow[] {
  const trend: Trend = read.structure === 'uptrend' ? 'up' : read.structure === 'downtrend' ? 'down' : 'range';
  const rows: ImageReadRow[] = [{ id: 'structure', category: 'structure', lean: trend === 'range' ? 'neutral' : trend, directional: true, trend }];
  if (read.last_break !== 'none') {
    const [kind, dir] = read.last_break.split('_') as ['bos' | 'choch', 'up' | 'down'];
    rows.push({ id: 'break', category: 'structure', lean: dir, directional: true, kind, dir });
  }
  const [place, placeLean] = places[read.price_at_levels] ?? places.between;
  rows.push({ id: 'levels', category: 'levels', lean: placeLean, directional: true, place, support: read.support, resistance: read.resistance });
  const [signal, candleLean] = candles[read.last_candle] ?? candles.none;
  rows.push({ id: 'candle', category: 'priceAction', lean: candleLean, directional: true, signal });
  if (read.moving_averages !== 'not_visible') {
    const lean: Lean = read.moving_averages === 'price_above' ? 'up' : read.moving_averages === 'price_below' ? 'down' : 'neutral';
    rows.push({ id: 'ma', category: 'trend', lean, directional: true });
  }
  if (read.rsi !== null) rows.push({ id: 'rsi', category: 'momentum', directional: true, ...rsiReading(read.rsi) });
  if (read.divergence === 'bullish' || read.divergence === 'bearish')
    rows.push({ id: 'divergence', category: 'momentum', lean: read.divergence === 'bullish' ? 'up' : 'down', directional: true, kind: read.divergence });
  if (read.macd !== 'not_visible') rows.push({ id: 'macd', category: 'momentum', lean: read.macd === 'above_signal' ? 'up' : 'down', directional: true });
  rows.push({ id: 'candleSize', category: 'volatility', lean: 'neutral', directional: false, state: read.candle_size });
  if (read.bollinger !== 'not_visible') rows.push({ id: 'bollinger', category: 'volatility', lean: 'neutral', directional: false, state: read.bollinger });
  if (read.volume !== 'not_visible') rows.push({ id: 'volume', category: 'volume', lean: 'neutral', directional: false, state: read.volume });
  return rows;
}

export function imageReadSummary(read: ImageRead, timeframe: string): ConfluenceSummary {
  const rows = imageReadToReadings(read);
  const trend = (rows[0] as Extract<ImageReadRow, { id: 'structure' }>).trend;
  let up = 0;
  let down = 0;
  let neutral = 0;
  for (const r of rows) {
    if (!r.directional) continue;
    if (r.lean === 'up') up++;
    else if (r.lean === 'down') down++;
    else neutral++;
  }
  return {
    reference: { timeframe, trend },
    up,
    down,
    neutral,
    aligned: trend === 'up' ? up : trend === 'down' ? down : null,
    against: trend === 'up' ? down : trend === 'down' ? up : null,
  };
}

// ----------------------------------------------------------------- deep read

export interface DeepSwing {
  id: string;
  kind: 'high' | 'low';
  price: number;
  x: number;
  y: number;
}

export interface DeepSwings {
  swings: DeepSwing[];
  lastX: number;
  lastY: number;
  plotRight: number;
}

const MIN_CANDLES = 40;
const SWING_LOOKBACK = 200;
const SWINGS_OFFERED = 12;

/** The last twelve swings of the candles on the picture, numbered S1 … from the oldest. */
export function swingsOfCandles(candles: readonly ImageCandle[], c: PriceCalibration, plotRight: number): DeepSwings | null {
  if (candles.length < MIN_CANDLES) return null;
  const bars = barsFromImageCandles(candles, c);
  const last = bars.length - 1;
  const pivots = swingPivots(bars, Math.max(0, last - SWING_LOOKBACK), last).slice(-SWINGS_OFFERED);
  const swings = pivots.map((p, i): DeepSwing => {
    const k = candles[p.index];
    return { id: `S${i + 1}`, kind: p.kind, price: p.price, x: k.x, y: p.kind === 'high' ? k.top : k.bottom };
  });
  const end = candles[last];
  return { swings, lastX: end.x, lastY: (end.top + end.bottom) / 2, plotRight };
}

export async function deepReadSwings(shot: Screenshot, c: PriceCalibration | null, size: ImageSize): Promise<DeepSwings | null> {
  if (!c) return null;
  const area = plotArea(c, size);
  return swingsOfCandles(await imageCandles(shot, c, size), c, area.x1);
}

export function deepReadCaption(shot: Pick<Screenshot, 'symbol' | 'timeframe' | 'chartTime'>, label: string): string {
  return `${label}: ${shot.symbol} ${shot.timeframe} at ${chartMoment(shot)}`;
}

export interface DeepReadImage {
  path: string;
  caption: string;
}

export async function deepReadImages(shot: Screenshot): Promise<DeepReadImage[]> {
  const out: DeepReadImage[] = (await earlierScreenshots(shot, 2))
    .reverse()
    .map((s) => ({ path: s.filePath, caption: deepReadCaption(s, 'Earlier screenshot') }));
  const higher = higherTimeframe[shot.timeframe as Timeframe];
  if (higher) {
    const above = await latestScreenshotAtOrBefore(shot.symbol, higher as ScreenshotTimeframe, shot.chartTime);
    if (above) out.push({ path: above.filePath, caption: deepReadCaption(above, 'Higher timeframe') });
  }
  out.push({ path: shot.filePath, caption: deepReadCaption(shot, 'Current chart (read this one)') });
  return out;
}

export interface DeepReadInput {
  shot: Pick<Screenshot, 'symbol' | 'timeframe'>;
  summary: LevelSummary;
  swings: DeepSwing[] | null;
  appPatternName?: string;
  facts: readonly string[];
  readings: readonly string[];
  /** The drawing already holds a trend line of its own. */
  hasTrendLine: boolean;
}

export function deepReadPrompt(input: DeepReadInput): string {
  const { shot, summary } = input;
  const price = (p: number) => formatPairPrice(shot.symbol, p);
  const blocks: string[] = [
    `Instrument: ${shot.symbol} (${pairDisplayName(shot.symbol)}), timeframe ${shot.timeframe}, last price about ${price(summary.last)}.`,
    levelsStructureSentence(summary.trend, summary.overall),
  ];
  blocks.push(
    input.swings
      ? ['Swing points on the current chart, oldest first:', ...input.swings.map((s) => `- ${s.id}: swing ${s.kind} ${price(s.price)}`)].join('\n')
      : 'Swing points could not be measured on this chart; leave trend_line and pattern empty.',
  );
  blocks.push(
    summary.zones.length
      ? ['Zones:', ...summary.zones.map((z, i) => `- Z${i + 1}: ${z.tone} ${price(z.low)} – ${price(z.high)}, touched ${z.touches} times`)].join('\n')
      : 'No zones were found.',
  );
  if (input.facts.length) {
    let tail = 'Describe them in the explanation. ';
    if (input.hasTrendLine) tail += 'Leave trend_line empty. ';
    if (input.appPatternName) tail += 'Set pattern to "none".';
    blocks.push(['The app already drew these lines on the current chart (prices approximate):', ...input.facts.map((f) => `- ${f}`), tail].join('\n'));
  }
  const confluence = confluenceBlock(input.readings);
  if (confluence) blocks.push(confluence);
  blocks.push(currentLocale() === 'id' ? 'Tulis semua teks penjelasan dalam Bahasa Indonesia.' : 'Write the prose in English.');
  return blocks.join('\n\n');
}

export interface DeepRead {
  structure: string;
  key_zones: string[];
  weak_zones: string[];
  trend_line: string[];
  pattern: { name: string; points: string[] };
  explanation: string;
  above: string;
  below: string;
}

export const deepPatternNames = [
  'double_top',
  'double_bottom',
  'ascending_triangle',
  'descending_triangle',
  'symmetrical_triangle',
  'bull_flag',
  'bear_flag',
  'head_and_shoulders',
  'inverse_head_and_shoulders',
  'range',
] as const;

const isTrendLine = (s: DrawingDocument['shapes'][number]) => s.kind !== 'zone' && s.role === 'trend';

/**
 * The reply laid onto a copy of the drawing: weak zones removed, key zones
 * starred, an AI trend line and pattern lines through the named swings, and
 * the note. Ids the interface did not offer name nothing.
 */
export function applyDeepRead(
  drawing: DrawingDocument,
  read: DeepRead,
  summary: LevelSummary,
  measured: DeepSwings | null,
  appPatternName: string | undefined,
  source: { provider: string; model: string },
  t: (key: string) => string = translate,
): { drawing: DrawingDocument; note: DrawingNote } {
  const zoneShape = new Map(summary.zones.map((z, i) => [`Z${i + 1}`, z.shapeId]));
  const shapeIds = (ids: readonly string[]) => new Set(ids.map((id) => zoneShape.get(id)).filter((id): id is string => id !== undefined));
  const weak = shapeIds(read.weak_zones);
  const key = shapeIds(read.key_zones);
  const swing = new Map((measured?.swings ?? []).map((s) => [s.id, s]));

  const shapes = drawing.shapes
    .filter((s) => !weak.has(s.id))
    .map((s) => (s.kind === 'zone' && key.has(s.id) ? { ...s, key: true } : s));

  const [a, b] = read.trend_line.map((id) => swing.get(id));
  if (measured && a && b && read.trend_line.length === 2 && a.x !== b.x && !drawing.shapes.some(isTrendLine)) {
    const slope = (b.y - a.y) / (b.x - a.x);
    const endX = Math.max(b.x, measured.lastX);
    shapes.push({
      id: newShapeId(),
      kind: 'line',
      x1: a.x,
      y1: a.y,
      x2: endX,
      y2: b.y + slope * (endX - b.x),
      tone: a.kind === 'low' ? 'support' : 'resistance',
      source: 'ai',
    });
  }

  const named = (deepPatternNames as readonly string[]).includes(read.pattern.name) ? read.pattern.name : null;
  const label = appPatternName ?? (named ? t(`draw.pattern.${named}`) : undefined);
  if (!appPatternName && named) {
    const points = read.pattern.points.map((id) => swing.get(id)).filter((s): s is DeepSwing => s !== undefined);
    for (let i = 1; i < points.length; i++) {
      const line: LineShape = {
        id: newShapeId(),
        kind: 'line',
        x1: points[i - 1].x,
        y1: points[i - 1].y,
        x2: points[i].x,
        y2: points[i].y,
        tone: 'neutral',
        source: 'ai',
        role: 'pattern',
      };
      if (i === points.length - 1 && label) line.label = label;
      shapes.push(line);
    }
  }

  const note: DrawingNote = { text: read.explanation, provider: source.provider, model: source.model };
  if (read.structure) note.structure = read.structure;
  if (label) note.pattern = label;
  if (read.above) note.above = read.above;
  if (read.below) note.below = read.below;
  return { drawing: { ...drawing, shapes, note }, note };
}

export async function deepReadChart(
  ai: AiConfig,
  shot: Screenshot,
  drawing: DrawingDocument,
  summary: LevelSummary,
  size: ImageSize,
  appPatternName?: string,
  facts: readonly string[] = [],
  readings: readonly string[] = [],
): Promise<{ drawing: DrawingDocument; note: DrawingNote }> {
  if (ai.kind === 'none') throw new Error(NO_PROVIDER);
  const measured = await deepReadSwings(shot, drawing.calibration, size);
  const swings = measured ? measured.swings : null;
  const prompt = deepReadPrompt({ shot, summary, swings, appPatternName, facts, readings, hasTrendLine: drawing.shapes.some(isTrendLine) });
  const { read } = await invoke<{ read: DeepRead }>('deep_read_chart', {
    request: {
      config: toProviderConfig(ai),
      images: await deepReadImages(shot),
      prompt,
      swingIds: (swings ?? []).map((s) => s.id),
      zoneIds: summary.zones.map((_, i) => `Z${i + 1}`),
    },
  });
  return applyDeepRead(drawing, read, summary, measured, appPatternName, { provider: providerShortName(ai.kind), model: ai.model });
}
