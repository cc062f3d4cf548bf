// The list of a series' gaps and holiday breaks, opened from the coverage table.
import { useRef, useState, type ReactNode } from 'react';
import { useT } from '../i18n/I18nProvider';
import { formatWeekdayDate } from '../shell/format';
import { Popover } from '../shell/kit';
import type { CandleGap } from './gaps';
import { durationText, gapDetailText, gapRangeText } from './marketView';
import type { Timeframe } from '../ta/timeframes';
import './market.css';

export interface GapsPopoverProps {
  title: string;
  timeframe: Timeframe;
  gaps: readonly CandleGap[];
  holidays: readonly CandleGap[];
  children: ReactNode;
  triggerClassName?: string;
}

export function GapsPopover({ title, timeframe, gaps, holidays, children, triggerClassName }: GapsPopoverProps) {
  const { t, tn } = useT();
  const anchor = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  return (
    <>
      <button ref={anchor} type="button" className={triggerClassName ?? 'mk-gaps-trigger'} onClick={() => setOpen((o) => !o)} aria-expanded={open}>
        {children}
      </button>
      {open && (
        <Popover
          anchor={anchor}
          onClose={() => setOpen(false)}
          style={{ width: 'min(340px, calc(100vw - 40px))' }}
        >
          <div className="mk-gaps" role="dialog" aria-label={title}>
            <h3 className="mk-gaps__title">{title}</h3>
            <div className="mk-gaps__list">
              {gaps.map((g) => (
                <div key={g.from} className="mk-gaps__gap bg-warn-subtle">
                  <div className="mk-gaps__range text-warn">{gapRangeText(g)}</div>
                  <div className="text-caption text-fg-secondary">{gapDetailText(g, timeframe, t, tn)}</div>
                </div>
              ))}
              {holidays.length > 0 && (
                <>
                  {gaps.length > 0 && <hr className="mk-gaps__divider" />}
                  <h4 className="text-caption text-fg-muted">{t('market.holidayBreaks')}</h4>
                  {holidays.map((h) => (
                    <div key={h.from} className="mk-gaps__holiday">
                      <div>
                        {formatWeekdayDate(h.from * 1000)} · {t(`market.holiday.${h.holiday}`)}
                      </div>
                      <div className="text-caption text-fg-muted">{t('market.holidayNote', { length: durationText(h.from, h.to, t) })}</div>
                    </div>
                  ))}
                </>
              )}
            </div>
            {gaps.length > 0 && <p className="text-caption text-fg-muted mk-gaps__hint">{t('market.gapHint')}</p>}
          </div>
        </Popover>
      )}
    </>
  );
}
