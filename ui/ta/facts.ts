// The chart read in words: fact sentences, levels to watch, the evidence
// object and the prompt that asks the AI to rewrite them. The trader sees the
// facts as computed; the AI only retells them, and a cloud model also gets
// the evidence as JSON so it can check itself against the numbers.
import { toProviderConfig, type AiConfig } from '../shell/ai/config';
import { currentLocale, translate } from '../i18n/translate';
import type { ChartRead, SrZone, Trend } from './technical';
import { invoke } from '../bridge';
import { formatDate, formatNumber } from '../shell/format';
import { formatPairPrice, pairDisplayName } from '../shell/pairs';
import { errorText } from '../shell/errorText';
import type { PatternSearchResult } from './patternSearch';

export const trendTextKeys: Record<Trend, string> = {
  up: 'analysis.uptrend',
  down: 'analysis.downtrend',
  range: 'analysis.range',
};

export interface FactRow {
  label: string;
  value: string;
  tone?: 'bull' | 'bear';
}

export const PATTERN_INTERPRETATION =
  "past windows in the trader's own data; continued/reversed are relative to pattern direction, not necessarily the structural trend; overlapping samples are not independent; similarity is not a probability or a forecast";

export const EVIDENCE_LIMITATIONS = [
  'Imported historical candles only; asOf is not a live quote or proof the last candle has closed.',
  'No news calendar, spread, execution costs, account risk or live order flow supplied.',
  'This describes the chart; it is not a forecast, a signal or a recommendation.',
  'Null levels or missing higher timeframe/pattern data mean unavailable, not confirmation.',
] as const;

export interface AnalysisEvidence {
  asOf: string;
  price: number;
  atr: number;
  structure: ChartRead['main'];
  higherStructure: ChartRead['higher'];
  support: SrZone | null;
  resistance: SrZone | null;
  momentum: ChartRead['momentum'];
  levelsToWatch: ChartRead['watch'];
  dataLagCandles: number;
  patterns: {
    count: number;
    counts: PatternSearchResult['counts'];
    direction: PatternSearchResult['direction'];
    averageMoveAtr: number | null;
    interpretation: string;
  } | null;
  limitations: readonly string[];
}

export function analysisFacts(read: ChartRead, symbol: string, timeframe: string, higherTimeframe: string | null): string[] {
  const price = (p: number) => formatPairPrice(symbol, p);
  const facts: string[] = [];
  if (read.higher !== null && higherTimeframe !== null) {
    const h = read.higher;
    const firsts = [h.highs[0]?.ts, h.lows[0]?.ts].filter((ts): ts is number => ts !== undefined);
    const date = h.trend === 'range' || firsts.length === 0 ? '' : formatDate(Math.min(...firsts) * 1000);
    facts.push(translate(`analysis.fact.higher.${h.trend}`, { tf: higherTimeframe, date }));
  }
  const w = read.watch;
  const main = read.main;
  if (w.trend === 'range') {
    facts.push(translate('analysis.fact.main.range', { tf: timeframe, low: price(w.low), high: price(w.high) }));
  } else if (main.trend === 'up' && main.lows.length >= 2) {
    facts.push(translate('analysis.fact.main.up', { tf: timeframe, price: price(main.lows[1].price) }));
  } else if (main.trend === 'down' && main.highs.length >= 2) {
    facts.push(translate('analysis.fact.main.down', { tf: timeframe, price: price(main.highs[1].price) }));
  }
  const pct = (level: number) => formatNumber((Math.abs(level - read.price) / read.price) * 100, 1);
  if (main.trend !== 'down' && read.resistance !== null) {
    facts.push(translate('analysis.fact.belowResistance', { pct: pct(read.resistance.low), price: price(read.resistance.low) }));
  } else if (main.trend === 'down' && read.support !== null) {
    facts.push(translate('analysis.fact.aboveSupport', { pct: pct(read.support.high), price: price(read.support.high) }));
  }
  facts.push(translate(`analysis.fact.momentum.${read.momentum}`));
  return facts;
}

