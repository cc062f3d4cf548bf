// What the trader sees of the MetaTrader sync: the polled status, the pill
// row of each connection state and the "last synced" text.
import { useEffect, useState } from 'react';
import { formatDate, formatTime } from '../shell/format';
import type { PillStatus } from '../shell/kit/StatusPill';
import { sameLocalDate, type T } from './marketView';
import {
  getMt5Source,
  isMt5Connected,
  lastMt5ImportTime,
  MT5_SYNCED_EVENT,
  mt5Scan,
  mt5SyncState,
  timeAgo,
  type Mt5ConnectionState,
  type Mt5SyncState,
} from './sync';

export interface Mt5Status {
  on: boolean;
  state: Mt5SyncState | null;
  lastSync: number | null;
}

const displays: Record<Mt5ConnectionState, { pill: PillStatus; key: 'off' | 'waiting' | 'connected' | 'closed' }> = {
  notFound: { pill: 'off', key: 'off' },
  ready: { pill: 'off', key: 'off' },
  waiting: { pill: 'checking', key: 'waiting' },
  connected: { pill: 'connected', key: 'connected' },
  closed: { pill: 'off', key: 'closed' },
};

export function mt5StatusDisplay(state: Mt5ConnectionState): { pill: PillStatus; key: string } {
  return displays[state];
}

export function lastSyncText(t: T, ts: number, now: number = Math.floor(Date.now() / 1000)): string {
  const time = formatTime(ts * 1000);
  const when = sameLocalDate(ts, now) ? t('market.todayAt', { time }) : `${formatDate(ts * 1000)} ${time}`;
  const ago = timeAgo(ts, now);
  return `${when} · ${t(`settings.mt5.ago.${ago.key}`, { n: ago.n })}`;
}

/** The bar's caption: last sync (or "never") and the note of the state. */
export function syncBarCaption(status: Mt5Status, t: T, now: number): string {
  const a = status.lastSync === null ? t('market.mt5.never') : t('market.mt5.lastSync', { when: lastSyncText(t, status.lastSync, now) });
  const b = !status.on
    ? t('market.mt5.offNote')
    : status.state === 'closed'
      ? t('market.mt5.closedNote')
      : status.state === 'waiting'
        ? t('market.mt5.waitingNote')
        : t('market.mt5.connectedNote');
  return status.on || status.lastSync !== null ? `${a} · ${b}` : b;
}

export async function loadMt5Status(now: number = Math.floor(Date.now() / 1000)): Promise<Mt5Status> {
  const [on, lastSync] = await Promise.all([isMt5Connected().catch(() => false), lastMt5ImportTime().catch(() => null)]);
  if (!on) return { on, state: null, lastSync };
  const [servers, source] = await Promise.all([mt5Scan().catch(() => []), getMt5Source().catch(() => null)]);
  return { on, state: mt5SyncState(servers, source, now), lastSync };
}

export const MT5_STATUS_EVERY_MS = 15_000;

/** Null until the first load; then reloaded every 15 s, on each sync and when the key changes. */
export function useMt5Status(refreshKey?: unknown): Mt5Status | null {
  const [status, setStatus] = useState<Mt5Status | null>(null);
  useEffect(() => {
    let live = true;
    const load = () => {
      void loadMt5Status().then((s) => {
        if (live) setStatus(s);
      });
    };
    load();
    const timer = setInterval(load, MT5_STATUS_EVERY_MS);
    window.addEventListener(MT5_SYNCED_EVENT, load);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener(MT5_SYNCED_EVENT, load);
    };
  }, [refreshKey]);
  return status;
}
