// Sign-in with Google: the core opens the service's page in the system
// browser and waits for it to come back, so this block only shows the wait
// and offers to cancel it. Also the drawn consent checkbox of the sign-up page.
import { Check } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Button } from '../shell/kit';
import { useAccount } from './AccountProvider';
import { authCancelBrowserSignIn, authSignInGoogle } from './api';
import { LinkButton, Notice } from './controls';
import { accountErrorCode, accountErrorText } from './errors';
import './auth.css';

const googleLogo = new URL('./assets/google.svg', import.meta.url).href;

export function SocialSignIn({ divider }: { divider: string }) {
  const { t } = useT();
  const { signedIn } = useAccount();
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const start = async () => {
    setError(null);
    setWaiting(true);
    try {
      signedIn(await authSignInGoogle());
    } catch (e) {
      // A cancel (here, in the browser, or by a newer attempt) is the trader's own choice.
      if (accountErrorCode(e) !== 'cancelled') setError(accountErrorText(e));
    } finally {
      setWaiting(false);
    }
  };

  return (
    <div className="va-social">
      <Button className="va-social__button" loading={waiting} onClick={() => void start()}>
        {!waiting && <img src={googleLogo} alt="" width={18} height={18} />}
        {t(waiting ? 'auth.social.waiting' : 'auth.social.google')}
      </Button>
      {error && <Notice tone="error">{error}</Notice>}
      {waiting ? (
        <p className="va-social__note text-caption text-fg-muted">
          {t('auth.social.waitingHint')}{' '}
          <LinkButton onClick={() => authCancelBrowserSignIn().catch((e: unknown) => console.error('Could not cancel the browser sign-in', e))}>
            {t('common.cancel')}
          </LinkButton>
        </p>
      ) : (
        <p className="va-social__note text-caption text-fg-muted">{t('auth.social.terms')}</p>
      )}
      <div className="va-divider">
        <span className="va-divider__line" />
        <span className="text-caption text-fg-muted">{divider}</span>
        <span className="va-divider__line" />
      </div>
    </div>
  );
}

export function ConsentCheckbox({
  checked,
  onChange,
  children,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  children: ReactNode;
}) {
  return (
    <label className="va-consent">
      <input type="checkbox" className="vk-visually-hidden va-consent__input" checked={checked} onChange={(e) => onChange(e.currentTarget.checked)} />
      <span className={`va-consent__box${checked ? ' va-consent__box--on' : ''}`} aria-hidden>
        {checked && <Check size={14} strokeWidth={2.5} />}
      </span>
      <span className="va-consent__text">{children}</span>
    </label>
  );
}
