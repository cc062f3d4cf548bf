// The strip of days under the timeline: oldest on the left, newest on the
// right, each day headed by its date and counts, with a tile to load older
// screenshots at the far left.
import { History, Link2 } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useT } from '../i18n/I18nProvider';
import { formatDate, formatWeekdayDate } from '../shell/format';
import { dayOf, parseLocalIso, timeOf, toLocalIso } from '../shell/localTime';
import type { Screenshot } from './api';

export interface DayGroup {
  day: string;
  items: Screenshot[];
  trades: number;
}

/** Items (newest first) grouped by day, days and items oldest first. */
export function groupByDay(items: readonly Screenshot[]): DayGroup[] {
  const groups: DayGroup[] = [];
  for (let i = items.length - 1; i >= 0; i--) {
    const shot = items[i];
    const day = dayOf(shot.chartTime);
    const last = groups[groups.length - 1];
    if (last && last.day === day) last.items.push(shot);
    else groups.push({ day, items: [shot], trades: 0 });
  }
  for (const g of groups) g.trades = new Set(g.items.flatMap((s) => s.tradeIds)).size;
  return groups;
}

function shiftDay(day: string, by: number): string {
  const d = parseLocalIso(day);
  return dayOf(toLocalIso(new Date(d.getFullYear(), d.getMonth(), d.getDate() + by)));
}

export function ScreenshotDayList({
  items,
  hasMore,
  selectedId,
  onSelect,
  onLoadOlder,
}: {
  items: readonly Screenshot[];
  hasMore: boolean;
  selectedId: number | null;
  onSelect: (id: number) => void;
  onLoadOlder: () => void;
}) {
  const { t, tn } = useT();
  const selectedRef = useRef<HTMLButtonElement>(null);
  const today = dayOf(toLocalIso(new Date()));
  const yesterday = shiftDay(today, -1);

  useEffect(() => {
    selectedRef.current?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest', inline: 'center' });
  }, [selectedId]);

  const label = (day: string) => {
    const date = parseLocalIso(day);
    if (day === today) return `${t('timeline.today')} · ${formatWeekdayDate(date).toUpperCase()}`;
    if (day === yesterday) return `${t('timeline.yesterday')} · ${formatWeekdayDate(date).toUpperCase()}`;
    return formatDate(date).toUpperCase();
  };

  return (
    <div className="vt-strip" role="list">
      {hasMore && (
        <button type="button" className="vt-strip__older" onClick={onLoadOlder}>
          <History size={16} aria-hidden />
          <span>{t('timeline.loadOlder')}</span>
        </button>
      )}
      {groupByDay(items).map((g, i) => (
        <div key={g.day} className="vt-strip__day" role="listitem">
          {i > 0 && <span className="vt-strip__divider" aria-hidden />}
          <div className="vt-strip__dayhead">
            <span className="vt-strip__daylabel">{label(g.day)}</span>
            <span className="vt-strip__daycount">
              {tn('timeline.dayCharts', g.items.length)}
              {g.trades > 0 && ` · ${tn('timeline.dayTrades', g.trades)}`}
            </span>
          </div>
          <div className="vt-strip__thumbs">
            {g.items.map((shot) => {
              const selected = shot.id === selectedId;
              return (
                <button
                  key={shot.id}
                  ref={selected ? selectedRef : undefined}
                  type="button"
                  className={selected ? 'vt-thumb vt-thumb--on' : 'vt-thumb'}
                  aria-pressed={selected}
                  aria-label={t('timeline.chartAlt', { symbol: shot.symbol, tf: shot.timeframe, time: `${g.day} ${timeOf(shot.chartTime)}` })}
                  title={shot.note ?? undefined}
                  data-shot-id={shot.id}
                  onClick={() => onSelect(shot.id)}
                >
                  <img src={shot.url} alt="" loading="lazy" className="vt-thumb__img" />
                  <span className="vt-thumb__meta">
                    <span>{timeOf(shot.chartTime)}</span>
                    <span className="vt-pill">{shot.timeframe}</span>
                    {shot.tradeIds.length > 0 && (
                      <span className="vt-pill vt-pill--link" title={tn('timeline.linkedTrades', shot.tradeIds.length)}>
                        <Link2 size={10} aria-hidden />
                        {shot.tradeIds.length}
                      </span>
                    )}
                  </span>
                </button>
              );
            })}
          </div>
        </div>
      ))}
    </div>
  );
}
