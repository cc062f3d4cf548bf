// The chart time as a date field and a time field, typed in the language's
// format, each with a picker. The value is the local minute YYYY-MM-DDTHH:MM;
// the texts stay as typed until they parse, so a half-typed date never jumps.
import { CalendarDays, Clock } from 'lucide-react';
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useT } from '../i18n/I18nProvider';
import {
  chartTimeWarnings,
  dateInputFormat,
  dayOf,
  formatDay,
  parseDayInput,
  parseTimeInput,
  timeOf,
  toLocalIso,
} from '../shell/localTime';
import { DayCalendar } from './DayCalendar';
import './upload.css';

export interface ChartTimeFieldsProps {
  value: string;
  onCommit: (value: string) => void;
  onValidityChange?: (valid: boolean) => void;
  extra?: ReactNode;
  leading?: ReactNode;
  hint?: ReactNode;
  live?: boolean;
}

const pad2 = (n: number) => String(n).padStart(2, '0');
const HOURS = Array.from({ length: 24 }, (_, i) => pad2(i));
const FIVES = Array.from({ length: 12 }, (_, i) => pad2(i * 5));

function TimePicker({ value, onPick, onNow }: { value: string | null; onPick: (hh: string | null, mm: string | null, close: boolean) => void; onNow: () => void }) {
  const { t } = useT();
  const hour = value?.slice(0, 2) ?? null;
  const minute = value?.slice(3, 5) ?? null;
  const minutes = minute !== null && !FIVES.includes(minute) ? [...FIVES, minute].sort() : FIVES;
  const hoursRef = useRef<HTMLDivElement>(null);
  const minutesRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    // The chosen entries start in the middle of their columns.
    for (const col of [hoursRef.current, minutesRef.current]) {
      const chosen = col?.querySelector<HTMLElement>('[aria-selected="true"]');
      if (col && chosen) col.scrollTop = chosen.offsetTop - col.clientHeight / 2 + chosen.clientHeight / 2;
    }
  }, []);
  const column = (label: string, items: string[], chosen: string | null, pick: (v: string) => void, ref: React.RefObject<HTMLDivElement | null>) => (
    <div className="vt-timecol" role="listbox" aria-label={label} ref={ref}>
      {items.map((v) => (
        <button key={v} type="button" role="option" aria-selected={v === chosen} className={v === chosen ? 'vt-timecell vt-timecell--on' : 'vt-timecell'} onMouseDown={(e) => e.preventDefault()} onClick={() => pick(v)}>
          {v}
        </button>
      ))}
    </div>
  );
  return (
    <div className="vt-timepicker">
      <div className="vt-timepicker__cols">
        {column(t('time.hour'), HOURS, hour, (h) => onPick(h, minute ?? '00', false), hoursRef)}
        {column(t('time.minute'), minutes, minute, (m) => onPick(hour ?? '00', m, true), minutesRef)}
      </div>
      <div className="vt-calendar__foot text-caption text-fg-muted">
        <span>{t('time.typeAnyMinute')}</span>
        <button type="button" className="vt-link" onMouseDown={(e) => e.preventDefault()} onClick={onNow}>
          {t('time.now')}
        </button>
      </div>
    </div>
  );
}

