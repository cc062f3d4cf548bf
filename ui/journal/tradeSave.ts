// Storing a trade from the trade page: the new images first (each becomes a
// screenshot on the timeline), then the trade with its rule checks and links
// in one batch. A save can fail half-way and be tried again, so the page keeps
// a memo across its attempts: an image stored by an earlier attempt is linked,
// not stored a second time, and once the trade row exists a retry rewrites it
// instead of logging the trade twice.
import { refusedForReload } from '../bridge';
import { createScreenshot, type Screenshot, type ScreenshotTimeframe } from '../screenshots/api';
import { moveToDay } from '../shell/localTime';
import { clearChecklistDraft } from '../trades/rules';
import { createTrade, updateTrade, type LinkedShot, type RuleChecks, type ShotKind, type TradeDraft } from '../trades/stats';

export interface PendingImage {
  blob: Blob;
  url: string;
  chartTime: string;
  timeframe: ScreenshotTimeframe;
}

export type ShotItem =
  | { key: string; kind: ShotKind; stored: Screenshot; pending?: undefined }
  | { key: string; kind: ShotKind; pending: PendingImage; stored?: undefined };

export interface SaveMemo {
  /** Item key -> the screenshot stored for it and what it was stored with. */
  shots: Map<string, { id: number; signature: string }>;
  /** The trade logged by an earlier attempt of this page. */
  tradeId: number | null;
}

export const newSaveMemo = (): SaveMemo => ({ shots: new Map(), tradeId: null });

export interface SaveRequest {
  /** The stored trade being edited, or null for a new one. */
  tradeId: number | null;
  draft: TradeDraft;
  checks: RuleChecks;
  items: readonly ShotItem[];
}

/** Saves the trade and resolves its id; the memo carries what took effect over to a retry. */
export async function saveTradeAttempt(request: SaveRequest, memo: SaveMemo): Promise<number> {
  const { draft } = request;
  const links: LinkedShot[] = [];
  for (const item of request.items) {
    if (item.stored) {
      links.push({ id: item.stored.id, kind: item.kind });
      continue;
    }
    const chartTime = moveToDay(item.pending.chartTime, draft.openedAt);
    // An image changed since it was stored (another pair or timeframe) is a new screenshot.
    const signature = JSON.stringify([chartTime, item.pending.timeframe, draft.symbol]);
    const done = memo.shots.get(item.key);
    let id: number;
    if (done && done.signature === signature) {
      id = done.id;
    } else {
      id = await createScreenshot({
        image: item.pending.blob,
        chartTime,
        timeframe: item.pending.timeframe,
        symbol: draft.symbol,
        source: null,
        note: '',
        tags: [],
      });
      memo.shots.set(item.key, { id, signature });
    }
    links.push({ id, kind: item.kind });
  }

  const existing = request.tradeId ?? memo.tradeId;
  if (existing !== null) {
    // A trade logged by an earlier attempt keeps the rule checks it was logged with.
    await updateTrade(existing, draft, links);
    if (request.tradeId === null) await forgetChecklistDraft();
    return existing;
  }
  const id = await createTrade(draft, request.checks, links);
  memo.tradeId = id;
  await forgetChecklistDraft();
  return id;
}

// The trade is stored once its batch has answered. A page about to load
// again (the program restarts, or the open journal is no longer the one it
// was opened on) cannot tidy up after it, and must not call the stored trade
// failed for that.
async function forgetChecklistDraft(): Promise<void> {
  try {
    await clearChecklistDraft();
  } catch (e) {
    if (!refusedForReload(e)) throw e;
  }
}
