// Backups as the interface makes and restores them. The core makes the folder
// (with the screenshots and the account label); the database copy is written
// here, through the page's own connection, so it holds the journal exactly as
// the page sees it, write-ahead content included.
import { getDb, getSetting, setSetting } from '../db';
import { translate, translatePlural } from '../i18n/translate';
import { exportFileName, listTrades, tradesCsv } from '../trades/stats';
import { invoke } from '../bridge';
import { formatCount, formatNumber } from '../shell/format';
import { toLocalIso } from '../shell/localTime';
import { ALL_PAIRS } from '../shell/pairs';

export interface LastBackup {
  at: string;
  path: string;
}

export interface StorageInfo {
  dataDir: string;
  screenshotsBytes: number;
  databaseBytes: number;
  backupsDir: string;
}

export interface RestoreSummary {
  trades: number;
  screenshots: number;
  candles: number;
}

export interface BackupEntry {
  path: string;
  name: string;
  /** Seconds since 1970 of the backup's database file. */
  createdAt: number;
  version: number;
  compatible: boolean;
  summary: RestoreSummary;
}

export type RestoreStep = 'safety' | 'restoring';

/** Session-storage key carrying a restore's summary across the reload that follows it. */
export const restoredNoticeKey = 'vantorell:restored';

/** A stored `last_backup` text; anything that is not such an object counts as no backup. */
export function parseLastBackup(text: string | null): LastBackup | null {
  if (text === null) return null;
  try {
    const v: unknown = JSON.parse(text);
    if (v === null || typeof v !== 'object') return null;
    const { at, path } = v as Record<string, unknown>;
    return typeof at === 'string' && typeof path === 'string' ? { at, path } : null;
  } catch {
    return null;
  }
}

export async function loadLastBackup(): Promise<LastBackup | null> {
  return parseLastBackup(await getSetting('last_backup'));
}

export function storageInfo(): Promise<StorageInfo> {
  return invoke<StorageInfo>('storage_info');
}

/** An SQL text literal: single quotes around, every quote inside doubled. */
export const sqlTextLiteral = (text: string): string => `'${text.replaceAll("'", "''")}'`;

/** Makes one backup of the live journal; the note ends the folder's name. */
export async function createBackup(note?: string): Promise<LastBackup> {
  const now = new Date();
  const time = toLocalIso(now).replace('T', ' ').replace(':', '');
  const stamp = note ? `${time} ${note}` : time;
  const folder = await invoke<string>('prepare_backup', { stamp });
  try {
    const db = await getDb();
    await db.execute(`VACUUM INTO ${sqlTextLiteral(`${folder}/vantorell.db`)}`);
  } catch (e) {
    // A copy cut short (a full disk) would leave a half backup in Documents
    // for good: the core takes the folder away again. The database's own
    // words mean nothing to the trader.
    console.error('The backup copy failed', e);
    await invoke('discard_backup', { folder }).catch((gone: unknown) => {
      console.error('The half-made backup could not be removed', gone);
    });
    throw new Error(translate('settings.backupFailed'));
  }
  const last: LastBackup = { at: now.toISOString(), path: folder };
  await setSetting('last_backup', JSON.stringify(last));
  return last;
}

export function listBackups(): Promise<BackupEntry[]> {
  return invoke<BackupEntry[]>('list_backups');
}

/**
 * Replaces the journal with a backup's, after a safety backup of the current
 * one. A failed safety backup stops before anything is replaced.
 */
export async function restoreFromBackup(entry: BackupEntry, onStep: (step: RestoreStep) => void): Promise<RestoreSummary> {
  onStep('safety');
  const safety = await createBackup('before restore');
  onStep('restoring');
  const summary = await invoke<RestoreSummary>('restore_backup', { folder: entry.path }, { replacesJournal: true });
  // The restore brought the backup's own settings, including its last_backup.
  await setSetting('last_backup', JSON.stringify(safety));
  return summary;
}

export function summaryText(summary: RestoreSummary): string {
  return [
    translatePlural('dashboard.trades', summary.trades, { count: formatCount(summary.trades) }),
    translatePlural('dashboard.screenshots', summary.screenshots, { count: formatCount(summary.screenshots) }),
    translatePlural('patterns.candles', summary.candles, { count: formatCount(summary.candles) }),
  ].join(' · ');
}

/**
 * The summary of the restore before the last reload. Reading leaves it in
 * place: a render can be thrown away and run again before anything shows, and
 * a read that removed it would leave the render that does show with nothing.
 * The section forgets it once it is on screen.
 */
export function restoredNotice(): string | null {
  try {
    return window.sessionStorage.getItem(restoredNoticeKey);
  } catch {
    return null;
  }
}

export function forgetRestoredNotice(): void {
  try {
    window.sessionStorage.removeItem(restoredNoticeKey);
  } catch {
    // Nothing was stored to forget.
  }
}

export function rememberRestoredNotice(text: string): void {
  try {
    window.sessionStorage.setItem(restoredNoticeKey, text);
  } catch {
    // Only the notice after the reload is lost; the restore itself is done.
  }
}

/** Decimal units, as file managers show them. */
export function formatBytes(n: number): string {
  if (n >= 1e9) return `${formatNumber(n / 1e9, 1)} GB`;
  if (n >= 1e6) return `${formatNumber(n / 1e6, 1)} MB`;
  return `${formatNumber(Math.max(n, 1) / 1000, 0)} KB`;
}

export interface LibraryCounts {
  screenshots: number;
  trades: number;
  candles: number;
}

export async function libraryCounts(): Promise<LibraryCounts> {
  const db = await getDb();
  const rows = await db.select<LibraryCounts[]>(
    'SELECT (SELECT COUNT(*) FROM screenshots) AS screenshots, (SELECT COUNT(*) FROM trades) AS trades, (SELECT COUNT(*) FROM candles) AS candles',
  );
  return rows[0];
}

/** Every trade of every pair into Downloads; resolves with the saved path and the count. */
export async function exportAllTradesCsv(): Promise<{ path: string; count: number }> {
  const trades = await listTrades(null, null);
  const path = await invoke<string>('export_file', { fileName: exportFileName(ALL_PAIRS), contents: tradesCsv(trades) });
  return { path, count: trades.length };
}
