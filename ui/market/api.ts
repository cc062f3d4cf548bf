// The candles data layer: all SQL on `candles` and `candle_imports`. It keeps
// the broker zone setting, guesses the zone from stored candles, re-times them
// when the zone changes, reports coverage per series, imports in slices with
// an import record. The reads the chart pages share live in ta/candles.ts.
import { dbTransaction, executeInOrder, getDb, getSetting, setSetting, type SqlValue, type Statement } from '../db';
import { parseLocalIso } from '../shell/localTime';
import {
  brokerToUtc,
  isBrokerZone,
  utcToBroker,
  weekOpensFromGaps,
  zoneDetectExcluded,
  zoneFromWeekOpens,
  type BrokerZone,
  type ZoneGuess,
} from '../ta/brokerTime';
import { clearCandlesCache, type Candle } from '../ta/candles';
import { coverageAt } from '../ta/coverage';
import { classifyGaps, type CandleGap } from './gaps';
import { isTimeframe, maxBarGap, type Timeframe } from '../ta/timeframes';

const ZONE_KEY = 'broker_timezone';
const DEFAULT_ZONE: BrokerZone = 'us-dst';
// 400 candles × 8 columns = 3,200 bound values per insert.
const SLICE = 400;

export interface CandleCoverage {
  symbol: string;
  timeframe: Timeframe;
  count: number;
  first: number;
  last: number;
  lastImport: string | null;
  gaps: CandleGap[];
  holidays: CandleGap[];
}

export type UnmatchedReason = 'noData' | 'before' | 'after' | 'gap' | 'partial';

export interface UnmatchedShot {
  id: number;
  chartTime: string;
  timeframe: string;
  symbol: string;
  reason: UnmatchedReason;
  edge: number | null;
  lag?: number;
  edgeEnd?: number;
}

export interface ScreenshotCoverage {
  total: number;
  matched: number;
  partial: number;
  unmatched: UnmatchedShot[];
}

// ------------------------------------------------------------ the zone ----

export async function loadBrokerZone(): Promise<BrokerZone> {
  const stored = await getSetting(ZONE_KEY);
  return isBrokerZone(stored) ? stored : DEFAULT_ZONE;
}

export async function saveBrokerZone(zone: BrokerZone): Promise<void> {
  await setSetting(ZONE_KEY, zone);
}

/** [ts before, ts after] of neighbours more than `threshold` seconds apart, ascending. */
async function candleGapPairs(symbol: string, timeframe: string, threshold: number): Promise<Array<[number, number]>> {
  const db = await getDb();
  const rows = await db.select<Array<{ a: number; b: number }>>(
    `SELECT prev AS a, ts AS b FROM (
       SELECT ts, LAG(ts) OVER (ORDER BY ts) AS prev FROM candles WHERE symbol = $1 AND timeframe = $2
     ) WHERE prev IS NOT NULL AND ts - prev > $3 ORDER BY ts`,
    [symbol, timeframe, threshold],
  );
  return rows.map((r) => [r.a, r.b]);
}

// The query keeps pairs of more than 35 hours, just under the 36-hour
// week-open test, which is applied to the wall-clock values afterwards.
const WEEK_GAP_QUERY_SECONDS = 126_000;

export async function detectZoneFromSavedCandles(zoneInUse: BrokerZone): Promise<ZoneGuess | null> {
  const db = await getDb();
  const best = await db.select<Array<{ symbol: string; timeframe: string }>>(
    `SELECT symbol, timeframe, COUNT(*) AS n FROM candles
     WHERE timeframe IN ('M5', 'M15', 'M30', 'H1') AND symbol NOT IN (SELECT value FROM json_each($1))
     GROUP BY symbol, timeframe ORDER BY n DESC, symbol, timeframe LIMIT 1`,
    [JSON.stringify(zoneDetectExcluded)],
  );
  if (best.length === 0) return null;
  const { symbol, timeframe } = best[0];
  const pairs = await candleGapPairs(symbol, timeframe, WEEK_GAP_QUERY_SECONDS);
  const wall = pairs.map(([a, b]) => [utcToBroker(zoneInUse, a), utcToBroker(zoneInUse, b)] as [number, number]);
  return zoneFromWeekOpens(weekOpensFromGaps(wall), symbol);
}

