// A month grid for picking a day. Weekends are muted because markets are
// closed then; the week starts as the interface language expects.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { intlLocales } from '../i18n/languages';
import { dayOf, toLocalIso } from '../shell/localTime';
import './upload.css';

const pad2 = (n: number) => String(n).padStart(2, '0');
const dayText = (d: Date) => `${d.getFullYear()}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}`;

/** The days shown for a month: every day of the weeks that touch it. */
export function monthGrid(year: number, month: number, weekStart: 0 | 1): Date[] {
  const first = new Date(year, month, 1);
  const back = (first.getDay() - weekStart + 7) % 7;
  const start = new Date(year, month, 1 - back);
  const last = new Date(year, month + 1, 0);
  const ahead = (weekStart + 6 - last.getDay() + 7) % 7;
  const count = back + last.getDate() + ahead;
  return Array.from({ length: count }, (_, i) => new Date(start.getFullYear(), start.getMonth(), start.getDate() + i));
}

export function DayCalendar({ value, onPick }: { value: string | null; onPick: (day: string) => void }) {
  const { t, locale } = useT();
  const today = dayOf(toLocalIso(new Date()));
  const opening = value ?? today;
  const [shown, setShown] = useState({ year: Number(opening.slice(0, 4)), month: Number(opening.slice(5, 7)) - 1 });
  const weekStart: 0 | 1 = locale === 'id' ? 1 : 0;
  const intl = intlLocales[locale];
  const days = monthGrid(shown.year, shown.month, weekStart);
  const weekdayName = (d: Date) => {
    const name = new Intl.DateTimeFormat(intl, { weekday: 'short' }).format(d);
    return locale === 'en' ? name.slice(0, 2) : name.slice(0, 3);
  };
  const title = new Intl.DateTimeFormat(intl, { month: 'long', year: 'numeric' }).format(new Date(shown.year, shown.month, 1));
  const step = (delta: number) => {
    const d = new Date(shown.year, shown.month + delta, 1);
    setShown({ year: d.getFullYear(), month: d.getMonth() });
  };

  return (
    <div className="vt-calendar">
      <div className="vt-calendar__head">
        <button type="button" aria-label={t('time.prevMonth')} onMouseDown={(e) => e.preventDefault()} onClick={() => step(-1)}>
          <ChevronLeft size={16} aria-hidden />
        </button>
        <span className="vt-calendar__title">{title}</span>
        <button type="button" aria-label={t('time.nextMonth')} onMouseDown={(e) => e.preventDefault()} onClick={() => step(1)}>
          <ChevronRight size={16} aria-hidden />
        </button>
      </div>
      <div className="vt-calendar__grid" role="grid">
        {days.slice(0, 7).map((d) => (
          <span key={`h${d.getDay()}`} className="vt-calendar__weekday text-caption">
            {weekdayName(d)}
          </span>
        ))}
        {days.map((d) => {
          const text = dayText(d);
          const muted = d.getMonth() !== shown.month || d.getDay() === 0 || d.getDay() === 6;
          const cls = ['vt-day', muted && 'vt-day--muted', text === today && 'vt-day--today', text === value && 'vt-day--chosen']
            .filter(Boolean)
            .join(' ');
          return (
            <button key={text} type="button" className={cls} onMouseDown={(e) => e.preventDefault()} onClick={() => onPick(text)}>
              {d.getDate()}
            </button>
          );
        })}
      </div>
      <div className="vt-calendar__foot text-caption text-fg-muted">
        <span>{t('time.weekendsMuted')}</span>
        <button type="button" className="vt-link" onMouseDown={(e) => e.preventDefault()} onClick={() => onPick(today)}>
          {t('time.today')}
        </button>
      </div>
    </div>
  );
}
