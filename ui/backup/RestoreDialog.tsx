// Picks one of this account's backups and puts it in place of the journal,
// after a safety backup of the current one. While it runs the dialog stays
// open and says which step is under way; the page reloads afterwards so every
// part of it reads the restored journal.
import { ArchiveRestore, FolderOpen, LoaderCircle } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { revealItemInDir } from '../bridge';
import { formatDate, formatTime } from '../shell/format';
import { Button } from '../shell/kit';
import { Modal } from '../shell/support/Modal';
import { errorText } from '../shell/errorText';
import {
  listBackups,
  rememberRestoredNotice,
  restoreFromBackup,
  summaryText,
  type BackupEntry,
  type RestoreStep,
} from './backupApi';
import './backup.css';

const stepTexts: Record<RestoreStep, string> = {
  safety: 'settings.restore.stepSafety',
  restoring: 'settings.restore.stepRestoring',
};

export function RestoreDialog({ backupsDir, onClose }: { backupsDir: string | null; onClose: () => void }) {
  const { t } = useT();
  const groupName = useId();
  const [entries, setEntries] = useState<BackupEntry[] | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  const [step, setStep] = useState<RestoreStep | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = step !== null;

  useEffect(() => {
    let live = true;
    listBackups().then(
      (list) => {
        if (!live) return;
        setEntries(list);
        setSelected(list.find((e) => e.compatible)?.path ?? null);
      },
      (e: unknown) => {
        if (!live) return;
        setEntries([]);
        setError(errorText(e));
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const confirm = async () => {
    const entry = entries?.find((e) => e.path === selected);
    if (!entry) return;
    setError(null);
    try {
      const summary = await restoreFromBackup(entry, setStep);
      rememberRestoredNotice(summaryText(summary));
      window.location.hash = '#/settings';
      window.location.reload();
    } catch (e) {
      setError(errorText(e));
      setStep(null);
    }
  };

  const title = t('settings.restore.modalTitle');
  return (
    <Modal
      title={title}
      subtitle={t('settings.restore.body')}
      icon={ArchiveRestore}
      width={560}
      onClose={running ? () => {} : onClose}
      footer={
        <>
          {running && (
            <span role="status" className="bk-step text-fg-secondary">
              <LoaderCircle size={14} className="animate-spin" aria-hidden />
              {t(stepTexts[step])}
            </span>
          )}
          <span className="vs-spacer" />
          <Button variant="ghost" disabled={running} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="primary" icon={ArchiveRestore} loading={running} disabled={selected === null} onClick={() => void confirm()}>
            {t('settings.restore.confirm')}
          </Button>
        </>
      }
    >
      <div className="bk-restore">
        {entries === null ? (
          <p className="bk-restore__loading text-fg-secondary" role="status">
            <LoaderCircle size={16} className="animate-spin" aria-hidden />
            {t('settings.restore.loading')}
          </p>
        ) : entries.length === 0 ? (
          <p className="bk-restore__empty text-fg-secondary">{t('settings.restore.empty')}</p>
        ) : (
          <div role="radiogroup" aria-label={title} className="bk-restore__list">
            {entries.map((entry) => {
              const made = new Date(entry.createdAt * 1000);
              const on = entry.path === selected;
              return (
                <label
                  key={entry.path}
                  className={['bk-backup', on && 'bk-backup--selected', !entry.compatible && 'bk-backup--disabled'].filter(Boolean).join(' ')}
                >
                  <input
                    type="radio"
                    name={groupName}
                    value={entry.path}
                    checked={on}
                    disabled={!entry.compatible || running}
                    onChange={() => setSelected(entry.path)}
                  />
                  <span className="bk-backup__words">
                    <span className="bk-backup__when">{`${formatDate(made)} · ${formatTime(made)}`}</span>
                    <span className="text-caption text-fg-muted">
                      {entry.compatible ? summaryText(entry.summary) : t('settings.restore.newer')}
                    </span>
                  </span>
                  <span className="bk-backup__name text-caption text-fg-muted" title={entry.name}>
                    {entry.name}
                  </span>
                </label>
              );
            })}
          </div>
        )}
        <p className="bk-restore__other text-caption text-fg-muted">
          {t('settings.restore.otherMac')}
          {backupsDir !== null && (
            <Button size="xs" variant="ghost" icon={FolderOpen} onClick={() => void revealItemInDir(backupsDir).catch(() => {})}>
              {t('journal.showInFinder')}
            </Button>
          )}
        </p>
        {error !== null && (
          <p role="alert" className="bk-error text-bear">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
