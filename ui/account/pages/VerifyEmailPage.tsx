// Confirm a new account's e-mail with the six-digit code it was sent. The
// code goes off as soon as its sixth digit is in; a wrong one stays to be
// corrected.
import { MailCheck } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { Navigate } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { Button } from '../../shell/kit';
import { useAccount } from '../AccountProvider';
import { authResendCode, authVerifyEmail } from '../api';
import { AuthHeader, CodeInput, Notice } from '../controls';
import { CODE_LENGTH, completesCode } from '../forms';
import { GuestLink, useGuestCommand, useGuestState, useResend } from './guestForm';

export function VerifyEmailPage() {
  const { state } = useGuestState();
  if (state.email === undefined) return <Navigate to="/sign-up" replace />;
  return <VerifyEmail email={state.email} />;
}

function VerifyEmail({ email }: { email: string }) {
  const { t } = useT();
  const { signedIn } = useAccount();
  const [code, setCode] = useState('');
  const { busy, error, setError, run } = useGuestCommand();
  const resend = useResend(() => authResendCode(email), setError);

  const verify = (value: string) => {
    resend.clearSent();
    void run(async () => signedIn(await authVerifyEmail(email, value)));
  };

  const change = (value: string) => {
    setCode(value);
    if (completesCode(code, value)) verify(value);
  };

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (code.length === CODE_LENGTH) verify(code);
  };

  return (
    <div className="va-page">
      <span className="va-page__icon">
        <MailCheck size={22} strokeWidth={1.75} aria-hidden />
      </span>
      <AuthHeader title={t('auth.verify.title')}>
        {t('auth.verify.before')}
        <strong>{email}</strong>
        {t('auth.verify.after')}
      </AuthHeader>
      <form className="va-form" onSubmit={submit} noValidate>
        {error && <Notice tone="error">{error}</Notice>}
        {resend.sent && !error && <Notice tone="success">{t('auth.codeResent')}</Notice>}
        <CodeInput value={code} onChange={change} invalid={error !== null} autoFocus />
        <Button type="submit" variant="primary" className="va-submit" disabled={code.length < CODE_LENGTH} loading={busy}>
          {t('auth.verify.button')}
        </Button>
      </form>
      {resend.line}
      <p className="va-switch">
        <GuestLink to="/sign-up" email={email}>
          {t('auth.verify.differentEmail')}
        </GuestLink>
      </p>
      <p className="va-privacy text-caption text-fg-muted">
        <span>
          {t('auth.verify.hint')}{' '}
          <GuestLink to="/sign-in" email={email}>
            {t('auth.verify.signIn')}
          </GuestLink>
        </span>
      </p>
    </div>
  );
}
