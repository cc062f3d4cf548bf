// A year of trading days at a glance: one square per weekday, coloured by
// the day's result (or whether the plan was kept), darker for busier days.
// As many weeks as fit the card are shown; a click opens the day's trades.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../i18n/I18nProvider';
import { canvasPixelRatio, ZOOM_CHANGED_EVENT } from '../shell/appearance';
import { formatLongDate } from '../shell/format';
import { Badge, Card, Segmented, SkeletonBlock } from '../shell/kit';
import { intlLocales } from '../i18n/languages';
import { parseLocalIso } from '../shell/localTime';
import {
  activityByDay,
  dayShade,
  dayTone,
  heatmapLayout,
  localDayBefore,
  longestStreak,
  monthsShown,
  type ActivityDay,
  type ActivityMode,
} from './dashboardStats';
import { TRADES_CHANGED } from '../trades/stats';

const UNMEASURED_WIDTH = 1100;
const NO_DAYS: ReadonlyMap<string, ActivityDay> = new Map();
const ROW_LABEL_WIDTH = 32;
const MONTH_LABEL_HEIGHT = 18;

interface Cell {
  day: string;
  col: number;
  row: number;
  future: boolean;
}

const dayDate = (day: string) => parseLocalIso(`${day}T00:00`);

/** The weekday cells of `weeks` columns ending with this week, oldest column first. */
function gridCells(now: Date, weeks: number): { cells: Cell[]; mondays: Date[] } {
  const back = (now.getDay() + 6) % 7;
  const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - back);
  const today = localDayBefore(now, 0);
  const cells: Cell[] = [];
  const mondays: Date[] = [];
  for (let col = 0; col < weeks; col++) {
    const start = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() - (weeks - 1 - col) * 7);
    mondays.push(start);
    for (let row = 0; row < 5; row++) {
      const d = localDayBefore(new Date(start.getFullYear(), start.getMonth(), start.getDate() + row), 0);
      cells.push({ day: d, col, row, future: d > today });
    }
  }
  return { cells, mondays };
}

