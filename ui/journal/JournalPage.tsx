// The journal list: the trades of the active pair over a period or one day,
// with summary cards over everything loaded, filters and a search over what
// is shown, paging, and the CSV export of the shown trades into Downloads.
import { ChevronLeft, ChevronRight, Download, FolderOpen, Plus, Search, SlidersHorizontal, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { getSetting, setSetting } from '../db';
import { useT } from '../i18n/I18nProvider';
import { invoke, revealItemInDir } from '../bridge';
import { formatDate } from '../shell/format';
import { Badge, Button, Card, Chip, PageHeader, PageSkeleton, Segmented, Select, TextInput } from '../shell/kit';
import { Popover } from '../shell/kit/Popover';
import { useFocusReturn } from '../shell/kit/useFocusReturn';
import { parseLocalIso, timeOf } from '../shell/localTime';
import { ALL_PAIRS, formatPairPrice, usePair } from '../shell/pairs';
import { useLogTradeFlow } from './rules/useLogTradeFlow';
import {
  exportFileName,
  activeFilterCount,
  defaultTradeFilters,
  filterTrades,
  listSetups,
  listTrades,
  periodStart,
  periods,
  plannedRR,
  resultFilters,
  tradeStats,
  tradesCsv,
  TRADES_CHANGED,
  type Emotion,
  type Period,
  type Setup,
  type Trade,
  type TradeFilters,
} from '../trades/stats';
import { journalPageList, journalPageSizes, pageSizeOf, pageWindow, periodKey } from './journalList';
import { JournalReviewCard } from './review/JournalReviewCard';
import { StatCard } from '../shell/kit/StatCard';
import { DirectionBadge, outcomeClass, outcomeLabelKey, ratioText } from './tradeBits';

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));
const emotionChoices = ['Any', 'CALM', 'FOMO', 'REVENGE'] as const;
type EmotionChoice = (typeof emotionChoices)[number];

const formatDay = (day: string): string => formatDate(parseLocalIso(`${day}T00:00`));

/** Keeps Tab and Shift+Tab inside a panel, wrapping at its ends. */
export function keepTabInside(e: KeyboardEvent<HTMLElement>): void {
  if (e.key !== 'Tab') return;
  const items = [...e.currentTarget.querySelectorAll<HTMLElement>('button:not([disabled]), input, select, [tabindex="0"]')];
  if (items.length === 0) return;
  const first = items[0];
  const last = items[items.length - 1];
  if (e.shiftKey && document.activeElement === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && document.activeElement === last) {
    e.preventDefault();
    first.focus();
  }
}

interface Notice {
  text: string;
  path?: string;
  error: boolean;
}

