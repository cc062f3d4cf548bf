// Copy and e-mail under an error. Copy writes the shown details unchanged;
// e-mail builds a fresh report, so it carries the core's own version and
// system lines rather than what the page had at hand.
import { Check, Copy, Mail } from 'lucide-react';
import { useState } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { copyText, emailSupportReport, supportAddress } from './report';
import { useCopiedFlag } from './useCopiedFlag';
import './support.css';

export function ErrorReportActions({ report, page, error }: { report: string; page: string; error?: string }) {
  const { t } = useT();
  const [copied, markCopied] = useCopiedFlag();
  const [emailFailed, setEmailFailed] = useState(false);

  const copy = () => {
    copyText(report).then(
      markCopied,
      () => undefined,
    );
  };
  const email = () => {
    setEmailFailed(false);
    emailSupportReport(page, error).catch((e: unknown) => {
      console.error('email support failed', e);
      setEmailFailed(true);
    });
  };

  return (
    <div className="vs-report-actions">
      <div className="vs-report-actions__row">
        <button type="button" className="vs-link-button" onClick={copy}>
          {copied ? <Check size={14} strokeWidth={1.75} aria-hidden /> : <Copy size={14} strokeWidth={1.75} aria-hidden />}
          {copied ? t('error.copied') : t('error.copy')}
        </button>
        <button type="button" className="vs-link-button" onClick={email}>
          <Mail size={14} strokeWidth={1.75} aria-hidden />
          {t('support.email')}
        </button>
      </div>
      <p className="text-caption text-fg-muted" aria-live="polite">
        {emailFailed ? t('support.emailFailed', { email: supportAddress }) : ''}
      </p>
    </div>
  );
}
