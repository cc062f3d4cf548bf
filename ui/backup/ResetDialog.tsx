// Confirms a settings reset or an erase of the journal. The erase asks for a
// typed word first (in the interface language), so a stray Enter never
// deletes a journal. Afterwards the page starts again from the top.
import { RotateCcw, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Button } from '../shell/kit';
import { ConfirmWordField, confirmsErase } from '../shell/kit/ConfirmWordField';
import { Modal } from '../shell/support/Modal';
import { errorText } from '../shell/errorText';
import { eraseAllData, resetSettings } from './resetData';
import './backup.css';

export type ResetMode = 'settings' | 'erase';

export function ResetDialog({ mode, backupText, onClose }: { mode: ResetMode; backupText: string; onClose: () => void }) {
  const { t } = useT();
  const [typed, setTyped] = useState('');
  const [working, setWorking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const erase = mode === 'erase';
  const word = t('settings.reset.word');
  const ready = !erase || confirmsErase(typed, word);

  const confirm = async () => {
    if (!ready || working) return;
    setWorking(true);
    setError(null);
    try {
      await (erase ? eraseAllData() : resetSettings());
      window.location.hash = '#/';
      window.location.reload();
    } catch (e) {
      setError(errorText(e));
      setWorking(false);
    }
  };

  return (
    <Modal
      title={t(erase ? 'settings.reset.eraseTitle' : 'settings.reset.settingsTitle')}
      icon={erase ? Trash2 : RotateCcw}
      iconTone={erase ? 'loss' : 'default'}
      width={480}
      onClose={working ? () => {} : onClose}
      footer={
        <>
          <span className="vs-spacer" />
          <Button variant="ghost" disabled={working} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button
            variant={erase ? 'danger' : 'primary'}
            loading={working}
            disabled={!ready}
            onClick={() => void confirm()}
          >
            {t(erase ? 'settings.reset.eraseConfirm' : 'settings.reset.settingsConfirm')}
          </Button>
        </>
      }
    >
      <div className={erase ? 'bk-reset bk-reset--erase' : 'bk-reset'}>
        <p>{t(erase ? 'settings.reset.eraseBody' : 'settings.reset.settingsBody')}</p>
        {erase && (
          <>
            <p className="bk-reset__backup bg-elevated text-caption text-fg-secondary">{backupText}</p>
            <ConfirmWordField word={word} value={typed} disabled={working} onChange={setTyped} onSubmit={() => void confirm()} />
          </>
        )}
        {error !== null && (
          <p role="alert" className="bk-error text-bear">
            {error}
          </p>
        )}
      </div>
    </Modal>
  );
}
