// Set a new password with the mailed code; success signs the account in.
import { useState, type FormEvent } from 'react';
import { Navigate } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { Button } from '../../shell/kit';
import { useAccount } from '../AccountProvider';
import { authRequestPasswordReset, authResetPassword } from '../api';
import { AuthHeader, CodeInput, Notice, PasswordField, PasswordStrengthMeter } from '../controls';
import { CODE_LENGTH, isStrongPassword } from '../forms';
import { BackToSignIn } from './ForgotPasswordPage';
import { useGuestCommand, useGuestState, useResend } from './guestForm';

export function ResetPasswordPage() {
  const { state } = useGuestState();
  if (state.email === undefined) return <Navigate to="/forgot-password" replace />;
  return <ResetPassword email={state.email} />;
}

function ResetPassword({ email }: { email: string }) {
  const { t } = useT();
  const { signedIn } = useAccount();
  const [code, setCode] = useState('');
  const [password, setPassword] = useState('');
  const { busy, error, setError, run } = useGuestCommand();
  const resend = useResend(() => authRequestPasswordReset(email), setError);
  const ready = code.length === CODE_LENGTH && isStrongPassword(password);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    resend.clearSent();
    void run(async () => signedIn(await authResetPassword(email, code, password)));
  };

  return (
    <div className="va-page">
      <BackToSignIn email={email} />
      <AuthHeader title={t('auth.reset.title')}>
        {t('auth.reset.before')}
        <strong>{email}</strong>
        {t('auth.reset.after')}
      </AuthHeader>
      <form className="va-form" onSubmit={submit} noValidate>
        {error && <Notice tone="error">{error}</Notice>}
        {resend.sent && !error && <Notice tone="success">{t('auth.codeResent')}</Notice>}
        <CodeInput value={code} onChange={setCode} invalid={error !== null} autoFocus />
        <PasswordField label={t('auth.newPassword')} autoComplete="new-password" value={password} onChange={(e) => setPassword(e.currentTarget.value)} />
        <PasswordStrengthMeter password={password} />
        <Button type="submit" variant="primary" className="va-submit" disabled={!ready} loading={busy}>
          {t('auth.reset.button')}
        </Button>
      </form>
      {resend.line}
    </div>
  );
}
