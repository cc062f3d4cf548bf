import { CircleHelp } from 'lucide-react';
import { useLocation } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { helpPageForRoute, openHelp } from '../help';
import './kit.css';

/** Opens the documentation page of the current route in the browser. */
export function HelpButton() {
  const { t } = useT();
  const { pathname, search } = useLocation();
  const open = () => {
    const section = new URLSearchParams(search).get('section');
    // Nothing the trader could do about a browser that did not open.
    openHelp(helpPageForRoute(pathname, section)).catch(() => undefined);
  };
  return (
    <button
      type="button"
      className="vk-help-button"
      title={`${t('help.page')} — ${t('help.opens')}`}
      aria-label={t('help.page')}
      onClick={open}
    >
      <CircleHelp size={16} strokeWidth={1.75} aria-hidden />
    </button>
  );
}
