import { useT } from '../i18n/I18nProvider';
import './viewer.css';

/** Stands over an image while it loads, or says that it could not be opened. */
export function ImageLoadOverlay({ failed, dark }: { failed: boolean; dark?: boolean }) {
  const { t } = useT();
  return (
    <div role="status" className={dark ? 'vv-overlay vv-overlay--dark' : 'vv-overlay'}>
      {failed ? (
        <span className="vv-overlay__error">{t('viewer.loadError')}</span>
      ) : (
        <>
          <span className="vv-overlay__skeleton" aria-hidden />
          <span className="vv-sr-only">{t('viewer.loading')}</span>
        </>
      )}
    </div>
  );
}
