// The data section of the settings page: where the journal lives and how
// large it is, backups made and restored, every trade as CSV, and the way
// back to a clean state (settings only, or everything).
import { ArchiveRestore, Download, FolderOpen, RotateCcw, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { SettingsRow } from '../shell/kit/SettingsRow';
import { revealItemInDir } from '../bridge';
import { formatCount, formatDate, formatTime } from '../shell/format';
import { Button, Card } from '../shell/kit';
import {
  createBackup,
  exportAllTradesCsv,
  forgetRestoredNotice,
  formatBytes,
  libraryCounts,
  loadLastBackup,
  storageInfo,
  restoredNotice,
  type LastBackup,
  type LibraryCounts,
  type StorageInfo,
} from './backupApi';
import { errorText } from '../shell/errorText';
import { ResetDialog, type ResetMode } from './ResetDialog';
import { RestoreDialog } from './RestoreDialog';
import './backup.css';

interface Notice {
  text: string;
  error: boolean;
  path?: string;
}

/** `signedIn`: the journal belongs to an account, so other accounts on this computer keep theirs. */
export function DataSection({ signedIn }: { signedIn: boolean }) {
  const { t, tn } = useT();
  const [info, setInfo] = useState<StorageInfo | null>(null);
  const [counts, setCounts] = useState<LibraryCounts | null>(null);
  const [lastBackup, setLastBackup] = useState<LastBackup | null>(null);
  const [backingUp, setBackingUp] = useState(false);
  const [exporting, setExporting] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(() => {
    const restored = restoredNotice();
    return restored === null ? null : { text: t('settings.restore.done', { contents: restored }), error: false };
  });
  // Shown once: a later visit to the section starts without it.
  useEffect(forgetRestoredNotice, []);
  const [resetMode, setResetMode] = useState<ResetMode | null>(null);
  const [restoreOpen, setRestoreOpen] = useState(false);
  const [revealError, setRevealError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    const fail = (e: unknown) => live && setNotice({ text: errorText(e), error: true });
    storageInfo().then((v) => live && setInfo(v), fail);
    libraryCounts().then((v) => live && setCounts(v), fail);
    loadLastBackup().then((v) => live && setLastBackup(v), fail);
    return () => {
      live = false;
    };
  }, []);

  const lastBackupLine =
    lastBackup === null
      ? t('settings.noBackup')
      : t('settings.lastBackup', { when: `${formatDate(new Date(lastBackup.at))} · ${formatTime(new Date(lastBackup.at))}` });

  const librarySize =
    info === null || counts === null
      ? '—'
      : [
          tn('dashboard.screenshots', counts.screenshots, { count: formatCount(counts.screenshots) }),
          tn('dashboard.trades', counts.trades, { count: formatCount(counts.trades) }),
          tn('patterns.candles', counts.candles, { count: formatCount(counts.candles) }),
          formatBytes(info.screenshotsBytes + info.databaseBytes),
        ].join(' · ');

  const backUp = async () => {
    setNotice(null);
    setBackingUp(true);
    try {
      const made = await createBackup();
      setLastBackup(made);
      setNotice({ text: t('settings.backupDone'), error: false, path: made.path });
    } catch (e) {
      setNotice({ text: errorText(e), error: true });
    } finally {
      setBackingUp(false);
    }
  };

  const exportCsv = async () => {
    setExporting(true);
    try {
      const { path, count } = await exportAllTradesCsv();
      setNotice({ text: tn('journal.exported', count), error: false, path });
    } catch (e) {
      setNotice({ text: errorText(e), error: true });
    } finally {
      setExporting(false);
    }
  };

  // A failed reveal is told beside the button that asked for it.
  const reveal = (path: string, fail: (text: string) => void) => void revealItemInDir(path).catch((e: unknown) => fail(errorText(e)));
  const revealLibrary = (path: string) => {
    setRevealError(null);
    reveal(path, setRevealError);
  };

  return (
    <div className="bk-section">
      <Card title={t('settings.card.library')} desc={t('settings.card.library.desc')}>
        <SettingsRow title={t('settings.storageLocation')} desc={t('settings.storageDesc')}>
          <div className="bk-reveal">
            <Button size="sm" icon={FolderOpen} disabled={info === null} onClick={() => info && revealLibrary(info.dataDir)}>
              {t('journal.showInFinder')}
            </Button>
            {revealError !== null && (
              <span className="text-caption text-bear" role="alert">
                {revealError}
              </span>
            )}
          </div>
        </SettingsRow>
        {signedIn && <SettingsRow title={t('settings.accountsHere')} desc={t('settings.accountsHereDesc')} />}
        <SettingsRow title={t('settings.librarySize')} wide>
          <span className="bk-size" data-library-size>
            {librarySize}
          </span>
        </SettingsRow>
      </Card>

      <Card title={t('settings.card.backup')} desc={t('settings.card.backup.desc')}>
        <SettingsRow title={t('settings.backupExport')} desc={<span data-last-backup>{lastBackupLine}</span>}>
          <div className="bk-buttons">
            <Button size="sm" icon={Download} loading={backingUp} onClick={() => void backUp()}>
              {t(backingUp ? 'settings.backingUp' : 'settings.backUpNow')}
            </Button>
            <Button size="sm" variant="ghost" loading={exporting} onClick={() => void exportCsv()}>
              {t('journal.exportCsv')}
            </Button>
          </div>
        </SettingsRow>
        <SettingsRow title={t('settings.restore.title')} desc={t('settings.restore.desc')}>
          <Button size="sm" icon={ArchiveRestore} onClick={() => setRestoreOpen(true)}>
            {t('settings.restore.button')}
          </Button>
        </SettingsRow>
        {notice !== null && (
          <div
            className={notice.error ? 'bk-notice text-bear' : 'bk-notice text-bull'}
            role={notice.error ? 'alert' : 'status'}
            data-data-notice
          >
            <span className="bk-notice__text">{notice.text}</span>
            {notice.path !== undefined && (
              <Button size="xs" variant="ghost" icon={FolderOpen} onClick={() => reveal(notice.path!, (text) => setNotice({ text, error: true }))}>
                {t('journal.showInFinder')}
              </Button>
            )}
          </div>
        )}
      </Card>

      <Card title={t('settings.card.reset')} desc={t('settings.card.reset.desc')}>
        <SettingsRow title={t('settings.reset.title')} desc={t('settings.reset.desc')} wide>
          <div className="bk-buttons">
            <Button size="sm" icon={RotateCcw} onClick={() => setResetMode('settings')}>
              {t('settings.reset.settingsButton')}
            </Button>
            <Button size="sm" variant="dangerGhost" icon={Trash2} onClick={() => setResetMode('erase')}>
              {t('settings.reset.eraseButton')}
            </Button>
          </div>
        </SettingsRow>
      </Card>

      {restoreOpen && <RestoreDialog backupsDir={info?.backupsDir ?? null} onClose={() => setRestoreOpen(false)} />}
      {resetMode !== null && <ResetDialog mode={resetMode} backupText={lastBackupLine} onClose={() => setResetMode(null)} />}
    </div>
  );
}
