// The lines and chart pattern the program draws on a screenshot by itself
// before an AI is asked about it: trend lines through the swings of the
// candles on the picture, the pattern those candles (or the journal's own
// candles) form, and English sentences stating what was drawn, for prompts.
import { breakoutState, patternAbout, patternCategory, patternName, type TextLookup } from '../ta/patternCopy';
import { translate, translateIn } from '../i18n/translate';
import type { ChartPattern, PatternHit } from '../ta/technical';
import { formatPairPrice } from '../shell/pairs';
import type { Screenshot } from '../screenshots/api';
import type { ImageSize } from './autoLevels';
import { priceAtY, type PriceCalibration } from './calibration';
import { newShapeId, type LineShape } from './drawing/document';
import { imageCandles, type ImageCandle } from './imageCandles';
import { linesCoincide, patternAtPrices, patternFromImageCandles, type Segment } from './imagePattern';
import { imageTrendLines, type ImageTrendLine } from './trendLines';
import { drawingFacts, type FactPattern } from './drawingFacts';

const MIN_CANDLES = 40;
const RECENT = 100;

type Translate = TextLookup;
const english: Translate = (key, vars) => translateIn('en', key, vars);

/** The label of the pattern on the chart: name, type when settled, breakout state and fit. */
export function patternLabel(p: ChartPattern, t: Translate): string {
  const parts = [patternName(p, t)];
  const category = patternCategory(p, t);
  if (category.type === 'continuation' || category.type === 'reversal') parts.push(t(`patterns.cp.cat.${category.type}`));
  parts.push(t(breakoutState(p).key));
  parts.push(t('draw.patternFit', { pct: `${Math.round(p.fit * 100)}%` }));
  return parts.join(' · ');
}

export interface OwnDrawing {
  shapes: LineShape[];
  trendLines: ImageTrendLine[];
  pattern: { name: string; label: string } | null;
  /** What the drawing keeps as its pattern. */
  read: { pattern: ChartPattern; window: number; source: 'image' | 'candles' } | null;
  facts: string[];
}

/**
 * The program's own lines and pattern for candles found on the picture.
 * `candlePattern` is undefined when no journal candles stand behind the
 * screenshot; then the picture's own pattern is reported and drawn. With
 * journal candles their pattern (or none) is reported and nothing is drawn
 * for it: it belongs to the candles, not to the picture's rows.
 */
export function ownDrawing(
  candles: readonly ImageCandle[],
  c: PriceCalibration,
  symbol: string,
  candlePattern: PatternHit | null | undefined,
  t: Translate = translate,
): OwnDrawing {
  const enough = candles.length >= MIN_CANDLES;
  const onImage = enough ? patternFromImageCandles(candles) : null;
  let hit: PatternHit | null;
  let source: 'image' | 'candles';
  if (candlePattern === undefined) {
    hit = onImage ? { pattern: patternAtPrices(onImage.hit.pattern, c), window: onImage.hit.window } : null;
    source = 'image';
  } else {
    hit = candlePattern;
    source = 'candles';
  }
  const patternLines = candlePattern === undefined && onImage ? onImage.lines : [];

  const recent = candles.slice(-RECENT);
  const avgHeight = recent.length ? recent.reduce((s, k) => s + (k.bottom - k.top), 0) / recent.length : 0;
  const tolerance = Math.max(4, avgHeight / 2);
  const trendLines = (enough ? imageTrendLines(candles) : []).filter((l) => !patternLines.some((p) => linesCoincide(l, p, tolerance)));

  const label = hit ? patternLabel(hit.pattern, t) : null;
  const line = (l: Segment, extra: Pick<LineShape, 'tone' | 'role'> & Partial<LineShape>): LineShape => ({
    id: newShapeId(),
    kind: 'line',
    x1: l.x1,
    y1: l.y1,
    x2: l.x2,
    y2: l.y2,
    source: 'image',
    ...extra,
  });
  const shapes: LineShape[] = [
    ...trendLines.map((l) => line(l, { tone: l.tone, role: 'trend', label: t('draw.trendLine', { count: l.touches }), touches: l.touches })),
    ...patternLines.map((l) => line(l, { tone: 'neutral', role: 'pattern', ...(l.labelled && label ? { label } : {}) })),
  ];

  let factPattern: FactPattern | null = null;
  if (hit) {
    const category = patternCategory(hit.pattern, english);
    factPattern = {
      pattern: hit.pattern,
      window: hit.window,
      name: patternName(hit.pattern, english),
      type: `${english(`patterns.cp.cat.${category.type}`)} — ${category.why}`,
      about: patternAbout(hit.pattern, english),
    };
  }
  const last = candles.at(-1);
  const lastPrice = last ? priceAtY(c, (last.top + last.bottom) / 2) : 0;
  const facts = drawingFacts(
    trendLines.map((l) => ({ tone: l.tone, startPrice: priceAtY(c, l.y1), endPrice: priceAtY(c, l.y2), touches: l.touches })),
    factPattern,
    lastPrice,
    (p) => formatPairPrice(symbol, p),
  );

  return {
    shapes,
    trendLines,
    pattern: hit && label ? { name: patternName(hit.pattern, t), label } : null,
    read: hit ? { pattern: hit.pattern, window: hit.window, source } : null,
    facts,
  };
}

export async function drawWithoutAi(
  shot: Screenshot,
  c: PriceCalibration,
  size: ImageSize,
  candlePattern: PatternHit | null | undefined,
): Promise<OwnDrawing> {
  return ownDrawing(await imageCandles(shot, c, size), c, shot.symbol, candlePattern);
}
