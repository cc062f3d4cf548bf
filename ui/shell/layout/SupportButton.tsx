import { Phone } from 'lucide-react';
import { useState } from 'react';
import { useLocation } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { SupportDialog } from '../support/SupportDialog';
import './layout.css';

export function SupportButton() {
  const { t } = useT();
  const { pathname } = useLocation();
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" className="vl-nav-item" onClick={() => setOpen(true)}>
        <Phone size={18} strokeWidth={1.75} aria-hidden />
        <span className="vl-nav-item__label">{t('nav.support')}</span>
      </button>
      {open && <SupportDialog page={pathname} onClose={() => setOpen(false)} />}
    </>
  );
}
