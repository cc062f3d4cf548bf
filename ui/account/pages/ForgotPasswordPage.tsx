// Ask for a password-reset code. What follows never tells whether an account
// exists for the address.
import { ArrowLeft } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Button, Field, TextInput } from '../../shell/kit';
import { authRequestPasswordReset } from '../api';
import { AuthHeader, Notice } from '../controls';
import { isEmail } from '../forms';
import { GuestLink, useGuestCommand, useGuestState } from './guestForm';

export function BackToSignIn({ email }: { email: string }) {
  const { t } = useT();
  return (
    <GuestLink to="/sign-in" email={email} className="va-link va-back">
      <ArrowLeft size={16} strokeWidth={1.75} aria-hidden />
      {t('auth.backToSignIn')}
    </GuestLink>
  );
}

export function ForgotPasswordPage() {
  const { t } = useT();
  const { state, go } = useGuestState();
  const [email, setEmail] = useState(state.email ?? '');
  const { busy, error, run } = useGuestCommand();
  const ready = isEmail(email);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    void run(async () => {
      await authRequestPasswordReset(email);
      go('/reset-password', email.trim());
    });
  };

  return (
    <div className="va-page">
      <BackToSignIn email={email} />
      <AuthHeader title={t('auth.forgot.title')}>{t('auth.forgot.subtitle')}</AuthHeader>
      <form className="va-form" onSubmit={submit} noValidate>
        {error && <Notice tone="error">{error}</Notice>}
        <Field label={t('auth.email')}>
          <TextInput type="email" autoComplete="email" autoFocus value={email} onChange={(e) => setEmail(e.currentTarget.value)} />
        </Field>
        <Button type="submit" variant="primary" className="va-submit" disabled={!ready} loading={busy}>
          {t('auth.forgot.button')}
        </Button>
      </form>
    </div>
  );
}
