// Reads of the stored candles that the chart pages share: the range questions
// (latest, next, the candles up to a moment), the count per timeframe, and
// whole series kept in memory: at most four, the least recently used dropped
// first. The pending load is what is cached, so callers asking for a series
// that is still loading share one query.
import { getDb } from '../db';

export interface CachedCandle {
  ts: number;
  open: number;
  high: number;
  low: number;
  close: number;
}

const MAX_SERIES = 4;
// A Map iterates in insertion order: the first key is the least recently used.
const cache = new Map<string, Promise<CachedCandle[]>>();

/** The whole series in ascending ts. The returned list is shared: do not change it. */
export function loadCandles(symbol: string, timeframe: string): Promise<CachedCandle[]> {
  const key = `${symbol}|${timeframe}`;
  const hit = cache.get(key);
  if (hit) {
    cache.delete(key);
    cache.set(key, hit);
    return hit;
  }
  const load = (async () => {
    const db = await getDb();
    return db.select<CachedCandle[]>(
      'SELECT ts, open, high, low, close FROM candles WHERE symbol = $1 AND timeframe = $2 ORDER BY ts',
      [symbol, timeframe],
    );
  })();
  cache.set(key, load);
  // A failed load is forgotten so the next call tries again, unless a newer
  // load has already taken its place.
  load.catch(() => {
    if (cache.get(key) === load) cache.delete(key);
  });
  if (cache.size > MAX_SERIES) cache.delete(cache.keys().next().value!);
  return load;
}

export function clearCandlesCache(): void {
  cache.clear();
}

export async function candleCountsByTimeframe(symbol: string): Promise<Array<{ timeframe: string; count: number }>> {
  const db = await getDb();
  return db.select<Array<{ timeframe: string; count: number }>>(
    'SELECT timeframe, COUNT(*) AS count FROM candles WHERE symbol = $1 GROUP BY timeframe',
    [symbol],
  );
}

/** A stored candle as the candles table holds it. */
export interface Candle {
  ts: number;
  open: number;
  high: number;
  low: number;
  close: number;
  tickVolume: number | null;
}

export async function latestCandleTime(symbol: string, timeframe: string): Promise<number | null> {
  const db = await getDb();
  const rows = await db.select<Array<{ ts: number | null }>>('SELECT MAX(ts) AS ts FROM candles WHERE symbol = $1 AND timeframe = $2', [symbol, timeframe]);
  return rows[0]?.ts ?? null;
}

export async function nextCandleTime(symbol: string, timeframe: string, ts: number): Promise<number | null> {
  const db = await getDb();
  const rows = await db.select<Array<{ ts: number | null }>>(
    'SELECT MIN(ts) AS ts FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts > $3',
    [symbol, timeframe, ts],
  );
  return rows[0]?.ts ?? null;
}

export async function candlesUpTo(symbol: string, timeframe: string, ts: number, n: number): Promise<Candle[]> {
  const db = await getDb();
  const rows = await db.select<Candle[]>(
    `SELECT ts, open, high, low, close, tick_volume AS tickVolume FROM candles
     WHERE symbol = $1 AND timeframe = $2 AND ts <= $3 ORDER BY ts DESC LIMIT $4`,
    [symbol, timeframe, ts, n],
  );
  return rows.reverse();
}
