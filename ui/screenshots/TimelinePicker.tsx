// Picking screenshots of a pair from the timeline: several for a trade, or
// one in single mode (the analysis page reads one chart).
import { useEffect, useState } from 'react';
import { Images } from 'lucide-react';
import { useT } from '../i18n/I18nProvider';
import { Button, SkeletonBlock } from '../shell/kit';
import { formatDate } from '../shell/format';
import { dayOf, parseLocalIso, timeOf, toLocalIso } from '../shell/localTime';
import { Modal } from '../shell/support/Modal';
import { listScreenshots, type Screenshot } from './api';
import './upload.css';

export interface TimelinePickerProps {
  symbol: string;
  /** A local chart time; the list runs up to the end of the next day. */
  around: string;
  excludeIds?: readonly number[];
  onClose: () => void;
  onPick: (shots: Screenshot[]) => void;
  single?: boolean;
}

export const PICKER_LIMIT = 40;

/** The day after the day of a local time. */
export function dayAfter(localTime: string): string {
  const d = parseLocalIso(dayOf(localTime));
  return dayOf(toLocalIso(new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1)));
}

export function TimelinePicker({ symbol, around, excludeIds = [], onClose, onPick, single }: TimelinePickerProps) {
  const { t } = useT();
  const [shots, setShots] = useState<Screenshot[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [chosen, setChosen] = useState<number[]>([]);
  const excludeKey = excludeIds.join(',');

  useEffect(() => {
    let live = true;
    setShots(null);
    setError(null);
    const excluded = new Set(excludeKey === '' ? [] : excludeKey.split(',').map(Number));
    listScreenshots({ untilDay: dayAfter(around), timeframe: null, symbol, limit: PICKER_LIMIT }).then(
      (page) => live && setShots(page.items.filter((s) => !excluded.has(s.id))),
      (e: unknown) => live && setError(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e)),
    );
    return () => {
      live = false;
    };
  }, [symbol, around, excludeKey]);

  const click = (shot: Screenshot) => {
    if (single) onPick([shot]);
    else setChosen((c) => (c.includes(shot.id) ? c.filter((id) => id !== shot.id) : [...c, shot.id]));
  };

  return (
    <Modal
      title={t(single ? 'picker.chooseTitle' : 'picker.title')}
      subtitle={t(single ? 'picker.chooseSubtitle' : 'picker.subtitle', { symbol })}
      icon={Images}
      width={760}
      onClose={onClose}
      footer={
        <>
          {!single && chosen.length > 0 && <span className="text-caption">{t('picker.selected', { n: chosen.length })}</span>}
          <span className="vs-spacer" />
          <Button onClick={onClose}>{t('common.cancel')}</Button>
          {!single && (
            <Button
              variant="primary"
              disabled={chosen.length === 0}
              // Handed over in list order, whatever the order of the clicks.
              onClick={() => onPick((shots ?? []).filter((s) => chosen.includes(s.id)))}
            >
              {t('picker.add', { n: chosen.length })}
            </Button>
          )}
        </>
      }
    >
      {error !== null ? (
        <p className="vt-bad" role="alert">
          {error}
        </p>
      ) : shots === null ? (
        <div className="vt-picker-grid" aria-busy="true">
          <div role="status" className="vk-visually-hidden">
            {t('picker.loading')}
          </div>
          {Array.from({ length: 6 }, (_, i) => (
            <SkeletonBlock key={i} className="vt-pick__thumb" />
          ))}
        </div>
      ) : shots.length === 0 ? (
        <p className="text-fg-muted">{t('picker.none', { symbol })}</p>
      ) : (
        <div className="vt-picker-grid">
          {shots.map((shot) => (
            <button
              key={shot.id}
              type="button"
              aria-pressed={single ? undefined : chosen.includes(shot.id)}
              className={chosen.includes(shot.id) ? 'vt-pick vt-pick--on' : 'vt-pick'}
              onClick={() => click(shot)}
            >
              <img src={shot.url} alt="" className="vt-pick__thumb" loading="lazy" />
              <span className="text-caption">
                {[formatDate(parseLocalIso(shot.chartTime)), timeOf(shot.chartTime), shot.timeframe].join(' · ')}
              </span>
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}
