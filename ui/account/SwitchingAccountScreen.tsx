// Shown instead of the application while the program restarts into the
// journal of the account that just signed in. There is no way back from it:
// the process ends and the new one opens the other journal.
import { Lock, RefreshCw } from 'lucide-react';
import { useT } from '../i18n/I18nProvider';
import { AuthLayout } from './AuthLayout';
import { Notice } from './controls';
import './account.css';

export function SwitchingAccountScreen({ email }: { email: string }) {
  const { t } = useT();
  return (
    <AuthLayout>
      <div className="ac-switching" role="status" aria-live="polite">
        <span className="ac-switching__icon bg-accent-subtle text-accent">
          <RefreshCw size={24} strokeWidth={1.75} aria-hidden className="ac-turning" />
        </span>
        <h1 className="text-title ac-switching__title">{t('auth.switching.title')}</h1>
        <p className="text-fg-secondary">{t('auth.switching.signedInAs', { email })}</p>
        <Notice tone="info">{t('auth.switching.notice')}</Notice>
        <p className="ac-switching__privacy text-caption text-fg-muted">
          <Lock size={12} strokeWidth={1.75} aria-hidden />
          <span>{t('auth.switching.privacy')}</span>
        </p>
      </div>
    </AuthLayout>
  );
}