// ----------------------------------------------------------- re-timing ----

let retiming: Promise<unknown> = Promise.resolve();

/**
 * Runs a candle writer alone: re-timing and the MetaTrader sync pass both go
 * through here, so a pass never reads the zone or the newest candle while the
 * stored candles are being moved to another zone, and a re-time never reads
 * the candles while a pass is writing.
 */
export function exclusiveCandleWrite<T>(task: () => Promise<T>): Promise<T> {
  const run = retiming.then(task, task);
  retiming = run.catch(() => undefined);
  return run;
}

const REPAIR = 'UPDATE candles SET ts = -ts WHERE ts < 0';

function placeholders(from: number, count: number): string {
  return Array.from({ length: count }, (_, i) => `$${from + i}`).join(', ');
}

/**
 * Moves every stored candle from the wall clock of zone `from` to that of
 * zone `to` and stores `to` as the broker zone, all in one transaction: a
 * failure leaves candles and setting as they were, and a retry never shifts
 * a candle twice. The mapping is not one-to-one at clock changes (a skipped
 * New York hour maps onto the hour before), so candles that would land on
 * one time are settled first: the later one is kept, as when a file is read.
 */
export function retimeSavedCandles(from: BrokerZone, to: BrokerZone): Promise<number> {
  return exclusiveCandleWrite(async () => {
    const db = await getDb();
    if (from === to) {
      await db.execute(REPAIR);
      clearCandlesCache();
      return 0;
    }
    // Negative ts are rows an interrupted run had moved; the repair at the
    // head of the batch turns them positive, so read them that way too.
    const rows = await db.select<Array<{ symbol: string; timeframe: string; ts: number }>>(
      'SELECT symbol, timeframe, ABS(ts) AS ts FROM candles ORDER BY symbol, timeframe, ABS(ts)',
    );

    const statements: Statement[] = [{ sql: REPAIR }];
    const moves = new Map<string, { symbol: string; timeframe: string; delta: number; ts: number[] }>();
    let moved = 0;

    let i = 0;
    while (i < rows.length) {
      const { symbol, timeframe } = rows[i];
      let j = i;
      // target → original ts of the candle kept there (rows are ascending, so the last seen is the later one)
      const kept = new Map<number, number>();
      const dropped: number[] = [];
      for (; j < rows.length && rows[j].symbol === symbol && rows[j].timeframe === timeframe; j++) {
        const ts = rows[j].ts;
        const target = brokerToUtc(to, utcToBroker(from, ts));
        const earlier = kept.get(target);
        if (earlier !== undefined) dropped.push(earlier);
        kept.set(target, ts);
      }
      for (let k = 0; k < dropped.length; k += SLICE) {
        const slice = dropped.slice(k, k + SLICE);
        statements.push({
          sql: `DELETE FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts IN (${placeholders(3, slice.length)})`,
          values: [symbol, timeframe, ...slice],
        });
      }
      for (const [target, ts] of kept) {
        const delta = target - ts;
        if (delta === 0) continue;
        const key = `${symbol}|${timeframe}|${delta}`;
        let group = moves.get(key);
        if (!group) {
          group = { symbol, timeframe, delta, ts: [] };
          moves.set(key, group);
        }
        group.ts.push(ts);
      }
      i = j;
    }

    // Phase 1 parks every moved row at its new ts negated, so no moved row can
    // meet one that has not moved yet; phase 2 makes them positive again.
    for (const group of moves.values()) {
      for (let k = 0; k < group.ts.length; k += SLICE) {
        const slice = group.ts.slice(k, k + SLICE);
        statements.push({
          sql: `UPDATE candles SET ts = -(ts + $1) WHERE symbol = $2 AND timeframe = $3 AND ts IN (${placeholders(4, slice.length)})`,
          values: [group.delta, group.symbol, group.timeframe, ...slice],
        });
        moved += slice.length;
      }
    }
    statements.push({ sql: REPAIR });
    statements.push({
      sql: 'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
      values: [ZONE_KEY, to],
    });
    await dbTransaction(statements);
    clearCandlesCache();
    return moved;
  });
}