export function ChartTimeFields({ value, onCommit, onValidityChange, extra, leading, hint, live }: ChartTimeFieldsProps) {
  const { t } = useT();
  const [dateText, setDateText] = useState(() => formatDay(dayOf(value)));
  const [timeText, setTimeText] = useState(() => timeOf(value));
  const [open, setOpen] = useState<'date' | 'time' | null>(null);
  const day = parseDayInput(dateText);
  const time = parseTimeInput(timeText);
  // A value set from outside (a new guess, a reset) replaces the texts, so the
  // fields never show one time while the owner holds another. The value this
  // component committed itself already matches the texts and changes nothing.
  const [seenValue, setSeenValue] = useState(value);
  if (seenValue !== value) {
    setSeenValue(value);
    if (day === null || time === null || `${day}T${time}` !== value) {
      setDateText(formatDay(dayOf(value)));
      setTimeText(timeOf(value));
    }
  }
  const validRef = useRef(onValidityChange);
  validRef.current = onValidityChange;

  useEffect(() => {
    validRef.current?.(day !== null && time !== null);
  }, [day, time]);

  const commit = (d: string | null, tm: string | null) => {
    if (d === null || tm === null) return;
    const next = `${d}T${tm}`;
    if (next !== value) onCommit(next);
  };

  const settle = () => {
    if (day !== null && time !== null) {
      setDateText(formatDay(day));
      setTimeText(time);
      commit(day, time);
    }
  };

  const typed = (nextDate: string, nextTime: string) => {
    setDateText(nextDate);
    setTimeText(nextTime);
    if (live) commit(parseDayInput(nextDate), parseTimeInput(nextTime));
  };

  const example = formatDay('2026-10-23');
  const current = day !== null && time !== null ? `${day}T${time}` : null;
  const warnings = current ? chartTimeWarnings(current) : [];

  const fieldKeys = (which: 'date' | 'time') => (e: React.KeyboardEvent) => {
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setOpen(which);
    } else if ((e.key === 'Enter' || e.key === 'Tab') && open === which) {
      setOpen(null);
      settle();
    }
  };

  return (
    <div className="vt-timefields">
      <div className="vt-timefields__grid">
        {leading}
        <label className="vk-field vt-timefield">
          <span className="vk-field__label">{t('time.date')}</span>
          <span className="vt-timefield__box">
            <input
              className={day === null ? 'vk-input vk-input--invalid' : 'vk-input'}
              aria-invalid={day === null || undefined}
              value={dateText}
              placeholder={dateInputFormat()}
              onChange={(e) => typed(e.target.value, timeText)}
              onClick={() => setOpen('date')}
              onKeyDown={fieldKeys('date')}
              onBlur={() => {
                setOpen((o) => (o === 'date' ? null : o));
                settle();
              }}
            />
            <button type="button" className="vt-timefield__icon" aria-label={t('time.openCalendar')} onMouseDown={(e) => e.preventDefault()} onClick={() => setOpen((o) => (o === 'date' ? null : 'date'))}>
              <CalendarDays size={16} aria-hidden />
            </button>
          </span>
          {open === 'date' && (
            <div className="vt-popover">
              <DayCalendar
                value={day}
                onPick={(d) => {
                  setDateText(formatDay(d));
                  setOpen(null);
                  commit(d, time);
                }}
              />
            </div>
          )}
        </label>
        <label className="vk-field vt-timefield">
          <span className="vk-field__label">{t('time.time')}</span>
          <span className="vt-timefield__box">
            <input
              className={time === null ? 'vk-input vk-input--invalid' : 'vk-input'}
              aria-invalid={time === null || undefined}
              value={timeText}
              placeholder="HH:MM"
              onChange={(e) => typed(dateText, e.target.value)}
              onClick={() => setOpen('time')}
              onKeyDown={fieldKeys('time')}
              onBlur={() => {
                setOpen((o) => (o === 'time' ? null : o));
                settle();
              }}
            />
            <button type="button" className="vt-timefield__icon" aria-label={t('time.openTimePicker')} onMouseDown={(e) => e.preventDefault()} onClick={() => setOpen((o) => (o === 'time' ? null : 'time'))}>
              <Clock size={16} aria-hidden />
            </button>
          </span>
          {open === 'time' && (
            <div className="vt-popover">
              <TimePicker
                value={time}
                onPick={(hh, mm, close) => {
                  const next = `${hh}:${mm}`;
                  setTimeText(next);
                  if (close) setOpen(null);
                  commit(day, next);
                }}
                onNow={() => {
                  const next = timeOf(toLocalIso(new Date()));
                  setTimeText(next);
                  setOpen(null);
                  commit(day, next);
                }}
              />
            </div>
          )}
        </label>
        {extra}
      </div>
      {(day === null || time === null) && (
        <p className="text-caption vt-bad">{t('time.formatHint', { format: dateInputFormat(), example })}</p>
      )}
      {warnings.map((w) => (
        <p key={w} className="text-caption vt-warn">
          ⚠ {w}
        </p>
      ))}
      {hint !== undefined && <p className="text-caption text-fg-muted">{hint}</p>}
    </div>
  );
}
