// Reading MetaTrader 5 bar exports: the file the terminal's "Export Bars"
// writes and the candle files of the bridge service. Both are the same text:
// a header of angle-bracketed column names, then one bar per line in the
// broker's wall clock.
import { brokerToUtc, type BrokerZone } from './brokerTime';
import { pairGroup, normalizeSymbol } from './symbols';
import { isTimeframe, timeframeSeconds, timeframes, type Timeframe } from './timeframes';

export interface CsvBar {
  date: string;
  time: string;
  open: number;
  high: number;
  low: number;
  close: number;
  tickVolume: number | null;
}

export interface Candle {
  ts: number;
  open: number;
  high: number;
  low: number;
  close: number;
  tickVolume: number | null;
}

export interface ParseResult {
  bars: CsvBar[];
  skipped: number;
}

/** The failure codes of `parseMt5Csv`; the error's message is exactly the code. */
export type ParseFailure = 'empty' | 'header' | 'rows';

const DATE_CELL = /^(\d{4})[.\-/](\d{2})[.\-/](\d{2})$/;
// Plain decimal notation only: Number() would also take "0x1A", "" and " ".
const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;
const TIME_CELL = /^(\d{0,2})(?::(\d{1,2})(?::\d{1,2}(?:\.\d*)?)?)?$/;

function readDecimal(cell: string | undefined): number | null {
  if (cell === undefined || !DECIMAL.test(cell)) return null;
  const value = Number(cell);
  return Number.isFinite(value) ? value : null;
}

// A date or time that matches the pattern but names no calendar value would
// roll into the next day or month, and a bar at a made-up time is worse than
// a skipped line, so both are counted as unreadable.
function isCalendarDate(cell: string): boolean {
  const m = DATE_CELL.exec(cell);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === mo - 1 && date.getUTCDate() === d;
}

function isClockTime(cell: string): boolean {
  const m = TIME_CELL.exec(cell);
  if (!m) return false;
  return Number(m[1] || 0) < 24 && Number(m[2] ?? 0) < 60;
}

const COLUMNS = ['DATE', 'TIME', 'OPEN', 'HIGH', 'LOW', 'CLOSE', 'TICKVOL'] as const;

export function parseMt5Csv(text: string): ParseResult {
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  const lines = body.split(/\r?\n/).filter((line) => line.trim() !== '');
  if (lines.length === 0) throw new Error('empty');

  const header = lines[0];
  const sep = header.includes('\t') ? '\t' : header.includes(';') ? ';' : ',';
  const cells = header.split(sep).map((cell) => cell.trim().replace(/[<>]/g, '').toUpperCase());
  const at: Partial<Record<(typeof COLUMNS)[number], number>> = {};
  for (const name of COLUMNS) {
    const index = cells.indexOf(name);
    if (index >= 0) at[name] = index;
  }
  if (at.DATE === undefined || at.OPEN === undefined || at.HIGH === undefined || at.LOW === undefined || at.CLOSE === undefined) {
    throw new Error('header');
  }

  const bars: CsvBar[] = [];
  let skipped = 0;
  for (let i = 1; i < lines.length; i++) {
    const row = lines[i].split(sep).map((cell) => cell.trim());
    const date = row[at.DATE];
    const time = at.TIME !== undefined && row[at.TIME] !== undefined ? row[at.TIME] : '00:00';
    const open = readDecimal(row[at.OPEN]);
    const high = readDecimal(row[at.HIGH]);
    const low = readDecimal(row[at.LOW]);
    const close = readDecimal(row[at.CLOSE]);
    if (date === undefined || !isCalendarDate(date) || !isClockTime(time) || open === null || high === null || low === null || close === null) {
      skipped++;
      continue;
    }
    // An empty volume cell is a volume of zero, not a missing one: the bar
    // stays and stores 0, as number reading has always taken "".
    const volume = at.TICKVOL !== undefined ? row[at.TICKVOL] : undefined;
    const tickVolume = volume === '' ? 0 : readDecimal(volume);
    bars.push({ date, time, open, high, low, close, tickVolume });
  }
  if (bars.length === 0) throw new Error('rows');
  return { bars, skipped };
}

/** The bar's date and time in milliseconds counted as if UTC (seconds ignored). */
export function csvBarWallTime(bar: CsvBar): number {
  const [y, mo, d] = bar.date.split(/[.\-/]/).map(Number);
  const [h, mi] = bar.time.split(':');
  return Date.UTC(y, mo - 1, d, Number(h || 0), Number(mi || 0));
}

/** One candle per UTC ts, ascending; of rows that land on one ts the latest in the file wins. */
export function csvBarsToUtc(bars: readonly CsvBar[], zone: BrokerZone): Candle[] {
  const byTs = new Map<number, Candle>();
  for (const bar of bars) {
    const ts = brokerToUtc(zone, csvBarWallTime(bar));
    byTs.set(ts, { ts, open: bar.open, high: bar.high, low: bar.low, close: bar.close, tickVolume: bar.tickVolume });
  }
  return [...byTs.values()].sort((a, b) => a.ts - b.ts);
}

export function symbolTimeframeFromFileName(fileName: string): { symbol: string | null; timeframe: Timeframe | null } {
  const stem = fileName.replace(/\.(csv|txt|tsv)$/i, '');
  const parts = stem.split(/[_\-\s]+/);
  const tf = parts.map((part) => part.toUpperCase()).find(isTimeframe) ?? null;
  const code = normalizeSymbol(parts[0] ?? '');
  // Only catalogue codes come from a name: a custom symbol is the trader's to type.
  const symbol = code !== '' && pairGroup(code) !== null ? code : null;
  return { symbol, timeframe: tf };
}

const GUESS_CANDLES = 500;

/** The timeframe whose length is the most frequent spacing among the first 500 candles. */
export function guessTimeframe(candles: ReadonlyArray<{ ts: number }>): Timeframe | null {
  const counts = new Map<number, number>();
  const n = Math.min(candles.length, GUESS_CANDLES);
  for (let i = 1; i < n; i++) {
    const spacing = candles[i].ts - candles[i - 1].ts;
    counts.set(spacing, (counts.get(spacing) ?? 0) + 1);
  }
  // A Map iterates in first-insertion order, so a strict comparison keeps the spacing met first on ties.
  let best: number | null = null;
  for (const [spacing, count] of counts) if (best === null || count > counts.get(best)!) best = spacing;
  if (best === null) return null;
  return timeframes.find((tf) => timeframeSeconds[tf] === best) ?? null;
}

/**
 * Bytes of an export to text. The terminal writes UTF-16 little-endian with
 * a byte-order mark; other tools write UTF-8 or UTF-16 without one, which the
 * zero high bytes of the ASCII header give away.
 */
export function decodeExportBytes(bytes: Uint8Array): string {
  let encoding = 'utf-8';
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) encoding = 'utf-16be';
  else if ((bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) || (bytes.length > 3 && bytes[1] === 0 && bytes[3] === 0)) {
    encoding = 'utf-16le';
  }
  return new TextDecoder(encoding).decode(bytes);
}

export async function readImportFileText(file: Blob | { bytes: Uint8Array }): Promise<string> {
  const bytes = 'bytes' in file && file.bytes instanceof Uint8Array ? file.bytes : new Uint8Array(await (file as Blob).arrayBuffer());
  return decodeExportBytes(bytes);
}
