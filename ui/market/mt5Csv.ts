// Reading MetaTrader 5 bar exports: the file the terminal's "Export Bars"
// writes and the candle files of the bridge service. Both are the same text:
// a header of angle-bracketed column names, then one bar per line in the
// broker's wall clock.
import { brokerToUtc, type BrokerZone } from '../ta/brokerTime';
import { pairGroup, normalizeSymbol } from '../ta/symbols';
import type { Candle } from '../ta/candles';
import { isTimeframe, timeframeSeconds, timeframes, type Timeframe } from '../ta/timeframes';

export interface CsvBar {
  date: string;
  time: string;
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
const TIME_CELL = /^(\d{0,2})(?::(\d{1,2})(?::\d{1,2}(?:\.\d*)?)?)?$/;

function readDecimal(cell: string | undefined): number | null {
  if (cell === undefined || !isPlainDecimal(cell)) return null;
  const value = Number(cell);
  return Number.isFinite(value) ? value : null;
}

const isDigit = (code: number) => code >= 48 && code <= 57;

const isSign = (code: number) => code === 43 || code === 45;

/**
 * Plain decimal notation only, /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/:
 * Number() would also take "0x1A", "" and " ". Checked by hand, as a file
 * holds millions of price cells and this is several times faster.
 */
function isPlainDecimal(cell: string): boolean {
  const n = cell.length;
  let i = isSign(cell.charCodeAt(0)) ? 1 : 0;
  let whole = 0;
  while (i < n && isDigit(cell.charCodeAt(i))) (i++, whole++);
  if (i < n && cell.charCodeAt(i) === 46) {
    i++;
    let fraction = 0;
    while (i < n && isDigit(cell.charCodeAt(i))) (i++, fraction++);
    if (whole === 0 && fraction === 0) return false;
  } else if (whole === 0) {
    return false;
  }
  if (i < n && (cell.charCodeAt(i) | 32) === 101) {
    i++;
    if (isSign(cell.charCodeAt(i))) i++;
    let exponent = 0;
    while (i < n && isDigit(cell.charCodeAt(i))) (i++, exponent++);
    if (exponent === 0) return false;
  }
  return i === n;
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
  const lines = body.split(/\r?\n/);
  const isBlank = (line: string) => line.trim() === '';
  let first = 0;
  while (first < lines.length && isBlank(lines[first])) first++;
  if (first === lines.length) throw new Error('empty' satisfies ParseFailure);

  const header = lines[first];
  const sep = header.includes('\t') ? '\t' : header.includes(';') ? ';' : ',';
  const cells = header.split(sep).map((cell) => cell.trim().replace(/[<>]/g, '').toUpperCase());
  const at: Partial<Record<(typeof COLUMNS)[number], number>> = {};
  for (const name of COLUMNS) {
    const index = cells.indexOf(name);
    if (index >= 0) at[name] = index;
  }
  if (at.DATE === undefined || at.OPEN === undefined || at.HIGH === undefined || at.LOW === undefined || at.CLOSE === undefined) {
    throw new Error('header' satisfies ParseFailure);
  }
  const { DATE, TIME, OPEN, HIGH, LOW, CLOSE, TICKVOL } = at;

  // An export repeats each date for a whole day of bars and each time for
  // every day, so a cell already judged is not judged again.
  let lastDate = '';
  const clockTimes = new Map<string, boolean>();
  const bars: CsvBar[] = [];
  let skipped = 0;
  // Each line's cells up to the last column read, cut into one array kept
  // for the whole file: a fresh array and a string for every cell of every
  // line made the collector a good part of reading a large export.
  const lastColumn = Math.max(DATE, TIME ?? 0, OPEN, HIGH, LOW, CLOSE, TICKVOL ?? 0);
  const row: Array<string | undefined> = new Array(lastColumn + 1);
  const cell = (k: number): string | undefined => row[k]?.trim();
  for (let i = first + 1; i < lines.length; i++) {
    const line = lines[i];
    if (isBlank(line)) continue;
    // As line.split(sep) would cut them; a column past the line's end is undefined.
    for (let k = 0, start = 0; k <= lastColumn; k++) {
      if (start > line.length) {
        row[k] = undefined;
        continue;
      }
      const end = line.indexOf(sep, start);
      row[k] = line.slice(start, end < 0 ? line.length : end);
      start = end < 0 ? line.length + 1 : end + 1;
    }
    const date = cell(DATE);
    const time = TIME !== undefined && row[TIME] !== undefined ? row[TIME].trim() : '00:00';
    const open = readDecimal(cell(OPEN));
    const high = readDecimal(cell(HIGH));
    const low = readDecimal(cell(LOW));
    const close = readDecimal(cell(CLOSE));
    let timeOk = clockTimes.get(time);
    if (timeOk === undefined) {
      timeOk = isClockTime(time);
      if (clockTimes.size < 100_000) clockTimes.set(time, timeOk);
    }
    const dateOk = date !== undefined && (date === lastDate || isCalendarDate(date));
    if (!dateOk || !timeOk || open === null || high === null || low === null || close === null) {
      skipped++;
      continue;
    }
    lastDate = date;
    // An empty volume cell is a volume of zero, not a missing one: the bar
    // stays and stores 0, as number reading has always taken "".
    const volume = TICKVOL !== undefined ? cell(TICKVOL) : undefined;
    const tickVolume = volume === '' ? 0 : readDecimal(volume);
    bars.push({ date, time, open, high, low, close, tickVolume });
  }
  if (bars.length === 0) throw new Error('rows' satisfies ParseFailure);
  return { bars, skipped };
}

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;

/** The bar's date and time in milliseconds counted as if UTC (seconds ignored). */
export function csvBarWallTime(bar: CsvBar): number {
  return dayStartMs(bar.date) + clockMs(bar.time);
}

// Parsed bars carry checked cells: a date of the form YYYY.MM.DD (any of the
// three separators) and a time of up to two hour digits with optional
// minutes, so fixed positions and one split suffice.
let lastDay = '';
let lastDayMs = 0;
function dayStartMs(date: string): number {
  if (date !== lastDay) {
    lastDayMs = Date.UTC(Number(date.slice(0, 4)), Number(date.slice(5, 7)) - 1, Number(date.slice(8, 10)));
    lastDay = date;
  }
  return lastDayMs;
}

function clockMs(time: string): number {
  const colon = time.indexOf(':');
  if (colon < 0) return Number(time || 0) * HOUR_MS;
  const next = time.indexOf(':', colon + 1);
  const minutes = time.slice(colon + 1, next < 0 ? undefined : next);
  return Number(time.slice(0, colon) || 0) * HOUR_MS + Number(minutes || 0) * MINUTE_MS;
}

/** One candle per UTC ts, ascending; of rows that land on one ts the latest in the file wins. */
export function csvBarsToUtc(bars: readonly CsvBar[], zone: BrokerZone): Candle[] {
  const candles: Candle[] = new Array(bars.length);
  let ascending = true;
  for (let i = 0; i < bars.length; i++) {
    const bar = bars[i];
    const ts = brokerToUtc(zone, csvBarWallTime(bar));
    candles[i] = { ts, open: bar.open, high: bar.high, low: bar.low, close: bar.close, tickVolume: bar.tickVolume };
    if (i > 0 && ts <= candles[i - 1].ts) ascending = false;
  }
  // A terminal's export is already in time order without repeats; anything
  // else is put in order, the latest row winning a shared ts.
  if (ascending) return candles;
  const byTs = new Map<number, Candle>();
  for (const candle of candles) byTs.set(candle.ts, candle);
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
  return new TextDecoder(exportEncoding(bytes)).decode(bytes);
}

/** The encoding of an export, told by its first four bytes (or all of a shorter file). */
function exportEncoding(head: Uint8Array): string {
  if (head.length >= 2 && head[0] === 0xfe && head[1] === 0xff) return 'utf-16be';
  if ((head.length >= 2 && head[0] === 0xff && head[1] === 0xfe) || (head.length > 3 && head[1] === 0 && head[3] === 0)) return 'utf-16le';
  return 'utf-8';
}

/**
 * An export read piece by piece, as a stream of a large file delivers it,
 * to the same text as `decodeExportBytes` of all its bytes: the encoding is
 * told once four bytes are in, and a character cut between two pieces is
 * joined again by the decoder.
 */
export async function decodeExportChunks(chunks: AsyncIterable<Uint8Array> | Iterable<Uint8Array>): Promise<string> {
  let head = new Uint8Array(0);
  let decoder: TextDecoder | null = null;
  const parts: string[] = [];
  for await (const chunk of chunks) {
    if (decoder === null) {
      const joined = new Uint8Array(head.length + chunk.length);
      joined.set(head);
      joined.set(chunk, head.length);
      if (joined.length < 4) {
        head = joined;
        continue;
      }
      decoder = new TextDecoder(exportEncoding(joined));
      parts.push(decoder.decode(joined, { stream: true }));
    } else {
      parts.push(decoder.decode(chunk, { stream: true }));
    }
  }
  if (decoder === null) return decodeExportBytes(head);
  parts.push(decoder.decode());
  return parts.join('');
}

/** The chosen file's text, read in chunks rather than copied whole first. */
export function readImportFileText(file: Blob): Promise<string> {
  const reader = file.stream().getReader();
  return decodeExportChunks({
    async *[Symbol.asyncIterator]() {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        yield value;
      }
    },
  });
}
