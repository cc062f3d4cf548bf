// The dialog behind the sidebar's update badge: install in the app when the
// release allows it, else (or after a failed install) download by hand.
import { ArrowUpCircle, Download, ExternalLink } from 'lucide-react';
import { useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { formatDate } from '../shell/format';
import { openHelp } from '../shell/help';
import { Button } from '../shell/kit';
import { Modal } from '../shell/support/Modal';
import { installUpdate, parseReleaseDate, updateOpen, useInstallProgress, type AvailableUpdate } from '../shell/updateStore';
import './update.css';

export const whatsNewHelpPage = 'settings/whats-new';

export function UpdateDialog({ update, onClose }: { update: AvailableUpdate; onClose: () => void }) {
  const { t } = useT();
  const progress = useInstallProgress();
  const [failed, setFailed] = useState(false);
  if (progress !== null) return null;

  const date = parseReleaseDate(update.date);
  const installs = update.installInApp && !failed;
  const install = () => {
    setFailed(false);
    installUpdate(update.version).catch((e: unknown) => {
      console.error('update install failed', e);
      setFailed(true);
    });
  };
  const download = () => {
    updateOpen(update.url).catch((e: unknown) => console.error('update open failed', e));
    onClose();
  };

  return (
    <Modal
      width={480}
      icon={ArrowUpCircle}
      title={t('update.confirmTitle', { version: update.version })}
      subtitle={date ? t('update.released', { date: formatDate(date) }) : undefined}
      onClose={onClose}
      footer={
        <>
          <span className="vs-spacer" />
          <Button onClick={onClose}>{t('update.later')}</Button>
          {installs ? (
            <Button variant="primary" icon={ArrowUpCircle} onClick={install} autoFocus>
              {t('settings.about.install')}
            </Button>
          ) : (
            <Button variant="primary" icon={Download} onClick={download} autoFocus>
              {t('settings.about.download')}
            </Button>
          )}
        </>
      }
    >
      <div className="up-dialog">
        {failed && <p className="text-bear">{t('settings.about.installFailed')}</p>}
        {update.installInApp && !failed && <p className="text-fg-secondary">{t('update.confirmBody')}</p>}
        <p className="text-fg-secondary">{t('update.dataStays')}</p>
        {/* The release notes live on the documentation site: a link there, not a heading over nothing. */}
        <p>
          <button type="button" className="vs-link-button" onClick={() => openHelp(whatsNewHelpPage).catch(() => undefined)}>
            {t('settings.about.whatsNew')}
            <ExternalLink size={14} strokeWidth={1.75} aria-hidden />
          </button>
        </p>
      </div>
    </Modal>
  );
}
