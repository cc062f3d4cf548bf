// The import preview's own thread. A large export takes seconds to read,
// parse and convert; done on the page, each of those steps held every frame
// and every key press. Here the file is read in chunks and parsed once, and
// for the zone, pair and timeframe the trader has chosen the candles, the
// zone the file's week opens suggest, the bar spacing and the gaps are worked
// out. Only typed columns and a few rows go back, so taking the answer in
// costs the page next to nothing.
import { detectBrokerZone } from '../ta/brokerTime';
import type { Candle } from '../ta/candles';
import type { Timeframe } from '../ta/timeframes';
import { findGaps } from './gaps';
import type { PreviewRequest, PreviewReply } from './importPreview';
import { csvBarsToUtc, csvBarWallTime, guessTimeframe, parseMt5Csv, readImportFileText, type CsvBar } from './mt5Csv';

const PREVIEW_ROWS = 4;

let bars: CsvBar[] = [];
// Kept for the last zone and symbol asked, as a timeframe change asks again.
let candlesOf: { zone: string; candles: Candle[] } | null = null;
let guessOf: { symbol: string; zones: string[] | null } | null = null;
let sortedWall: number[] | null = null;

function columns(candles: readonly Candle[]) {
  const n = candles.length;
  const out = {
    ts: new Float64Array(n),
    open: new Float64Array(n),
    high: new Float64Array(n),
    low: new Float64Array(n),
    close: new Float64Array(n),
    tickVolume: new Float64Array(n),
  };
  for (let i = 0; i < n; i++) {
    const c = candles[i];
    out.ts[i] = c.ts;
    out.open[i] = c.open;
    out.high[i] = c.high;
    out.low[i] = c.low;
    out.close[i] = c.close;
    out.tickVolume[i] = c.tickVolume ?? Number.NaN;
  }
  return out;
}

function derive(zone: string, symbol: string, timeframe: Timeframe | null) {
  if (candlesOf?.zone !== zone) candlesOf = { zone, candles: csvBarsToUtc(bars, zone as Parameters<typeof csvBarsToUtc>[1]) };
  if (guessOf?.symbol !== symbol) {
    sortedWall ??= bars.map(csvBarWallTime).sort((a, b) => a - b);
    guessOf = { symbol, zones: detectBrokerZone(sortedWall, symbol)?.zones ?? null };
  }
  const { candles } = candlesOf;
  return {
    columns: columns(candles),
    zones: guessOf.zones,
    spacingGuess: guessTimeframe(candles),
    gaps: timeframe === null ? [] : findGaps(candles.map((c) => c.ts), timeframe, symbol),
  };
}

function reply(message: PreviewReply, transfer: Transferable[] = []): void {
  (self as unknown as Worker).postMessage(message, transfer);
}

self.onmessage = async (e: MessageEvent<PreviewRequest>) => {
  const request = e.data;
  if (request.kind === 'read') {
    let text: string;
    try {
      text = await readImportFileText(request.file);
    } catch (err) {
      reply({ id: request.id, kind: 'failed', message: err instanceof Error ? err.message : String(err) });
      return;
    }
    try {
      const parsed = parseMt5Csv(text);
      bars = parsed.bars;
      candlesOf = guessOf = sortedWall = null;
      reply({ id: request.id, kind: 'read', rows: bars.length, skipped: parsed.skipped, preview: bars.slice(-PREVIEW_ROWS) });
    } catch (err) {
      reply({ id: request.id, kind: 'unreadable', code: err instanceof Error ? err.message : String(err) });
    }
    return;
  }
  const derived = derive(request.zone, request.symbol, request.timeframe);
  const c = derived.columns;
  reply({ id: request.id, kind: 'derived', ...derived }, [c.ts.buffer, c.open.buffer, c.high.buffer, c.low.buffer, c.close.buffer, c.tickVolume.buffer]);
};
