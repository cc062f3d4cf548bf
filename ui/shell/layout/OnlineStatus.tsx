// The connectivity indicator. Checks are numbered so a late answer of an
// older check never overwrites a newer state; while the webview itself
// reports no network the core is not asked at all.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { invoke } from '../../bridge';
import { LiveDot } from './LiveDot';
import './layout.css';

const CHECK_EVERY_MS = 60_000;

export function OnlineStatus() {
  const { t } = useT();
  const [online, setOnline] = useState<boolean | null>(null);
  const sequence = useRef(0);

  useEffect(() => {
    let live = true;
    const check = () => {
      const mine = ++sequence.current;
      if (!navigator.onLine) {
        setOnline(false);
        return;
      }
      invoke<boolean>('internet_reachable').then(
        (reachable) => {
          if (live && mine === sequence.current) setOnline(reachable === true);
        },
        () => {
          if (live && mine === sequence.current) setOnline(null);
        },
      );
    };
    check();
    const timer = setInterval(check, CHECK_EVERY_MS);
    window.addEventListener('online', check);
    window.addEventListener('offline', check);
    window.addEventListener('focus', check);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener('online', check);
      window.removeEventListener('offline', check);
      window.removeEventListener('focus', check);
    };
  }, []);

  if (online === null) return null;
  return (
    <span role="status" className="vl-online text-caption text-fg-muted">
      {online ? <LiveDot size={7} /> : <span aria-hidden className="vl-offline-dot" />}
      {online ? t('sidebar.online') : t('sidebar.offline')}
    </span>
  );
}
