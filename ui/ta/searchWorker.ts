// The similar-pattern search on its own thread. The series arrives once and
// is kept; later requests bring only the anchor and the settings.
import type { Bar } from './technical';
import { searchSimilarPatterns, type PatternSearchSettings } from './patternSearch';

interface Request {
  id: number;
  anchor: number;
  settings: PatternSearchSettings;
  bars?: Bar[];
}

let series: Bar[] = [];

self.onmessage = (e: MessageEvent<Request>) => {
  const { id, anchor, settings, bars } = e.data;
  if (bars) series = bars;
  try {
    self.postMessage({ id, result: searchSimilarPatterns(series, anchor, settings) });
  } catch (err) {
    self.postMessage({ id, error: err instanceof Error ? err.message : String(err) });
  }
};
