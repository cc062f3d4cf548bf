// Today's trades and losses against the daily limits, in the sidebar.
import { useT } from '../../i18n/I18nProvider';
import { useDailyLimits } from '../../trades/rules';
import './rules.css';

export function DailyLimitsCard() {
  const { t } = useT();
  const limits = useDailyLimits();
  const count = (n: number | undefined, max: number | undefined) => (n === undefined ? '–' : `${n} / ${max}`);
  const fill = limits && limits.maxLosses > 0 ? Math.min(limits.losses / limits.maxLosses, 1) : 0;
  return (
    <section className="vr-limits-card" aria-label={t('sidebar.dailyLimits')}>
      <h2 className="vr-limits-card__title text-caption">{t('sidebar.dailyLimits')}</h2>
      <div className="vr-limits-card__row text-caption">
        <span className="text-fg-muted">{t('sidebar.trades')}</span>
        <span data-limit="trades">{count(limits?.trades, limits?.maxTrades)}</span>
      </div>
      <div className="vr-limits-card__row text-caption">
        <span className="text-fg-muted">{t('sidebar.losses')}</span>
        <span data-limit="losses">{count(limits?.losses, limits?.maxLosses)}</span>
      </div>
      <div className="vr-bar" aria-hidden>
        <div className="vr-bar__fill vr-bar__fill--loss" style={{ width: `${fill * 100}%` }} />
      </div>
      <p className="text-caption text-fg-muted">{t('sidebar.limitsHint', { page: t('nav.rules') })}</p>
    </section>
  );
}
