// The MetaTrader sync line at the top of the market data page.
import { RefreshCw } from 'lucide-react';
import { Link } from 'react-router-dom';
import { useT } from '../i18n/I18nProvider';
import { settingsLink } from '../shell/settingsSections';
import { mt5StatusDisplay, syncBarCaption, useMt5Status } from './mt5Status';
import { StatusPill } from '../shell/kit/StatusPill';
import './mt5.css';

export function Mt5SyncBar() {
  const { t } = useT();
  const status = useMt5Status();
  if (status === null) return null;
  const display = mt5StatusDisplay(status.on ? (status.state ?? 'waiting') : 'ready');
  const live = status.on && status.state === 'connected';
  const caption = syncBarCaption(status, t, Math.floor(Date.now() / 1000));
  return (
    <div className="mt-bar bg-surface" data-testid="mt5-sync-bar">
      <span className={`mt-bar__tile ${live ? 'bg-bull-subtle text-bull' : 'bg-elevated text-fg-muted'}`}>
        <RefreshCw size={16} strokeWidth={1.75} aria-hidden />
      </span>
      <div className="mt-bar__words">
        <div className="mt-bar__title">
          <span>{t('market.mt5.title')}</span>
          <StatusPill status={display.pill} label={t(`settings.mt5.status.${display.key}`)} />
        </div>
        <div className="mt-bar__caption text-caption text-fg-muted" title={caption}>
          {caption}
        </div>
      </div>
      <Link className="mt-bar__link text-primary" to={settingsLink('mt5')}>
        {status.on ? t('market.mt5.settings') : t('market.mt5.connect')}
      </Link>
    </div>
  );
}