// ------------------------------------------------------------ coverage ----

export async function candleCoverage(symbol: string | null): Promise<CandleCoverage[]> {
  const db = await getDb();
  const select = `SELECT c.symbol AS symbol, c.timeframe AS timeframe, COUNT(*) AS count, MIN(c.ts) AS first, MAX(c.ts) AS last,
      (SELECT MAX(i.imported_at) FROM candle_imports i WHERE i.symbol = c.symbol AND i.timeframe = c.timeframe) AS lastImport
    FROM candles c`;
  const rows = await (symbol === null
    ? db.select<Array<Omit<CandleCoverage, 'gaps' | 'holidays'>>>(`${select} GROUP BY c.symbol, c.timeframe ORDER BY c.symbol`)
    : db.select<Array<Omit<CandleCoverage, 'gaps' | 'holidays'>>>(
        `${select} WHERE c.symbol = $1 GROUP BY c.symbol, c.timeframe ORDER BY c.symbol`,
        [symbol],
      ));
  const result: CandleCoverage[] = [];
  for (const row of rows) {
    const tf = row.timeframe;
    const pairs = isTimeframe(tf) ? await candleGapPairs(row.symbol, tf, maxBarGap(tf)) : [];
    const all = isTimeframe(tf) ? classifyGaps(pairs, tf, row.symbol) : [];
    result.push({
      ...row,
      gaps: all.filter((g) => g.holiday === null),
      holidays: all.filter((g) => g.holiday !== null),
    });
  }
  return result;
}

export async function existingCandleTimes(symbol: string, timeframe: string, first: number, last: number): Promise<Set<number>> {
  const db = await getDb();
  const rows = await db.select<Array<{ ts: number }>>(
    'SELECT ts FROM candles WHERE symbol = $1 AND timeframe = $2 AND ts >= $3 AND ts <= $4',
    [symbol, timeframe, first, last],
  );
  return new Set(rows.map((r) => r.ts));
}

// -------------------------------------------------------------- import ----

function insertSql(count: number): string {
  const groups = Array.from({ length: count }, (_, k) => `(${placeholders(8 * k + 1, 8)})`).join(', ');
  return (
    `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ${groups} ` +
    'ON CONFLICT (symbol, timeframe, ts) DO UPDATE SET open = excluded.open, high = excluded.high, ' +
    'low = excluded.low, close = excluded.close, tick_volume = excluded.tick_volume'
  );
}

// The text of a full slice is the same for every slice of every import, so
// its 3,200 placeholders are written out once, not once per slice.
let fullSliceSql: string | undefined;
function sliceSql(count: number): string {
  if (count !== SLICE) return insertSql(count);
  return (fullSliceSql ??= insertSql(SLICE));
}

/**
 * Stores candles in slices of 400; a candle already stored takes the new
 * prices, nothing is deleted. Then one import record (rows = candles given,
 * added = the caller's count of new ones). A failing slice stops the import:
 * the slices already written stay, and no record is written.
 */
/**
 * Candles in time order, read a slice at a time: an array, or the columns a
 * large file's preview holds, which are turned into candles only slice by
 * slice as they are written.
 */
export interface CandleList {
  readonly length: number;
  slice(from: number, to: number): readonly Candle[];
}

