// Covers the window while an install runs: a native modal dialog (the rest
// of the page inert) that Escape cannot dismiss, with the phase and, while
// downloading a package of known size, its percent.
import { Download } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useT } from '../i18n/I18nProvider';
import { useInstallProgress } from '../shell/updateStore';
import './update.css';

export function UpdateProgressDialog() {
  const { t } = useT();
  const progress = useInstallProgress();
  const ref = useRef<HTMLDialogElement>(null);
  const open = progress !== null;

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    if (open && !dialog.open) dialog.showModal();
    return () => {
      if (dialog.open) dialog.close();
    };
  }, [open]);

  if (progress === null) return null;
  const percent = progress.phase === 'downloading' && typeof progress.percent === 'number' ? progress.percent : null;
  return (
    <dialog
      ref={ref}
      className="up-progress bg-surface"
      aria-labelledby="up-progress-title"
      onCancel={(e) => e.preventDefault()}
    >
      <span className="icon-box-lg bg-elevated text-primary">
        <Download size={20} strokeWidth={1.75} aria-hidden />
      </span>
      <h2 id="up-progress-title" className="text-subtitle">
        {t('settings.about.progressTitle')}
      </h2>
      <p className="text-fg-secondary">{t('settings.about.versionValue', { version: progress.version })}</p>
      <p role="status" className="up-progress__phase">
        {t(`settings.about.${progress.phase}`)}
        {percent !== null && <span className="up-progress__percent">{`${percent}%`}</span>}
      </p>
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent ?? undefined}
        aria-label={t('settings.about.progressTitle')}
        className={percent === null ? 'up-bar up-bar--indeterminate' : 'up-bar'}
        tabIndex={-1}
      >
        <span className="up-bar__fill" style={percent === null ? undefined : { width: `${percent}%` }} />
      </div>
      <p className="text-caption text-fg-muted">{t('settings.about.progressNote')}</p>
    </dialog>
  );
}
