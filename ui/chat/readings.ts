// The two readings the chat borrows from the analysis pages: the chart's
// fact sentences with its levels to watch, and the similar-pattern facts.
// Until the analysis pages' own fact builders and search worker are part of
// the program, the chart reading is told from the chart read directly and
// the pattern search gives nothing; the data block's frame stays the same.
import type { Bar, ChartRead, SrZone } from '../market/search';
import { formatPairPrice } from '../shell/pairs';

export interface ChartReadingInput {
  read: ChartRead;
  symbol: string;
  timeframe: string;
  /** Only when the higher timeframe was read. */
  higherTimeframe: string | null;
}

/** One line per fact sentence, then one "label: value" per level to watch. */
export function chartReadingLines({ read, symbol, timeframe, higherTimeframe }: ChartReadingInput): string[] {
  const price = (p: number) => formatPairPrice(symbol, p);
  const zone = (z: SrZone | null) => (z === null ? '—' : `${price(z.low)} – ${price(z.high)}`);
  const facts: string[] = [];
  if (read.higher !== null && higherTimeframe !== null) facts.push(`${higherTimeframe} structure: ${read.higher.trend}.`);
  facts.push(`${timeframe} structure: ${read.main.trend}.`);
  facts.push(`Momentum: ${read.momentum}.`);
  const w = read.watch;
  const rows =
    w.trend === 'range'
      ? [
          ['Range', `${price(w.low)} – ${price(w.high)}`],
          ['Above', price(w.high)],
          ['Below', price(w.low)],
        ]
      : [
          ['Nearest above', zone(w.above)],
          ['Nearest below', zone(w.below)],
          [w.trend === 'up' ? 'Last higher low' : 'Last lower high', w.structureLevel === null ? '—' : price(w.structureLevel)],
        ];
  return [...facts.map((f) => `- ${f}`), ...rows.map(([label, value]) => `- ${label}: ${value}`)];
}

export interface PatternReadingInput {
  symbol: string;
  timeframe: string;
  candles: readonly Bar[];
}

/** The similar-pattern facts at the last candle, or null when no search can run. */
export async function patternReadingFacts(input: PatternReadingInput): Promise<string[] | null> {
  void input;
  return null;
}
