import { ArrowUpRight, CircleHelp } from 'lucide-react';
import { useT } from '../../i18n/I18nProvider';
import { openHelp } from '../help';
import './layout.css';

export function HelpLink() {
  const { t } = useT();
  return (
    <button
      type="button"
      className="vl-nav-item"
      title={t('help.opens')}
      onClick={() => openHelp().catch(() => undefined)}
    >
      <CircleHelp size={18} strokeWidth={1.75} aria-hidden />
      <span className="vl-nav-item__label">{t('nav.help')}</span>
      <ArrowUpRight size={14} strokeWidth={1.75} aria-hidden className="vl-nav-item__trail" />
    </button>
  );
}
