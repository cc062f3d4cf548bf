// The strip of days under the timeline: oldest on the left, newest on the
// right, each day headed by its date and counts, with a tile to load older
// screenshots at the far left. Only the days and thumbnails near the visible
// part of the strip are in the page (a long list holds thousands); the rest
// stand in as empty space of their width, so the strip scrolls as if all were
// there. The selected and the focused thumbnail always stay in, so the arrow
// keys, scrolling into view and the tab order keep working; the selected one
// is the strip's only stop in the Tab order.
import { History, Link2 } from 'lucide-react';
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useT } from '../i18n/I18nProvider';
import { formatDate, formatWeekdayDate } from '../shell/format';
import { dayOf, parseLocalIso, timeOf, toLocalIso } from '../shell/localTime';
import type { Screenshot } from '../screenshots/api';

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

// Sizes from timeline.css: a thumbnail's width, the gap between thumbnails,
// the gap between days and the "Load older" tile's width.
const THUMB = 116;
const THUMB_GAP = 8;
const DAY_GAP = 12;
const OLDER_TILE = 96;

const thumbsWidth = (count: number) => count * (THUMB + THUMB_GAP) - THUMB_GAP;

/**
 * The parts of a row of `count` cells to put in the page: the kept cells, and
 * between them one stand-in for each run of left-out cells.
 */
export function keptRuns(count: number, kept: (index: number) => boolean): Array<{ index: number } | { skipFrom: number; skipTo: number }> {
  const runs: Array<{ index: number } | { skipFrom: number; skipTo: number }> = [];
  let from = -1;
  for (let i = 0; i < count; i++) {
    if (!kept(i)) {
      if (from < 0) from = i;
      continue;
    }
    if (from >= 0) runs.push({ skipFrom: from, skipTo: i });
    from = -1;
    runs.push({ index: i });
  }
  if (from >= 0) runs.push({ skipFrom: from, skipTo: count });
  return runs;
}

