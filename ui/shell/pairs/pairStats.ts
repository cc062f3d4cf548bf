import { getDb } from '../../db';

export interface PairStat {
  symbol: string;
  trades: number;
  shots: number;
  candles: boolean;
  /** The newest opened_at or chart_time (a local time text), or null. */
  last: string | null;
}

// Distinct candle symbols by a skip-scan of the candles primary key (which
// starts with the symbol): one key look-up per symbol instead of a scan of
// every candle, which would grow with years of imported bars.
export const pairStatsQuery = `
WITH RECURSIVE candle_symbols(symbol) AS (
  SELECT (SELECT MIN(symbol) FROM candles)
  UNION ALL
  SELECT (SELECT MIN(c.symbol) FROM candles AS c WHERE c.symbol > candle_symbols.symbol)
  FROM candle_symbols
  WHERE candle_symbols.symbol IS NOT NULL
)
SELECT symbol, SUM(trades) AS trades, SUM(shots) AS shots, MAX(candles) AS candles, MAX(last) AS last
FROM (
  SELECT symbol, COUNT(*) AS trades, 0 AS shots, 0 AS candles, MAX(opened_at) AS last FROM trades GROUP BY symbol
  UNION ALL
  SELECT symbol, 0, COUNT(*), 0, MAX(chart_time) FROM screenshots GROUP BY symbol
  UNION ALL
  SELECT symbol, 0, 0, 1, NULL FROM candle_symbols WHERE symbol IS NOT NULL
)
GROUP BY symbol`;

interface Row {
  symbol: string;
  trades: number;
  shots: number;
  candles: number;
  last: string | null;
}

/** Every symbol the journal holds data for, with its counts and newest time. */
export async function pairStats(): Promise<PairStat[]> {
  const db = await getDb();
  const rows = await db.select<Row[]>(pairStatsQuery);
  return rows.map((r) => ({ symbol: r.symbol, trades: r.trades, shots: r.shots, candles: r.candles > 0, last: r.last }));
}
