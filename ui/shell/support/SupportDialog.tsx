import { ArrowUpRight, Check, Copy, Mail, Phone } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Button } from '../kit/Button';
import { Modal } from './Modal';
import { useCopiedFlag } from './useCopiedFlag';
import { buildSupportReport, copySupportDetails, emailSupport, openSupportPage, supportAddress } from './report';
import './support.css';

export function SupportDialog({ page, onClose }: { page: string; onClose: () => void }) {
  const { t } = useT();
  const [report, setReport] = useState<string | null>(null);
  const [copied, markCopied] = useCopiedFlag();
  const [emailFailed, setEmailFailed] = useState(false);

  useEffect(() => {
    let live = true;
    setReport(null);
    void buildSupportReport(page).then((text) => {
      if (live) setReport(text);
    });
    return () => {
      live = false;
    };
  }, [page]);

  const copy = () => {
    if (report === null) return;
    copySupportDetails(report).then(
      markCopied,
      (e: unknown) => console.error('copy support details failed', e),
    );
  };
  const email = () => {
    if (report === null) return;
    setEmailFailed(false);
    emailSupport(report).then(onClose, (e: unknown) => {
      console.error('email support failed', e);
      setEmailFailed(true);
    });
  };

  return (
    <Modal
      width={520}
      icon={Phone}
      title={t('support.dialog.title')}
      subtitle={t('support.dialog.subtitle')}
      onClose={onClose}
      footer={
        <>
          <span className="vs-spacer" />
          <Button icon={copied ? Check : Copy} disabled={report === null} onClick={copy}>
            {copied ? t('support.copied') : t('support.copy')}
          </Button>
          <Button variant="primary" icon={Mail} disabled={report === null} onClick={email}>
            {t('support.email')}
          </Button>
        </>
      }
    >
      <div className="vs-support">
        <p className="text-caption text-fg-secondary">{t('support.dialog.included', { email: supportAddress })}</p>
        <pre className="vs-report selectable bg-elevated">{report ?? '…'}</pre>
        <p className="text-caption text-fg-muted">{t('support.dialog.private')}</p>
        <p className="text-caption text-bear" aria-live="polite">
          {emailFailed ? t('support.emailFailed', { email: supportAddress }) : ''}
        </p>
        <div className="vs-support__feedback border-line">
          <button type="button" className="vs-link-button" onClick={() => openSupportPage().catch(() => undefined)}>
            {t('support.dialog.feedback')}
            <ArrowUpRight size={14} strokeWidth={1.75} aria-hidden />
          </button>
        </div>
      </div>
    </Modal>
  );
}
