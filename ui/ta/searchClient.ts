// The page's side of the search worker: one worker per page load, made on
// first use; the series crosses over only when it is a different one.
import type { Bar } from './technical';
import type { PatternSearchResult, PatternSearchSettings } from './patternSearch';

interface Pending {
  resolve: (r: PatternSearchResult) => void;
  reject: (e: Error) => void;
}

let worker: Worker | null = null;
let nextId = 1;
let sentSeries: readonly Bar[] | null = null;
const pending = new Map<number, Pending>();

function startWorker(): Worker {
  const w = new Worker(new URL('./searchWorker.ts', import.meta.url), { type: 'module' });
  w.onmessage = (e: MessageEvent<{ id: number; result?: PatternSearchResult; error?: string }>) => {
    const p = pending.get(e.data.id);
    if (!p) return;
    pending.delete(e.data.id);
    if (e.data.result) p.resolve(e.data.result);
    else p.reject(new Error(e.data.error ?? 'The pattern search failed.'));
  };
  w.onerror = (e: ErrorEvent) => {
    // A broken worker fails everything it holds; the next search starts afresh.
    for (const p of pending.values()) p.reject(new Error(e.message));
    pending.clear();
    w.terminate();
    worker = null;
    sentSeries = null;
  };
  return w;
}

export function searchPatternsAsync(bars: readonly Bar[], anchor: number, settings: PatternSearchSettings): Promise<PatternSearchResult> {
  worker ??= startWorker();
  const id = nextId++;
  const withBars = bars !== sentSeries;
  sentSeries = bars;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject });
    worker!.postMessage(withBars ? { id, anchor, settings, bars } : { id, anchor, settings });
  });
}
