// The one-line status under each settings section: built from one load of
// the stored values plus the live views (MetaTrader, AI check, update,
// account). Kept free of React so each line can be checked on its own.
import type { SettingsSectionId } from '../../shell/settingsSections';

export type StatusTone = 'bull' | 'attention';
export interface StatusEntry {
  text: string;
  tone?: StatusTone;
}

/** What one status load read; each field already carries its fallback. */
export interface StatusData {
  defaultPair: string | null;
  defaultTimeframe: string | null;
  theme: string | null;
  backupAt: Date | null;
  mt5On: boolean;
  aiKind: string | null;
  appVersion: string | null;
}

export interface LiveStatus {
  languageLabel: string;
  mt5State: string | null;
  aiConnected: boolean;
  updateVersion: string | null;
  signedIn: boolean;
}

export interface StatusTexts {
  t: (key: string, vars?: Record<string, string | number>) => string;
  formatDate: (date: Date) => string;
  providerLabel: (kind: string) => string;
}

/**
 * The date of the last backup, from the `at` field of its JSON record. Text
 * that is not JSON, a record without `at`, or an `at` that names no real
 * instant all read as no backup, so a damaged record never breaks the page.
 */
export function backupDate(stored: string | null): Date | null {
  if (stored === null) return null;
  let record: unknown;
  try {
    record = JSON.parse(stored);
  } catch {
    return null;
  }
  if (typeof record !== 'object' || record === null) return null;
  const at = (record as { at?: unknown }).at;
  if (typeof at !== 'string' || at === '') return null;
  const date = new Date(at);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function sectionStatusEntries(
  data: StatusData,
  live: LiveStatus,
  { t, formatDate, providerLabel }: StatusTexts,
): Partial<Record<SettingsSectionId, StatusEntry>> {
  const pair = data.defaultPair;
  const pairText =
    pair === null || pair === 'last' ? t('settings.status.lastPair') : pair === 'ALL' ? t('pairs.allPairs') : pair;
  const themeText =
    data.theme === 'light'
      ? t('settings.theme.light')
      : data.theme === 'dark'
        ? t('settings.theme.dark')
        : t('settings.theme.system');

  const entries: Partial<Record<SettingsSectionId, StatusEntry>> = {
    trading: { text: `${pairText} · ${data.defaultTimeframe ?? 'H1'}` },
    display: { text: `${live.languageLabel} · ${themeText}` },
    data: {
      text: data.backupAt
        ? t('settings.status.backedUp', { date: formatDate(data.backupAt) })
        : t('settings.status.noBackup'),
    },
    mt5: !data.mt5On
      ? { text: t('settings.status.notConnected') }
      : live.mt5State === 'connected'
        ? { text: t('settings.status.connected'), tone: 'bull' }
        : live.mt5State === 'closed'
          ? { text: t('settings.mt5.status.closed') }
          : { text: t('settings.mt5.status.waiting') },
    ai:
      data.aiKind === null
        ? { text: t('settings.status.aiOff') }
        : live.aiConnected
          ? { text: t('settings.status.aiConnected', { provider: providerLabel(data.aiKind) }), tone: 'bull' }
          : { text: providerLabel(data.aiKind) },
    about: live.updateVersion
      ? { text: t('settings.status.updateAvailable', { version: live.updateVersion }), tone: 'attention' }
      : { text: data.appVersion === null ? '—' : t('settings.status.version', { version: data.appVersion }) },
  };
  if (!live.signedIn) entries.account = { text: t('settings.status.signedOut') };
  return entries;
}
