// Sign in with e-mail and password, or with Google. An address that was
// never confirmed goes to the code page with a fresh code instead of an error.
import { ShieldCheck } from 'lucide-react';
import { useState, type FormEvent } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Button, Field, TextInput } from '../../shell/kit';
import { useAccount } from '../AccountProvider';
import { authResendCode, authSignIn } from '../api';
import { AuthHeader, Notice, PasswordField } from '../controls';
import { accountErrorCode } from '../errors';
import { SocialSignIn } from '../SocialSignIn';
import { GuestLink, useGuestCommand, useGuestState } from './guestForm';

export function SignInPage() {
  const { t } = useT();
  const { signedIn } = useAccount();
  const { state, go } = useGuestState();
  const [email, setEmail] = useState(state.email ?? '');
  const [password, setPassword] = useState('');
  const [remember, setRemember] = useState(true);
  const { busy, error, run } = useGuestCommand();
  const ready = email.trim() !== '' && password !== '';

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    void run(
      async () => signedIn(await authSignIn(email, password, remember)),
      (err) => {
        if (accountErrorCode(err) !== 'emailNotConfirmed') return false;
        authResendCode(email).catch((resendErr: unknown) => console.error('Could not send a new code', resendErr));
        go('/verify', email.trim());
        return true;
      },
    );
  };

  return (
    <div className="va-page">
      <AuthHeader title={t('auth.signIn.title')}>{t('auth.signIn.subtitle')}</AuthHeader>
      <SocialSignIn divider={t('auth.social.orSignIn')} />
      <form className="va-form" onSubmit={submit} noValidate>
        {error && <Notice tone="error">{error}</Notice>}
        <Field label={t('auth.email')}>
          <TextInput
            type="email"
            autoComplete="email"
            autoFocus={!state.email}
            value={email}
            onChange={(e) => setEmail(e.currentTarget.value)}
          />
        </Field>
        <PasswordField label={t('auth.password')}
            autoComplete="current-password"
            autoFocus={!!state.email}
            value={password}
            onChange={(e) => setPassword(e.currentTarget.value)}
          />
        <div className="va-row">
          <label className="va-check">
            <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.currentTarget.checked)} />
            {t('auth.keepSignedIn')}
          </label>
          <GuestLink to="/forgot-password" email={email}>
            {t('auth.forgotPassword')}
          </GuestLink>
        </div>
        <Button type="submit" variant="primary" className="va-submit" disabled={!ready} loading={busy}>
          {t('auth.signIn.button')}
        </Button>
      </form>
      <p className="va-switch">
        {t('auth.signIn.new')}{' '}
        <GuestLink to="/sign-up" email={email}>
          {t('auth.signIn.create')}
        </GuestLink>
      </p>
      <p className="va-privacy text-caption text-fg-muted">
        <ShieldCheck size={14} strokeWidth={1.75} aria-hidden />
        {t('auth.signIn.privacy')}
      </p>
    </div>
  );
}
