// The account section of the settings page: who is signed in, signing out,
// and the way to delete the account.
import { Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { SettingsRow } from '../shell/kit/SettingsRow';
import { Button, Card } from '../shell/kit';
import { useAccount } from './AccountProvider';
import { DeleteAccountDialog } from './DeleteAccountDialog';
import { accountErrorText } from './errors';
import './account.css';

export function AccountSection() {
  const { t } = useT();
  const { account, signOut } = useAccount();
  const [signingOut, setSigningOut] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const signOutRef = useRef<HTMLButtonElement>(null);

  // The busy button lost the focus; once it can be pressed again it takes it back.
  useEffect(() => {
    if (error !== null) signOutRef.current?.focus();
  }, [error]);

  if (account === null) return null;

  const leave = async () => {
    setError(null);
    setSigningOut(true);
    try {
      // Once signed out the sign-in guard leaves this page.
      await signOut();
    } catch (e) {
      setError(accountErrorText(e));
      setSigningOut(false);
    }
  };

  return (
    <div className="ac-section">
      <Card title={t('settings.card.accountDetails')}>
        <SettingsRow
          title={<span data-account-name>{account.fullName?.trim() || account.email}</span>}
          desc={t('settings.account.signedInWithEmail', { email: account.email })}
        >
          <Button ref={signOutRef} size="sm" loading={signingOut} onClick={() => void leave()}>
            {t('settings.account.signOut')}
          </Button>
        </SettingsRow>
        {error !== null && (
          <p role="alert" className="ac-account-error bg-bear-subtle text-bear">
            {error}
          </p>
        )}
      </Card>

      <Card tone="danger">
        <SettingsRow
          title={<span className="text-bear">{t('settings.account.deleteTitle')}</span>}
          desc={t('settings.account.deleteDesc')}
        >
          <Button size="sm" variant="danger" icon={Trash2} onClick={() => setDeleting(true)}>
            {t('settings.account.deleteButton')}
          </Button>
        </SettingsRow>
      </Card>
      {deleting && <DeleteAccountDialog onClose={() => setDeleting(false)} />}
    </div>
  );
}
