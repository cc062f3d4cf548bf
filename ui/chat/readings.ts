// The two readings the chat borrows from the analysis pages: the chart's
// fact sentences with its levels to watch, and the similar-pattern facts at
// the last candle. Both come from the same builders the pages show, so the
// model is told what the trader would see there.
import { patternFacts } from '../ta/explain';
import { analysisFacts, levelsToWatchRows } from '../ta/facts';
import { readingSearchSettings } from '../ta/patternSearch';
import { searchPatternsAsync } from '../ta/searchClient';
import type { Bar, ChartRead } from '../ta/technical';

export interface ChartReadingInput {
  read: ChartRead;
  symbol: string;
  timeframe: string;
  /** Only when the higher timeframe was read. */
  higherTimeframe: string | null;
}

/** One line per fact sentence, then one "label: value" per level to watch. */
export function chartReadingLines({ read, symbol, timeframe, higherTimeframe }: ChartReadingInput): string[] {
  return [
    ...analysisFacts(read, symbol, timeframe, higherTimeframe).map((f) => `- ${f}`),
    ...levelsToWatchRows(read, symbol).map((r) => `- ${r.label}: ${r.value}`),
  ];
}

export interface PatternReadingInput {
  symbol: string;
  timeframe: string;
  candles: readonly Bar[];
}

/** The similar-pattern facts at the last candle, searched in the worker. */
export async function patternReadingFacts({ symbol, timeframe, candles }: PatternReadingInput): Promise<string[]> {
  const options = readingSearchSettings;
  const result = await searchPatternsAsync(candles, candles.length - 1, options);
  return patternFacts({
    symbol,
    timeframe,
    bars: candles,
    result,
    window: options.window,
    lookAhead: options.lookAhead,
    sameTrend: options.sameTrend,
    samePosition: options.samePosition,
    sameWeekday: options.sameWeekday,
    higher: null,
  });
}
