// Says, over whatever page is open, that the browser refused the tab a help or
// site link asked for (browser mode), with the address to open by hand.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Button } from './kit';
import { SITE_TAB_REFUSED } from './help';
import './help.css';

export function SiteTabNotice() {
  const { t } = useT();
  const [address, setAddress] = useState<string | null>(null);
  const dismiss = useRef<HTMLButtonElement>(null);
  // Where the keyboard was when the notice came: it goes back there.
  const before = useRef<HTMLElement | null>(null);

  useEffect(() => {
    const show = (e: Event) => {
      before.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      setAddress((e as CustomEvent<string>).detail);
    };
    window.addEventListener(SITE_TAB_REFUSED, show);
    return () => window.removeEventListener(SITE_TAB_REFUSED, show);
  }, []);
  useEffect(() => {
    if (address) dismiss.current?.focus();
  }, [address]);

  if (!address) return null;
  const close = () => {
    setAddress(null);
    before.current?.focus();
  };
  return (
    <div role="alert" className="vs-site-tab-notice bg-surface" onKeyDown={(e) => e.key === 'Escape' && close()}>
      <p className="vs-site-tab-notice__text">{t('help.blocked', { address })}</p>
      <Button ref={dismiss} size="sm" variant="secondary" onClick={close}>
        {t('common.dismiss')}
      </Button>
    </div>
  );
}
