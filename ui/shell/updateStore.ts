// The update data layer: the check and the download link through the core,
// the two page-wide stores (the available update and the progress of a
// running install) and the install itself, which reports on a progress
// channel until the program restarts.
import { useEffect, useSyncExternalStore } from 'react';
import { Channel, invoke, invokeRestart } from '../bridge';

/** The reply of `update_check`. */
export interface UpdateInfo {
  latest: string | null;
  date: string | null;
  url: string | null;
  installInApp?: boolean;
}

export interface AvailableUpdate {
  version: string;
  url: string;
  date: string | null;
  installInApp: boolean;
}

export interface UpdateProgress {
  version: string;
  phase: string;
  percent?: number | null;
}

export type UpdateStatus =
  | { kind: 'checking' }
  | { kind: 'latest'; checkedAt: Date }
  | { kind: 'available'; version: string; date: Date; url: string; installInApp?: true }
  | { kind: 'failed'; reason: 'offline' | 'server' };

export const updateCheckInterval = 21_600_000;

/**
 * The check, asked only once the release site answers at all. A site that
 * does not answer fails as the check itself would ("offline"), but without a
 * failed request: the page shows that state in words, and a failed request
 * on every page load is a line in the console about nothing wrong here.
 */
export async function updateCheck(): Promise<UpdateInfo> {
  if (!(await invoke<boolean>('internet_reachable'))) throw 'offline';
  return invoke<UpdateInfo>('update_check');
}

export function updateOpen(url: string): Promise<void> {
  return invoke<void>('update_open', { url });
}

export function updateErrorKind(error: unknown): 'offline' | 'server' {
  return error === 'offline' ? 'offline' : 'server';
}

export function toAvailableUpdate(reply: UpdateInfo): AvailableUpdate | null {
  if (!reply.latest || !reply.url) return null;
  return { version: reply.latest, url: reply.url, date: reply.date, installInApp: reply.installInApp === true };
}

/** A local calendar date from exactly YYYY-MM-DD; else null. */
export function parseReleaseDate(text: string | null | undefined): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? '');
  if (!m) return null;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

export function toUpdateStatus(reply: UpdateInfo, now: Date): UpdateStatus {
  const date = parseReleaseDate(reply.date);
  if (reply.latest && reply.url && date) {
    return {
      kind: 'available',
      version: reply.latest,
      date,
      url: reply.url,
      ...(reply.installInApp === true ? { installInApp: true as const } : {}),
    };
  }
  return { kind: 'latest', checkedAt: now };
}

// A store readable with useSyncExternalStore: a value, its subscribers, a
// snapshot and a subscribe function.
function store<T>(initial: T) {
  let value = initial;
  const subscribers = new Set<() => void>();
  return {
    get: () => value,
    subscribe: (fn: () => void) => {
      subscribers.add(fn);
      return () => {
        subscribers.delete(fn);
      };
    },
    set: (next: T) => {
      value = next;
      subscribers.forEach((fn) => fn());
    },
  };
}

const available = store<AvailableUpdate | null>(null);
const progress = store<UpdateProgress | null>(null);

export const getAvailableUpdate = available.get;
export const subscribeAvailableUpdate = available.subscribe;
export const getInstallProgress = progress.get;
export const subscribeInstallProgress = progress.subscribe;
export const setInstallProgress = progress.set;

function sameUpdate(a: AvailableUpdate | null, b: AvailableUpdate | null): boolean {
  if (a === null || b === null) return a === b;
  return a.version === b.version && a.url === b.url && a.date === b.date && a.installInApp === b.installInApp;
}

/** Stores the value, telling the subscribers only when it changed. */
export function setAvailableUpdate(value: AvailableUpdate | null): void {
  if (sameUpdate(available.get(), value)) return;
  available.set(value);
}

export async function runBackgroundUpdateCheck(): Promise<void> {
  try {
    setAvailableUpdate(toAvailableUpdate(await updateCheck()));
  } catch (e) {
    // Offline is the computer's state, not a fault; anything else is noted.
    if (updateErrorKind(e) !== 'offline') console.warn('background update check failed', e);
  }
}

/** Checks when mounted and every six hours; the available update or null. */
export function useUpdateCheck(): AvailableUpdate | null {
  useEffect(() => {
    void runBackgroundUpdateCheck();
    const timer = setInterval(() => void runBackgroundUpdateCheck(), updateCheckInterval);
    return () => clearInterval(timer);
  }, []);
  return useSyncExternalStore(subscribeAvailableUpdate, getAvailableUpdate);
}

export function useInstallProgress(): UpdateProgress | null {
  return useSyncExternalStore(subscribeInstallProgress, getInstallProgress);
}

/**
 * Starts an install unless one runs. On success the program is replaced and
 * restarts, so the progress stays on screen until the page goes away (in
 * browser mode the page reloads from the new program, as the call ends with
 * the restart); on failure the progress is cleared and the error rejected.
 */
export async function installUpdate(version: string): Promise<void> {
  if (getInstallProgress() !== null) return;
  const channel = new Channel<{ phase: string; percent?: number | null }>();
  channel.onmessage = (message) => setInstallProgress({ version, ...message });
  setInstallProgress({ version, phase: 'preparing' });
  try {
    await channel.open();
    await invokeRestart('update_install', { version, progress: channel });
  } catch (e) {
    channel.onmessage = () => undefined;
    channel.close();
    setInstallProgress(null);
    throw e;
  }
}
