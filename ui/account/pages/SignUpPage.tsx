// Create an account. The service either signs the new account in at once or
// mails a code first; then the code page takes over with the e-mail.
import { useState, type FormEvent } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Button, Field, TextInput } from '../../shell/kit';
import { useAccount } from '../AccountProvider';
import { authSignUp } from '../api';
import { AuthHeader, Notice, PasswordField, PasswordStrengthMeter, SiteLink } from '../controls';
import { isEmail, isStrongPassword } from '../forms';
import { ConsentCheckbox, SocialSignIn } from '../SocialSignIn';
import { GuestLink, useGuestCommand, useGuestState } from './guestForm';

export function SignUpPage() {
  const { t } = useT();
  const { signedIn } = useAccount();
  const { state, go } = useGuestState();
  const [fullName, setFullName] = useState('');
  const [email, setEmail] = useState(state.email ?? '');
  const [password, setPassword] = useState('');
  const [consent, setConsent] = useState(false);
  const { busy, error, run } = useGuestCommand();
  const emailInvalid = email.trim() !== '' && !isEmail(email);
  const ready = fullName.trim() !== '' && isEmail(email) && isStrongPassword(password) && consent;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    void run(async () => {
      const reply = await authSignUp(fullName, email, password);
      if (reply.account) signedIn(reply.account);
      else go('/verify', email.trim());
    });
  };

  return (
    <div className="va-page">
      <AuthHeader title={t('auth.signUp.title')}>{t('auth.signUp.subtitle')}</AuthHeader>
      <SocialSignIn divider={t('auth.social.orSignUp')} />
      <form className="va-form" onSubmit={submit} noValidate>
        {error && <Notice tone="error">{error}</Notice>}
        <Field label={t('auth.fullName')}>
          <TextInput autoComplete="name" autoFocus value={fullName} onChange={(e) => setFullName(e.currentTarget.value)} />
        </Field>
        <Field label={t('auth.email')} hint={emailInvalid ? <span className="va-hint--error">{t('account.error.invalidEmail')}</span> : undefined}>
          <TextInput type="email" autoComplete="email" invalid={emailInvalid} value={email} onChange={(e) => setEmail(e.currentTarget.value)} />
        </Field>
        <PasswordField label={t('auth.password')} autoComplete="new-password" value={password} onChange={(e) => setPassword(e.currentTarget.value)} />
        <PasswordStrengthMeter password={password} />
        <ConsentCheckbox checked={consent} onChange={setConsent}>
          {t('auth.signUp.agree')} <SiteLink page="terms">{t('auth.termsOfService')}</SiteLink> {t('auth.and')}{' '}
          <SiteLink page="privacy">{t('auth.privacyPolicy')}</SiteLink>
        </ConsentCheckbox>
        <Button type="submit" variant="primary" className="va-submit" disabled={!ready} loading={busy}>
          {t('auth.signUp.button')}
        </Button>
      </form>
      <p className="va-switch">
        {t('auth.signUp.haveAccount')}{' '}
        <GuestLink to="/sign-in" email={email}>
          {t('auth.signUp.signIn')}
        </GuestLink>
      </p>
    </div>
  );
}