export async function importCandles(
  symbol: string,
  timeframe: string,
  candles: CandleList,
  added: number,
  fileName: string,
  onProgress?: (fraction: number) => void,
  replacePrevious = false,
): Promise<void> {
  const db = await getDb();
  // Each slice is its own statement, written in order; the next one is built
  // while the one before it travels and is written.
  function* slices() {
    for (let k = 0; k < candles.length; k += SLICE) {
      const slice = candles.slice(k, k + SLICE);
      const values: SqlValue[] = [];
      for (const c of slice) values.push(symbol, timeframe, c.ts, c.open, c.high, c.low, c.close, c.tickVolume ?? null);
      yield { sql: sliceSql(slice.length), values };
    }
  }
  await executeInOrder(slices(), (i) => onProgress?.(Math.min(1, ((i + 1) * SLICE) / candles.length)));
  clearCandlesCache();
  if (replacePrevious) {
    await db.execute('DELETE FROM candle_imports WHERE symbol = $1 AND timeframe = $2 AND file_name = $3', [symbol, timeframe, fileName]);
  }
  await db.execute('INSERT INTO candle_imports (symbol, timeframe, file_name, rows, added) VALUES ($1, $2, $3, $4, $5)', [
    symbol,
    timeframe,
    fileName,
    candles.length,
    added,
  ]);
}

// ------------------------------------------------- screenshot coverage ----

export async function screenshotCoverage(symbol: string | null): Promise<ScreenshotCoverage> {
  const db = await getDb();
  const shots = await (symbol === null
    ? db.select<Array<{ id: number; chartTime: string; timeframe: string; symbol: string }>>(
        'SELECT id, chart_time AS chartTime, timeframe, symbol FROM screenshots ORDER BY chart_time',
      )
    : db.select<Array<{ id: number; chartTime: string; timeframe: string; symbol: string }>>(
        'SELECT id, chart_time AS chartTime, timeframe, symbol FROM screenshots WHERE symbol = $1 ORDER BY chart_time',
        [symbol],
      ));
  const at = new Map(shots.map((s) => [s.id, Math.floor(parseLocalIso(s.chartTime).getTime() / 1000)]));
  const edges = new Map<number, { prev: number | null; next: number | null }>();
  if (shots.length > 0) {
    const rows = await db.select<Array<{ id: number; prev: number | null; next: number | null }>>(
      `SELECT json_extract(e.value, '$[0]') AS id,
         (SELECT MAX(c.ts) FROM candles c WHERE c.symbol = json_extract(e.value, '$[1]')
            AND c.timeframe = json_extract(e.value, '$[2]') AND c.ts <= json_extract(e.value, '$[3]')) AS prev,
         (SELECT MIN(c.ts) FROM candles c WHERE c.symbol = json_extract(e.value, '$[1]')
            AND c.timeframe = json_extract(e.value, '$[2]') AND c.ts > json_extract(e.value, '$[3]')) AS next
       FROM json_each($1) e`,
      [JSON.stringify(shots.map((s) => [s.id, s.symbol, s.timeframe, at.get(s.id)]))],
    );
    for (const r of rows) edges.set(r.id, { prev: r.prev, next: r.next });
  }
  const unmatched: UnmatchedShot[] = [];
  for (const shot of shots) {
    const { prev, next } = edges.get(shot.id) ?? { prev: null, next: null };
    const moment = at.get(shot.id)!;
    // A timeframe outside the six has no candles at all.
    const result = isTimeframe(shot.timeframe) && Number.isFinite(moment)
      ? coverageAt(prev, next, shot.timeframe, moment, shot.symbol)
      : ({ kind: 'noData' } as const);
    const base = { id: shot.id, chartTime: shot.chartTime, timeframe: shot.timeframe, symbol: shot.symbol };
    switch (result.kind) {
      case 'full':
        break;
      case 'noData':
        unmatched.push({ ...base, reason: 'noData', edge: null });
        break;
      case 'partial':
        unmatched.push({ ...base, reason: 'partial', edge: result.edge, lag: result.lag });
        break;
      case 'gap':
        unmatched.push({ ...base, reason: 'gap', edge: result.edge, edgeEnd: result.edgeEnd });
        break;
      default:
        unmatched.push({ ...base, reason: result.kind, edge: result.edge });
    }
  }
  return {
    total: shots.length,
    matched: shots.length - unmatched.length,
    partial: unmatched.filter((u) => u.reason === 'partial').length,
    unmatched,
  };
}
