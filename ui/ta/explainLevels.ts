// The AI explanation of a screenshot's level reading: what was read (from
// imported candles or measured on the image), the structure, the zones, the
// lines drawn and the confluence readings, retold by the model without a
// forecast. The timeline keeps the answer as the drawing's note.
import type { AiConfig } from '../shell/ai/config';
import { providerShortName } from '../shell/ai/settings';
import type { OverallTrend, SrZone, Trend } from './technical';
import { formatPairPrice, pairDisplayName } from '../shell/pairs';
import { answerLanguageLine, coachingCall } from './facts';

export interface LevelZone extends SrZone {
  tone: 'support' | 'resistance' | 'neutral';
}

export interface LevelsSummary {
  last: number;
  candles: number;
  from: 'candles' | 'image';
  trend: Trend;
  overall: OverallTrend | null;
  zones: readonly LevelZone[];
}

export interface LevelsExplanation {
  text: string;
  provider: string;
  model: string;
}

const recentWords: Record<Trend, string> = {
  up: 'uptrend (higher highs and higher lows)',
  down: 'downtrend (lower highs and lower lows)',
  range: 'no clear trend (highs and lows overlap)',
};
const overallWords: Record<Trend, string> = { up: 'uptrend', down: 'downtrend', range: 'sideways' };
const zoneWords: Record<LevelZone['tone'], string> = {
  support: 'Support',
  resistance: 'Resistance',
  neutral: 'Zone around the current price',
};

export function levelsStructureSentence(trend: Trend, overall: OverallTrend | null): string {
  const sentences = [`Recent structure (last two swing highs and lows): ${recentWords[trend]}.`];
  if (overall !== null) {
    const words = overallWords[overall.trend];
    const move = `${overall.atrMove >= 0 ? 'a rise' : 'a fall'} of ${Math.abs(overall.atrMove).toFixed(1)} ATR`;
    sentences.push(`Overall over the last ${overall.candles} candles: ${words} (${move} from the first to the last candle).`);
    // Two swings against a long move would otherwise make the whole chart read as the swings.
    if (overall.trend !== 'range' && overall.trend !== trend) {
      sentences.push(`The recent swings run against the overall ${words}; describe both, never the chart by the recent swings alone.`);
    }
  }
  return sentences.join(' ');
}

export function confluenceBlock(readings: readonly string[]): string | null {
  if (readings.length === 0) return null;
  return [
    'Confluence readings from the imported candles (computed by the app, exact):',
    ...readings.map((r) => `- ${r}`),
    'Say how many readings agree and which disagree; describe them as they stand now, never as what comes next.',
  ].join('\n');
}

export function levelsPrompt(
  screenshot: { symbol: string; timeframe: string },
  summary: LevelsSummary,
  lines: readonly string[] = [],
  readings: readonly string[] = [],
): string {
  const { symbol, timeframe } = screenshot;
  const price = (p: number) => formatPairPrice(symbol, p);
  const kind = summary.from === 'candles' ? 'imported candles' : 'candles measured on the chart image (prices are approximate)';
  const parts: (string | null)[] = [
    `Instrument: ${symbol} (${pairDisplayName(symbol)}), timeframe ${timeframe}, last price about ${price(summary.last)}.`,
    `Read from ${summary.candles} ${kind}.`,
    levelsStructureSentence(summary.trend, summary.overall),
    summary.zones.length > 0
      ? ['Zones:', ...summary.zones.map((z) => `- ${zoneWords[z.tone]} ${price(z.low)} – ${price(z.high)}, touched ${z.touches} times`)].join('\n')
      : "No zone was touched twice inside this chart's range.",
    lines.length > 0 ? ['Lines drawn on the chart (prices measured on the image, approximate):', ...lines.map((l) => `- ${l}`)].join('\n') : null,
    confluenceBlock(readings),
    answerLanguageLine('Tulis penjelasan dalam Bahasa Indonesia.', 'Write the explanation in English.'),
  ];
  return parts.filter((p): p is string => p !== null).join('\n\n');
}

export async function explainLevels(
  config: AiConfig,
  screenshot: { symbol: string; timeframe: string },
  summary: LevelsSummary,
  lines: readonly string[] = [],
  readings: readonly string[] = [],
): Promise<LevelsExplanation> {
  if (config.kind === 'none') throw new Error('No AI provider is connected.');
  const reply = await coachingCall<{ explanation: string }>('explain_analysis', config, levelsPrompt(screenshot, summary, lines, readings));
  return { text: reply.explanation, provider: providerShortName(config.kind), model: config.model };
}
