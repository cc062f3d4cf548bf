// The screenshots that candles do not cover yet, grouped by what is missing.
import { Search, Upload } from 'lucide-react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../i18n/I18nProvider';
import { formatWeekdayDate } from '../shell/format';
import { Badge, Button } from '../shell/kit';
import { parseLocalIso, timeOf } from '../shell/localTime';
import { Modal } from '../shell/support/Modal';
import type { UnmatchedShot } from './api';
import { reviewGroups, reviewGroupTexts } from './marketView';
import './market.css';

export interface CoverageReviewDialogProps {
  shots: readonly UnmatchedShot[];
  onClose: () => void;
  onImport: () => void;
}

export function CoverageReviewDialog({ shots, onClose, onImport }: CoverageReviewDialogProps) {
  const { t } = useT();
  const navigate = useNavigate();
  const groups = reviewGroups(shots);
  return (
    <Modal title={t('market.reviewTitle')} subtitle={t('market.reviewHint')} icon={Search} width={660} onClose={onClose}>
      <div className="mk-review">
        {groups.map((group, i) => {
          const { title, hint } = reviewGroupTexts(group, t);
          return (
            <section key={group.key} className="mk-review__group">
              <header className="mk-review__header">
                <div>
                  <h3 className="mk-review__title">{title}</h3>
                  <p className="text-caption text-fg-muted">{hint}</p>
                </div>
                <Button size="sm" variant={i === 0 ? 'primary' : 'secondary'} icon={Upload} onClick={onImport}>
                  {t('market.importCsv')}
                </Button>
              </header>
              {group.shots.map((shot) => (
                <div key={shot.id} className="mk-review__shot">
                  <span>
                    {formatWeekdayDate(parseLocalIso(shot.chartTime))} · {timeOf(shot.chartTime)}
                    {shot.lag !== undefined && <span className="text-fg-muted"> {t('market.review.lag', { n: shot.lag })}</span>}
                  </span>
                  <Badge tone="neutral">{shot.timeframe}</Badge>
                  <Button
                    size="xs"
                    variant="ghost"
                    onClick={() => navigate('/timeline', { state: { focus: { id: shot.id, chartTime: shot.chartTime, symbol: shot.symbol } } })}
                  >
                    {t('market.openInTimeline')}
                  </Button>
                </div>
              ))}
            </section>
          );
        })}
      </div>
      <p className="text-caption text-fg-muted mk-review__note">{t('market.review.closedNote')}</p>
    </Modal>
  );
}
