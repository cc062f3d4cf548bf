// Confirms the deletion of the signed-in account with a typed word, so a
// stray Enter never deletes it. While the deletion runs the dialog cannot be
// left; once the account is gone the sign-in guard takes the trader out.
import { Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { ConfirmWordField, confirmsErase } from '../shell/kit/ConfirmWordField';
import { useT } from '../i18n/I18nProvider';
import { Button } from '../shell/kit';
import { Modal } from '../shell/support/Modal';
import { useAccount } from './AccountProvider';
import { accountErrorText } from './errors';
import './account.css';

export function DeleteAccountDialog({ onClose }: { onClose: () => void }) {
  const { t } = useT();
  const { deleteAccount } = useAccount();
  const [typed, setTyped] = useState('');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const fieldRef = useRef<HTMLInputElement>(null);
  const word = t('settings.reset.word');
  const ready = confirmsErase(typed, word);

  // The busy button lost the focus; once the field takes input again, the
  // keyboard goes on there, beside the error.
  useEffect(() => {
    if (error !== null) fieldRef.current?.focus();
  }, [error]);

  const confirm = async () => {
    if (!ready || working) return;
    setWorking(true);
    setError(null);
    try {
      await deleteAccount();
    } catch (e) {
      setError(accountErrorText(e));
      setWorking(false);
    }
  };

  return (
    <Modal
      title={t('settings.account.deleteDialogTitle')}
      icon={Trash2}
      iconTone="loss"
      width={540}
      onClose={working ? () => {} : onClose}
      footer={
        <>
          <span className="vs-spacer" />
          <Button variant="ghost" disabled={working} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button variant="danger" icon={Trash2} loading={working} disabled={!ready} onClick={() => void confirm()}>
            {t('settings.account.deleteButton')}
          </Button>
        </>
      }
    >
      <div className="ac-delete">
        <p>{t('settings.account.deleteBody')}</p>
        <p className="ac-delete-note bg-elevated text-caption text-fg-secondary">{t('settings.account.deleteDataStays')}</p>
        <ConfirmWordField
          word={word}
          value={typed}
          disabled={working}
          onChange={setTyped}
          onSubmit={() => void confirm()}
          inputRef={fieldRef}
        />
        {error !== null && (
          <p role="alert" className="ac-account-error bg-bear-subtle text-bear">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