export function JournalPage() {
  const { t, tn } = useT();
  const navigate = useNavigate();
  const location = useLocation();
  const pair = usePair();
  const logFlow = useLogTradeFlow();

  const [period, setPeriod] = useState<Period>('This month');
  const [day, setDay] = useState<string | null>(() => (location.state as { day?: string } | null)?.day ?? null);
  const [filters, setFilters] = useState<TradeFilters>(defaultTradeFilters);
  const [trades, setTrades] = useState<Trade[] | null>(null);
  const [setups, setSetups] = useState<Setup[]>([]);
  const [pageSize, setPageSize] = useState(25);
  const [page, setPage] = useState(1);
  const [notice, setNotice] = useState<Notice | null>(null);
  const [panelOpen, setPanelOpen] = useState(false);
  const filtersButton = useRef<HTMLSpanElement>(null);
  // One export at a time: a double click must not write the file twice.
  const [exporting, setExporting] = useState(false);
  const exportRunning = useRef(false);
  const exportButton = useFocusReturn();

  const symbol = pair.active === ALL_PAIRS ? null : pair.active;

  const load = useCallback(async () => {
    try {
      const list = await listTrades(symbol, day ?? periodStart(period));
      // A day shows that date alone, not everything since it.
      setTrades(day === null ? list : list.filter((tr) => tr.openedAt.startsWith(day)));
    } catch (e) {
      setTrades((old) => old ?? []);
      setNotice({ text: errorText(e), error: true });
    }
  }, [symbol, day, period]);

  useEffect(() => {
    if (!pair.ready) return;
    void load();
    window.addEventListener(TRADES_CHANGED, load);
    return () => window.removeEventListener(TRADES_CHANGED, load);
  }, [pair.ready, load]);

  useEffect(() => {
    listSetups()
      .then(setSetups)
      .catch(() => setSetups([]));
    getSetting('journal_page_size')
      .then((v) => setPageSize(pageSizeOf(v)))
      .catch(() => undefined);
  }, []);

  // Any change of what is listed starts again at the first page.
  useEffect(() => setPage(1), [symbol, period, day, filters]);

  const shown = useMemo(() => filterTrades(trades ?? [], filters), [trades, filters]);
  const stats = useMemo(() => tradeStats(trades ?? []), [trades]);
  const win = pageWindow(page, pageSize, shown.length);
  const rows = shown.slice(win.from === 0 ? 0 : win.from - 1, win.to);

  if (trades === null) return <PageSkeleton layout="journal" />;

  const pk = periodKey[period];
  const periodLabel = day !== null ? formatDay(day) : t(`journal.period.${pk}`);
  const periodNote = t(`journal.periodNote.${pk}`);
  const filterCount = activeFilterCount(filters);
  const allPairs = symbol === null;

  const exportCsv = async () => {
    if (exportRunning.current) return;
    exportRunning.current = true;
    setExporting(true);
    try {
      const path = await invoke<string>('export_file', {
        fileName: exportFileName(pair.active),
        contents: tradesCsv(shown),
      });
      setNotice({ text: tn('journal.exported', shown.length), path, error: false });
    } catch (e) {
      setNotice({ text: errorText(e), error: true });
    } finally {
      exportRunning.current = false;
      setExporting(false);
      exportButton.returnFocus();
    }
  };

  const changePageSize = (size: number) => {
    setPageSize(size);
    setPage(1);
    setSetting('journal_page_size', String(size)).catch((e: unknown) => console.error('Failed to store the page size', e));
  };

  return (
    <div className="vj-journal">
      <PageHeader
        title={t('nav.journal')}
        subtitle={t('journal.subtitle')}
        actions={
          <>
            <span ref={exportButton.ref}>
              <Button icon={Download} disabled={shown.length === 0} loading={exporting} onClick={() => void exportCsv()}>
                {t('journal.exportCsv')}
              </Button>
            </span>
            <Button variant="primary" icon={Plus} onClick={logFlow.start}>
              {t('journal.logTrade')}
            </Button>
          </>
        }
      />
      {notice && (
        <div className={notice.error ? 'vj-notice vj-notice--error' : 'vj-notice'} role={notice.error ? 'alert' : 'status'}>
          <span>{notice.text}</span>
          {notice.path && (
            <Button size="sm" variant="ghost" icon={FolderOpen} onClick={() => void revealItemInDir(notice.path!).catch(console.error)}>
              {t('journal.showInFinder')}
            </Button>
          )}
          <span className="vs-spacer" />
          <Button size="sm" variant="ghost" icon={X} onClick={() => setNotice(null)}>
            {t('common.dismiss')}
          </Button>
        </div>
      )}

      <div className="vj-summary">
        <StatCard label={t('journal.totalTrades')} value={String(stats.total)} note={periodLabel} />
        <StatCard
          label={t('journal.winRate')}
          value={stats.winRate === null ? '—' : `${Math.round(stats.winRate * 100)}%`}
          note={`${tn('journal.wins', stats.wins)} · ${tn('journal.losses', stats.losses)}`}
        />
        <StatCard label={t('journal.plannedRR')} value={ratioText(stats.avgRR)} note={t('journal.avgPerTrade')} />
        <StatCard
          label={t('journal.bestSetup')}
          value={stats.bestSetup?.name ?? '—'}
          note={
            stats.bestSetup
              ? t('journal.bestNote', { wins: stats.bestSetup.wins, closed: stats.bestSetup.closed, period: periodNote })
              : t('journal.bestNeeds')
          }
        />
      </div>

      {trades.length > 0 && <JournalReviewCard scope={`${symbol ?? 'all'}:${day ?? pk}`} scopeLabel={periodLabel} trades={trades} />}

      <div className="vj-controls">
        <Segmented
          options={resultFilters}
          value={filters.result}
          label={t('journal.outcomeFilter')}
          format={(r) => t(`journal.result.${r}`)}
          onChange={(result) => setFilters((f) => ({ ...f, result }))}
        />
        <Select
          aria-label={t('journal.period')}
          value={day === null ? period : ''}
          onChange={(e) => {
            setDay(null);
            setPeriod(e.target.value as Period);
          }}
        >
          {day !== null && <option value="">{formatDay(day)}</option>}
          {periods.map((p) => (
            <option key={p} value={p}>
              {t(`journal.period.${periodKey[p]}`)}
            </option>
          ))}
        </Select>
        {day !== null && (
          <span className="vj-day-chip">
            {formatDay(day)}
            <button type="button" aria-label={t('journal.clearDay')} title={t('journal.clearDay')} onClick={() => setDay(null)}>
              <X size={14} aria-hidden />
            </button>
          </span>
        )}
        <label className="vj-search">
          <Search size={16} aria-hidden />
          <TextInput
            type="search"
            aria-label={t('journal.search')}
            placeholder={t('journal.search')}
            value={filters.search}
            onChange={(e) => setFilters((f) => ({ ...f, search: e.target.value }))}
          />
        </label>
        <span ref={filtersButton}>
          <Button icon={SlidersHorizontal} aria-expanded={panelOpen} aria-haspopup="dialog" onClick={() => setPanelOpen((o) => !o)}>
            {filterCount > 0 ? t('journal.filtersCount', { n: filterCount }) : t('journal.filters')}
          </Button>
        </span>
        {panelOpen && (
          <FilterPanel
            anchor={filtersButton}
            filters={filters}
            setups={setups}
            shown={shown.length}
            total={trades.length}
            onChange={setFilters}
            onClose={() => {
              setPanelOpen(false);
              filtersButton.current?.querySelector('button')?.focus();
            }}
          />
        )}
      </div>

      {trades.length === 0 ? (
        <Card className="vj-empty">
          <h2 className="text-subtitle">
            {t('journal.emptyTitle', { symbol: allPairs ? '' : `${pair.active} `, period: day !== null ? formatDay(day) : periodNote })}
          </h2>
          <p className="text-body text-fg-muted">{t('journal.emptyBody')}</p>
          <Button variant="primary" icon={Plus} onClick={logFlow.start}>
            {t('journal.logTrade')}
          </Button>
        </Card>
      ) : shown.length === 0 ? (
        <Card className="vj-empty">
          <p className="text-body">{t('journal.noMatch')}</p>
          <Button onClick={() => setFilters(defaultTradeFilters)}>{t('journal.clearFilters')}</Button>
        </Card>
      ) : (
        <Card className="vj-table-card">
          <TradeTable rows={rows} allPairs={allPairs} onOpen={(id) => navigate(`/journal/${id}`)} />
          <nav className="vj-pager" aria-label={t('page.nav')}>
            <span className="text-caption text-fg-muted">{t('page.range', { from: win.from, to: win.to, total: shown.length })}</span>
            <label className="vj-pager__size text-caption">
              {t('page.perPage')}
              <Select value={pageSize} onChange={(e) => changePageSize(Number(e.target.value))}>
                {journalPageSizes.map((n) => (
                  <option key={n} value={n}>
                    {n}
                  </option>
                ))}
              </Select>
            </label>
            <span className="vs-spacer" />
            <Button size="sm" variant="ghost" icon={ChevronLeft} aria-label={t('page.prev')} disabled={win.page <= 1} onClick={() => setPage(win.page - 1)} />
            {journalPageList(win.page, win.count).map((entry, i) =>
              entry === 'gap' ? (
                <span key={`gap${i}`} className="vj-pager__gap" aria-hidden>
                  …
                </span>
              ) : (
                <Button
                  key={entry}
                  size="sm"
                  variant={entry === win.page ? 'primary' : 'ghost'}
                  aria-current={entry === win.page ? 'page' : undefined}
                  onClick={() => setPage(entry)}
                >
                  {entry}
                </Button>
              ),
            )}
            <Button size="sm" variant="ghost" icon={ChevronRight} aria-label={t('page.next')} disabled={win.page >= win.count} onClick={() => setPage(win.page + 1)} />
          </nav>
        </Card>
      )}
      {logFlow.modal}
    </div>
  );
}

