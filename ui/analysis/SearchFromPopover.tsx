// Where the search starts: the timeframe and the candle, the latest one
// unless the trader picks a time. Timeframes without enough candles stay
// visible but cannot be chosen, with the reason beside them.
import { CalendarClock } from 'lucide-react';
import { useRef, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { timeframes, type Timeframe } from '../ta/timeframes';
import { Button, Popover, cx } from '../shell/kit';
import { parseLocalIso, toLocalIso } from '../shell/localTime';
import { ChartTimeFields } from '../screenshots/ChartTimeFields';
import { dateTimeOf } from './patternsCards';
import { countOf, MIN_SEARCH_CANDLES, type TimeframeCount } from './patternsPage';

export function SearchFromPopover({
  timeframe,
  anchorTime,
  anchorTs,
  counts,
  onPick,
}: {
  timeframe: Timeframe;
  anchorTime: number | null;
  /** The time of the candle the search runs from. */
  anchorTs: number;
  counts: readonly TimeframeCount[];
  onPick: (timeframe: Timeframe, anchorTime: number | null) => void;
}) {
  const { t } = useT();
  const button = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const [tf, setTf] = useState<Timeframe>(timeframe);
  const [time, setTime] = useState('');
  const [valid, setValid] = useState(true);
  const missing = timeframes.filter((x) => countOf(counts, x) < MIN_SEARCH_CANDLES);

  const toggle = () => {
    if (!open) {
      setTf(timeframe);
      setTime(toLocalIso(anchorTs * 1000));
    }
    setOpen(!open);
  };
  const pick = (next: Timeframe, at: number | null) => {
    setOpen(false);
    onPick(next, at);
  };

  return (
    <>
      {/* A plain button: the pop-over needs a reference to it. */}
      <button ref={button} type="button" className="vk-btn vk-btn--secondary vk-btn--default" onClick={toggle} aria-expanded={open} aria-haspopup="dialog">
        <CalendarClock size={16} strokeWidth={1.75} aria-hidden />
        {anchorTime === null ? t('patterns.latest', { tf: timeframe }) : `${dateTimeOf(anchorTs)} · ${timeframe}`}
      </button>
      {open && (
        <Popover anchor={button} onClose={() => setOpen(false)}>
          <div className="vpat-from" role="dialog" aria-label={t('patterns.searchFrom')}>
            <p className="text-subtitle">{t('patterns.searchFrom')}</p>
            <p className="text-caption text-fg-muted">{t('patterns.searchFromNote')}</p>
            <div className="vpat-from__tfs" role="group" aria-label={t('timeline.timeframe')}>
              {timeframes.map((x) => {
                const off = countOf(counts, x) < MIN_SEARCH_CANDLES;
                return (
                  <button
                    key={x}
                    type="button"
                    className={cx('vpat-tf', x === tf && 'vpat-tf--on')}
                    aria-pressed={x === tf}
                    disabled={off}
                    title={off ? t('patterns.tfNoData', { min: MIN_SEARCH_CANDLES, tf: x }) : undefined}
                    data-autofocus={x === tf ? true : undefined}
                    onClick={() => setTf(x)}
                  >
                    {x}
                  </button>
                );
              })}
            </div>
            {missing.length > 0 && <p className="text-caption text-fg-muted">{t('patterns.tfMissing')}</p>}
            <ChartTimeFields value={time} onCommit={setTime} onValidityChange={setValid} live />
            <div className="vpat-from__actions">
              <Button variant="ghost" onClick={() => pick(tf, null)}>
                {t('patterns.useLatest')}
              </Button>
              <Button variant="primary" disabled={!valid} onClick={() => pick(tf, Math.floor(parseLocalIso(time).getTime() / 1000))}>
                {t('patterns.search')}
              </Button>
            </div>
          </div>
        </Popover>
      )}
    </>
  );
}