export function levelsToWatchRows(read: ChartRead, symbol: string): FactRow[] {
  const price = (p: number | null) => (p === null ? '—' : formatPairPrice(symbol, p));
  const w = read.watch;
  if (w.trend === 'range') {
    return [
      { label: translate('analysis.watch.range'), value: `${price(w.low)} – ${price(w.high)}` },
      { label: translate('analysis.watch.rangeAbove', { price: price(w.high) }), value: translate('analysis.watch.endsUp') },
      { label: translate('analysis.watch.rangeBelow', { price: price(w.low) }), value: translate('analysis.watch.endsDown') },
    ];
  }
  const zone = (z: SrZone | null, role: string) =>
    z === null ? '—' : `${price(z.low)} – ${price(z.high)} · ${translate(role)}`;
  const up = w.trend === 'up';
  return [
    { label: translate('analysis.watch.above'), value: zone(w.above, 'analysis.watch.resistance'), tone: 'bear' },
    { label: translate('analysis.watch.below'), value: zone(w.below, 'analysis.watch.support'), tone: 'bull' },
    {
      label: translate(up ? 'analysis.watch.hl' : 'analysis.watch.lh'),
      value: w.structureLevel === null ? '—' : translate(up ? 'analysis.watch.hlNote' : 'analysis.watch.lhNote', { price: price(w.structureLevel) }),
    },
  ];
}

/** `anchorTime` in Unix seconds. A search made from another candle says nothing about this read. */
export function analysisEvidence(read: ChartRead, result: PatternSearchResult | null, anchorTime: number, lag = 0): AnalysisEvidence {
  const patterns =
    result !== null && result.anchor === read.anchor
      ? {
          count: result.matches.length,
          counts: result.counts,
          direction: result.direction,
          averageMoveAtr: result.avgMove,
          interpretation: PATTERN_INTERPRETATION,
        }
      : null;
  return {
    asOf: new Date(anchorTime * 1000).toISOString(),
    price: read.price,
    atr: read.atr,
    structure: read.main,
    higherStructure: read.higher,
    support: read.support,
    resistance: read.resistance,
    momentum: read.momentum,
    levelsToWatch: read.watch,
    dataLagCandles: lag,
    patterns,
    limitations: EVIDENCE_LIMITATIONS,
  };
}

export interface ExplainAnalysisInput {
  a: ChartRead;
  symbol: string;
  tf: string;
  facts: readonly string[];
  rows: readonly FactRow[];
  patterns: PatternSearchResult | null;
  /** The anchor candle's time, Unix seconds. */
  timestamp: number;
  lag?: number;
}

/** The language line every prompt ends with: frames stay English, the answer follows the interface. */
export const answerLanguageLine = (indonesian: string, english: string): string => (currentLocale() === 'id' ? indonesian : english);

export function analysisPrompt(config: AiConfig, input: ExplainAnalysisInput): string {
  const { a, symbol, tf } = input;
  const parts = [
    `Instrument: ${symbol} (${pairDisplayName(symbol)}), timeframe ${tf}, last close ${formatPairPrice(symbol, a.price)}.`,
    `Structure on ${tf}: ${translate(trendTextKeys[a.main.trend])}.`,
    ['Facts:', ...input.facts.map((f) => `- ${f}`)].join('\n'),
    ['Levels to watch:', ...input.rows.map((r) => `- ${r.label}: ${r.value}`)].join('\n'),
  ];
  // A local model's context is small and it cannot be trusted to read JSON well.
  if (config.kind !== 'local') {
    parts.push(`Authoritative evidence (JSON):\n${JSON.stringify(analysisEvidence(a, input.patterns, input.timestamp, input.lag ?? 0))}`);
  }
  parts.push(answerLanguageLine('Tulis penjelasan dalam Bahasa Indonesia.', 'Write the explanation in English.'));
  return parts.join('\n\n');
}

/** Runs a coaching command, rejecting with the command's own error text. */
export async function coachingCall<T>(command: string, config: AiConfig, prompt: string, extra: Record<string, unknown> = {}): Promise<T> {
  const provider = toProviderConfig(config);
  try {
    return await invoke<T>(command, { config: provider, prompt, ...extra });
  } catch (e) {
    throw new Error(errorText(e));
  }
}

export async function explainAnalysis(config: AiConfig, input: ExplainAnalysisInput): Promise<{ explanation: string }> {
  return coachingCall<{ explanation: string }>('explain_analysis', config, analysisPrompt(config, input));
}