function TradeTable({ rows, allPairs, onOpen }: { rows: Trade[]; allPairs: boolean; onOpen: (id: number) => void }) {
  const { t } = useT();
  const price = (tr: Trade, n: number | null) => (n === null ? '—' : formatPairPrice(tr.symbol, n));
  return (
    <div className="vj-table-wrap">
      <table className="vj-table">
        <thead>
          <tr>
            <th>{t('journal.col.date')}</th>
            {allPairs && <th>{t('journal.col.pair')}</th>}
            <th>{t('journal.col.direction')}</th>
            <th>{t('journal.col.setup')}</th>
            <th className="vj-num">{t('journal.col.entry')}</th>
            <th className="vj-num">{t('journal.col.stopLoss')}</th>
            <th className="vj-num">{t('journal.col.takeProfit')}</th>
            <th>{t('journal.col.outcome')}</th>
            <th>{t('journal.col.rr')}</th>
            <th>{t('journal.col.plan')}</th>
            <th className="vj-num">{t('journal.col.images')}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((tr) => (
            <tr
              key={tr.id}
              tabIndex={0}
              data-trade-id={tr.id}
              onClick={() => onOpen(tr.id)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') onOpen(tr.id);
              }}
            >
              <td className="vj-wrap">{`${formatDate(parseLocalIso(tr.openedAt))} · ${timeOf(tr.openedAt)}`}</td>
              {allPairs && <td>{tr.symbol}</td>}
              <td>
                <DirectionBadge direction={tr.direction} />
              </td>
              <td className="vj-wrap">{tr.setupName ?? '—'}</td>
              <td className="vj-num">{price(tr, tr.entry)}</td>
              <td className="vj-num">{price(tr, tr.stopLoss)}</td>
              <td className="vj-num">{price(tr, tr.takeProfit)}</td>
              <td className={outcomeClass(tr.outcome)}>{t(outcomeLabelKey(tr.outcome))}</td>
              <td>{ratioText(plannedRR(tr))}</td>
              <td>
                <Badge tone={tr.followedPlan ? 'bull' : 'bear'}>{t(tr.followedPlan ? 'journal.followed' : 'journal.broken')}</Badge>
              </td>
              <td className="vj-num">{tr.shotCount}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

function FilterPanel({
  anchor,
  filters,
  setups,
  shown,
  total,
  onChange,
  onClose,
}: {
  anchor: RefObject<HTMLElement | null>;
  filters: TradeFilters;
  setups: Setup[];
  shown: number;
  total: number;
  onChange: (update: (f: TradeFilters) => TradeFilters) => void;
  onClose: () => void;
}) {
  const { t } = useT();
  const body = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // The pop-over shows itself once placed; focus can move in from then on.
    const frame = requestAnimationFrame(() => body.current?.querySelector<HTMLElement>('button, [tabindex="0"]')?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);
  const emotion: EmotionChoice = (emotionChoices as readonly string[]).includes(filters.emotion) ? (filters.emotion as EmotionChoice) : 'Any';
  const toggleSetup = (id: number) =>
    onChange((f) => ({ ...f, setupIds: f.setupIds.includes(id) ? f.setupIds.filter((s) => s !== id) : [...f.setupIds, id] }));

  return (
    <Popover anchor={anchor} onClose={onClose}>
      <div ref={body} className="vj-filters" role="dialog" aria-label={t('journal.filters')} onKeyDown={keepTabInside}>
        {setups.length > 0 && (
          <div>
            <p className="text-caption text-fg-muted">{t('journal.setup')}</p>
            <div className="vk-chips">
              {setups.map((s) => (
                <Chip key={s.id} on={filters.setupIds.includes(s.id)} onClick={() => toggleSetup(s.id)}>
                  {s.name}
                </Chip>
              ))}
            </div>
          </div>
        )}
        <div>
          <p className="text-caption text-fg-muted">{t('journal.direction')}</p>
          <Segmented
            options={['All', 'BUY', 'SELL'] as const}
            value={filters.direction}
            label={t('journal.direction')}
            format={(d) => t(d === 'All' ? 'common.all' : d === 'BUY' ? 'journal.buy' : 'journal.sell')}
            onChange={(direction) => onChange((f) => ({ ...f, direction }))}
          />
        </div>
        <div>
          <p className="text-caption text-fg-muted">{t('journal.plan')}</p>
          <Segmented
            options={['All', 'Followed', 'Broken'] as const}
            value={filters.plan}
            label={t('journal.plan')}
            format={(p) => t(p === 'All' ? 'common.all' : p === 'Followed' ? 'journal.followed' : 'journal.broken')}
            onChange={(plan) => onChange((f) => ({ ...f, plan }))}
          />
        </div>
        <div>
          <p className="text-caption text-fg-muted">{t('journal.emotion')}</p>
          <Segmented
            options={emotionChoices}
            value={emotion}
            label={t('journal.emotion')}
            format={(e) => t(e === 'Any' ? 'journal.any' : `emotion.${e}`)}
            onChange={(e) => onChange((f) => ({ ...f, emotion: e as 'Any' | Emotion }))}
          />
        </div>
        <div className="vj-filters__foot">
          <span className="text-caption text-fg-muted">{t('journal.showing', { shown, total })}</span>
          <Button
            size="sm"
            variant="ghost"
            onClick={() => onChange((f) => ({ ...f, setupIds: [], direction: 'All', plan: 'All', emotion: 'Any' }))}
          >
            {t('common.clearAll')}
          </Button>
        </div>
      </div>
    </Popover>
  );
}
