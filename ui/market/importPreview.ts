// The page's side of the import preview: one worker per chosen file, asked
// to read it once and to work out the candles again whenever the zone, the
// pair or the timeframe changes. Answers to an older question are dropped.
import { useEffect, useRef, useState } from 'react';
import type { BrokerZone } from '../ta/brokerTime';
import type { Candle } from '../ta/candles';
import type { Timeframe } from '../ta/timeframes';
import type { CandleList } from './api';
import type { CandleGap } from './gaps';
import type { CsvBar } from './mt5Csv';

export type PreviewRequest =
  | { id: number; kind: 'read'; file: Blob }
  | { id: number; kind: 'derive'; zone: BrokerZone; symbol: string; timeframe: Timeframe | null };

interface Columns {
  ts: Float64Array;
  open: Float64Array;
  high: Float64Array;
  low: Float64Array;
  close: Float64Array;
  /** NaN where the file gave no tick volume. */
  tickVolume: Float64Array;
}

export type PreviewReply =
  | { id: number; kind: 'read'; rows: number; skipped: number; preview: CsvBar[] }
  | { id: number; kind: 'derived'; columns: Columns; zones: string[] | null; spacingGuess: Timeframe | null; gaps: CandleGap[] }
  /** The parse failed: "empty", "header" or another failure code. */
  | { id: number; kind: 'unreadable'; code: string }
  | { id: number; kind: 'failed'; message: string };

/** The file's candles as columns, turned into candles a slice at a time. */
export class CandleColumns implements CandleList {
  constructor(private readonly c: Columns) {}

  get length(): number {
    return this.c.ts.length;
  }

  ts(i: number): number {
    return this.c.ts[i];
  }

  slice(from: number, to: number): Candle[] {
    const out: Candle[] = [];
    for (let i = from; i < Math.min(to, this.length); i++) {
      const v = this.c.tickVolume[i];
      out.push({ ts: this.c.ts[i], open: this.c.open[i], high: this.c.high[i], low: this.c.low[i], close: this.c.close[i], tickVolume: Number.isNaN(v) ? null : v });
    }
    return out;
  }
}

export interface ImportRead {
  rows: number;
  skipped: number;
  /** The last rows of the file, in file order. */
  preview: CsvBar[];
}

export interface ImportDerived {
  candles: CandleColumns;
  /** The zones the file's week opens fit, or null when they tell nothing. */
  zones: BrokerZone[] | null;
  spacingGuess: Timeframe | null;
  gaps: CandleGap[];
}

export interface ImportPreview {
  read: ImportRead | null;
  /** For the zone, pair and timeframe of the last call; null while it is worked out. */
  derived: ImportDerived | null;
  /** A parse failure's code, or a read failure's message. */
  failure: { code: string } | { message: string } | null;
}

export function useImportPreview(file: Blob, zone: BrokerZone, symbol: string, timeframe: Timeframe | null): ImportPreview {
  const worker = useRef<Worker | null>(null);
  const asked = useRef(0);
  const [read, setRead] = useState<ImportRead | null>(null);
  const [derived, setDerived] = useState<ImportDerived | null>(null);
  const [failure, setFailure] = useState<ImportPreview['failure']>(null);

  useEffect(() => {
    const w = new Worker(new URL('./importWorker.ts', import.meta.url), { type: 'module' });
    worker.current = w;
    setRead(null);
    setDerived(null);
    setFailure(null);
    w.onmessage = (e: MessageEvent<PreviewReply>) => {
      const answer = e.data;
      if (answer.kind === 'read') setRead({ rows: answer.rows, skipped: answer.skipped, preview: answer.preview });
      else if (answer.kind === 'unreadable') setFailure({ code: answer.code });
      else if (answer.kind === 'failed') setFailure({ message: answer.message });
      else if (answer.id === asked.current) {
        setDerived({ candles: new CandleColumns(answer.columns), zones: answer.zones as BrokerZone[] | null, spacingGuess: answer.spacingGuess, gaps: answer.gaps });
      }
    };
    w.onerror = (e: ErrorEvent) => setFailure({ message: e.message });
    w.postMessage({ id: 0, kind: 'read', file } satisfies PreviewRequest);
    return () => {
      w.terminate();
      worker.current = null;
    };
  }, [file]);

  useEffect(() => {
    if (read === null || worker.current === null) return;
    setDerived(null);
    const id = ++asked.current;
    worker.current.postMessage({ id, kind: 'derive', zone, symbol, timeframe } satisfies PreviewRequest);
  }, [read, zone, symbol, timeframe]);

  return { read, derived, failure };
}