const Gap = ({ width }: { width: number }) => <span className="vt-strip__gap" style={{ width }} aria-hidden />;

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
  const stripRef = useRef<HTMLDivElement>(null);
  const dayRefs = useRef(new Map<string, HTMLDivElement>());
  // A day's width as drawn (its heading may be wider than its thumbnails),
  // kept for as many thumbnails as it had when measured.
  const measured = useRef(new Map<string, { count: number; width: number }>());
  const [remeasured, setRemeasured] = useState(0);
  const [view, setView] = useState({ left: 0, width: globalThis.innerWidth ?? 1440 });
  const [focusedId, setFocusedId] = useState<number | null>(null);
  const today = dayOf(toLocalIso(new Date()));
  const yesterday = shiftDay(today, -1);
  const groups = useMemo(() => groupByDay(items), [items]);

  // A page loads its data while still hidden behind the loading skeleton; the
  // strip has no layout then and scrolling does nothing, so a selection made
  // before it is shown is brought into view once it has a size.
  const scrollWhenShown = useRef(false);

  // Whether the selection has been brought into view once: the first time
  // (the page opening on a long list) it jumps there, as a smooth scroll
  // across thousands of thumbnails leaves the selection out of sight for
  // seconds. So does any jump of more than a screen; a step to a neighbour
  // glides.
  const placed = useRef(false);

  useEffect(() => {
    const strip = stripRef.current;
    const thumb = selectedRef.current;
    // The arrow keys move the selection; a keyboard on the strip moves with
    // it, or Enter would act on the thumbnail it had left.
    const active = document.activeElement;
    if (thumb && active !== thumb && active instanceof HTMLElement && active.dataset.shotId !== undefined && strip?.contains(active)) {
      thumb.focus({ preventScroll: true });
    }
    if (!strip || !thumb) return;
    if (strip.clientWidth === 0) {
      scrollWhenShown.current = true;
      return;
    }
    const box = strip.getBoundingClientRect();
    const at = thumb.getBoundingClientRect().left - box.left;
    const far = !placed.current || at < -box.width || at > 2 * box.width;
    placed.current = true;
    thumb.scrollIntoView?.({ behavior: far ? 'auto' : 'smooth', block: 'nearest', inline: 'center' });
  }, [selectedId]);

  useLayoutEffect(() => {
    const strip = stripRef.current;
    if (!strip) return;
    const look = () => {
      setView({ left: strip.scrollLeft, width: strip.clientWidth });
      if (scrollWhenShown.current && strip.clientWidth > 0) {
        scrollWhenShown.current = false;
        placed.current = true;
        selectedRef.current?.scrollIntoView?.({ block: 'nearest', inline: 'center' });
      }
    };
    look();
    strip.addEventListener('scroll', look, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(look);
    resized?.observe(strip);
    return () => {
      strip.removeEventListener('scroll', look);
      resized?.disconnect();
    };
  }, []);

  const spans = useMemo(() => {
    let x = hasMore ? OLDER_TILE + DAY_GAP : 0;
    return groups.map((g) => {
      const known = measured.current.get(g.day);
      const width = known && known.count === g.items.length ? known.width : thumbsWidth(g.items.length);
      const span = { start: x, width };
      x += width + DAY_GAP;
      return span;
    });
  }, [groups, hasMore, remeasured]);

  // Days drawn in this render report their real width; a change moves the
  // days after them, so the layout is worked out again.
  useLayoutEffect(() => {
    // A hidden strip has no widths to give.
    if (!stripRef.current?.clientWidth) return;
    let changed = false;
    for (const g of groups) {
      const element = dayRefs.current.get(g.day);
      if (!element) continue;
      const width = element.offsetWidth;
      const known = measured.current.get(g.day);
      if (!known || known.count !== g.items.length || Math.abs(known.width - width) > 0.5) {
        measured.current.set(g.day, { count: g.items.length, width });
        changed = true;
      }
    }
    if (changed) setRemeasured((n) => n + 1);
  });

  // One screen's width either side of the visible part is drawn ahead.
  const from = view.left - view.width;
  const to = view.left + 2 * view.width;
  // One thumbnail of the strip is in the Tab order, the selected one (the
  // newest while none is), so Tab lands where the arrow keys move from.
  const tabStop = selectedId !== null && items.some((shot) => shot.id === selectedId) ? selectedId : (items[0]?.id ?? null);
  const pinned = (shot: Screenshot) => shot.id === selectedId || shot.id === focusedId || shot.id === tabStop;
  const dayKept = (i: number) =>
    (spans[i].start < to && spans[i].start + spans[i].width > from) || groups[i].items.some(pinned);

  const label = (day: string) => {
    const date = parseLocalIso(day);
    if (day === today) return `${t('timeline.today')} · ${formatWeekdayDate(date).toUpperCase()}`;
    if (day === yesterday) return `${t('timeline.yesterday')} · ${formatWeekdayDate(date).toUpperCase()}`;
    return formatDate(date).toUpperCase();
  };

  const day = (g: DayGroup, i: number): ReactNode => {
    const start = spans[i].start;
    const thumbKept = (k: number) => {
      const x = start + k * (THUMB + THUMB_GAP);
      return (x < to && x + THUMB > from) || pinned(g.items[k]);
    };
    return (
      <div
        key={g.day}
        ref={(element) => {
          if (element) dayRefs.current.set(g.day, element);
          else dayRefs.current.delete(g.day);
        }}
        className="vt-strip__day"
        role="listitem"
      >
        {i > 0 && <span className="vt-strip__divider" aria-hidden />}
        <div className="vt-strip__dayhead">
          <span className="vt-strip__daylabel">{label(g.day)}</span>
          <span className="vt-strip__daycount">
            {tn('timeline.dayCharts', g.items.length)}
            {g.trades > 0 && ` · ${tn('timeline.dayTrades', g.trades)}`}
          </span>
        </div>
        <div className="vt-strip__thumbs">
          {keptRuns(g.items.length, thumbKept).map((run) => {
            if ('skipFrom' in run) return <Gap key={`gap${run.skipFrom}`} width={thumbsWidth(run.skipTo - run.skipFrom)} />;
            const shot = g.items[run.index];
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
                tabIndex={shot.id === tabStop ? 0 : -1}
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
    );
  };

  return (
    <div
      ref={stripRef}
      className="vt-strip"
      role="list"
      onFocus={(e) => {
        const id = (e.target as HTMLElement).dataset.shotId;
        setFocusedId(id === undefined ? null : Number(id));
      }}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocusedId(null);
      }}
    >
      {hasMore && (
        <button type="button" className="vt-strip__older" onClick={onLoadOlder}>
          <History size={16} aria-hidden />
          <span>{t('timeline.loadOlder')}</span>
        </button>
      )}
      {keptRuns(groups.length, dayKept).map((run) => {
        if ('index' in run) return day(groups[run.index], run.index);
        // The days left out, with the gaps between them.
        const last = spans[run.skipTo - 1];
        return <Gap key={`gap${groups[run.skipFrom].day}`} width={last.start + last.width - spans[run.skipFrom].start} />;
      })}
    </div>
  );
}