export function ActivityHeatmap({ symbol }: { symbol: string | null }) {
  const { t, tn, locale } = useT();
  const navigate = useNavigate();
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(UNMEASURED_WIDTH);
  const [ratio, setRatio] = useState(() => canvasPixelRatio());
  const [mode, setMode] = useState<ActivityMode>('result');
  // None until the query for this pair has answered: counting an empty map
  // would read as a year without a single trade.
  const [loaded, setDays] = useState<Map<string, ActivityDay> | null>(null);
  const days = loaded ?? NO_DAYS;
  const [hover, setHover] = useState<Cell | null>(null);

  const now = new Date();
  const today = localDayBefore(now, 0);
  const back = (now.getDay() + 6) % 7;
  const fetchStart = localDayBefore(now, back + 357);

  const load = useCallback(() => {
    activityByDay(symbol, fetchStart).then(
      (rows) => setDays(new Map(rows.map((r) => [r.day, r]))),
      (e: unknown) => console.error('Failed to load trading activity', e),
    );
  }, [symbol, fetchStart]);

  useEffect(() => {
    setDays(null);
    load();
    window.addEventListener(TRADES_CHANGED, load);
    return () => window.removeEventListener(TRADES_CHANGED, load);
  }, [load]);

  useLayoutEffect(() => {
    const measure = () => {
      if (box.current && box.current.clientWidth > 0) setWidth(box.current.clientWidth);
      setRatio(canvasPixelRatio());
    };
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    if (box.current) observer?.observe(box.current);
    window.addEventListener('resize', measure);
    window.addEventListener(ZOOM_CHANGED_EVENT, measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
      window.removeEventListener(ZOOM_CHANGED_EVENT, measure);
    };
  }, []);

  const layout = heatmapLayout(width, ratio);
  const { cells, mondays } = useMemo(() => gridCells(new Date(), layout.weeks), [layout.weeks, today]);
  const gridStart = cells[0]?.day ?? today;
  const shownDays = [...days.values()].filter((d) => d.day >= gridStart && d.day <= today);
  const tradeCount = shownDays.reduce((n, d) => n + d.trades, 0);
  const streak = longestStreak(shownDays, mode);

  const tag = intlLocales[locale];
  const weekdayName = new Intl.DateTimeFormat(tag, { weekday: 'short' });
  const monthName = new Intl.DateTimeFormat(tag, { month: 'short' });
  const monthLabels = mondays.map((m, i) => {
    if (i === 0) return mondays.length > 2 && mondays[2].getMonth() === m.getMonth() ? monthName.format(m) : null;
    return m.getMonth() !== mondays[i - 1].getMonth() ? monthName.format(m) : null;
  });

  const pos = (k: number) => k * layout.step;
  const hovered = hover ? days.get(hover.day) : undefined;

  return (
    <Card
      title={t('activity.title')}
      className="vd-activity"
      action={
        <div className="vd-activity__actions">
          <Badge>{tn('activity.range', monthsShown(layout.weeks))}</Badge>
          <Segmented
            options={['result', 'plan'] as const}
            value={mode}
            label={t('activity.title')}
            format={(m) => t(`activity.mode.${m}`)}
            onChange={setMode}
          />
        </div>
      }
    >
      {loaded === null ? (
        <div className="vd-activity__summary" aria-busy="true">
          <SkeletonBlock className="vk-skel--bar vd-activity__summary-skel" />
        </div>
      ) : (
        <p className="text-caption text-fg-muted vd-activity__summary">
          {[tn('activity.days', shownDays.length), tn('dashboard.trades', tradeCount), tn(mode === 'result' ? 'activity.streak' : 'activity.planStreak', streak)].join(' · ')}
        </p>
      )}
      <div ref={box} className="vd-activity__box">
        <div
          className="vd-grid"
          style={{ height: MONTH_LABEL_HEIGHT + pos(5), width: ROW_LABEL_WIDTH + pos(layout.weeks) }}
          onMouseLeave={() => setHover(null)}
        >
          {monthLabels.map(
            (label, col) =>
              label && (
                <span key={`m${col}`} className="vd-grid__month" style={{ left: ROW_LABEL_WIDTH + pos(col) }}>
                  {label}
                </span>
              ),
          )}
          {[0, 2, 4].map((row) => (
            <span key={`r${row}`} className="vd-grid__weekday" style={{ top: MONTH_LABEL_HEIGHT + pos(row), height: layout.cell }}>
              {weekdayName.format(dayDate(cells[row]?.day ?? today))}
            </span>
          ))}
          {cells.map((cell) => {
            if (cell.future) return null;
            const d = days.get(cell.day);
            const tone = d ? dayTone(d, mode) : null;
            const style = {
              left: ROW_LABEL_WIDTH + pos(cell.col),
              top: MONTH_LABEL_HEIGHT + pos(cell.row),
              width: layout.cell,
              height: layout.cell,
              opacity: d && tone ? dayShade(d, tone) : undefined,
            };
            const className = `vd-cell vd-cell--${tone ?? 'none'}${cell.day === today ? ' vd-cell--today' : ''}`;
            const show = () => setHover(cell);
            return d ? (
              <button
                key={cell.day}
                type="button"
                data-day={cell.day}
                className={className}
                style={style}
                aria-label={formatLongDate(dayDate(cell.day))}
                onMouseEnter={show}
                onFocus={show}
                onBlur={() => setHover(null)}
                onClick={() => navigate('/journal', { state: { day: cell.day } })}
              />
            ) : (
              <span key={cell.day} data-day={cell.day} className={className} style={style} onMouseEnter={show} />
            );
          })}
          {hover && (
            <div
              role="tooltip"
              className="vd-tooltip"
              style={{ left: ROW_LABEL_WIDTH + pos(hover.col) + layout.cell / 2, top: MONTH_LABEL_HEIGHT + pos(hover.row) - 6 }}
            >
              <strong>{formatLongDate(dayDate(hover.day))}</strong>
              <span>
                {hovered
                  ? `${tn('dashboard.trades', hovered.trades)} · ${hovered.wins}W ${hovered.losses}L · ${
                      hovered.followed === hovered.trades
                        ? t('activity.allFollowed')
                        : t('activity.someFollowed', { n: hovered.followed, total: hovered.trades })
                    }`
                  : t('activity.noTrades')}
              </span>
            </div>
          )}
        </div>
      </div>
      <div className="vd-activity__foot">
        <p className="text-caption text-fg-muted">{t('activity.note')}</p>
        <div className="vd-legend text-caption text-fg-muted">
          <span className="vd-cell vd-cell--none vd-legend__swatch" />
          {t('activity.legend.none')}
          {mode === 'result' ? (
            <>
              {[0.35, 0.65, 1].map((o) => (
                <span key={`l${o}`} className="vd-cell vd-cell--loss vd-legend__swatch" style={{ opacity: o }} />
              ))}
              {t('activity.legend.loss')}
              <span className="vd-cell vd-cell--even vd-legend__swatch" style={{ opacity: 0.5 }} />
              {t('activity.legend.even')}
              {[0.35, 0.65, 1].map((o) => (
                <span key={`w${o}`} className="vd-cell vd-cell--win vd-legend__swatch" style={{ opacity: o }} />
              ))}
              {t('activity.legend.win')}
            </>
          ) : (
            <>
              <span className="vd-cell vd-cell--loss vd-legend__swatch" />
              {t('activity.legend.broke')}
              <span className="vd-cell vd-cell--win vd-legend__swatch" />
              {t('activity.legend.onPlan')}
            </>
          )}
        </div>
      </div>
    </Card>
  );
}
