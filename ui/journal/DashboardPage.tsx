// The start page: today's date and session, four key figures, the activity
// map, the latest screenshots, the daily checklist that carries over to the
// next logged trade, and the most recent trades, for the active pair.
import { ArrowRight, ImagePlus, Plus } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { getSetting } from '../db';
import { useT } from '../i18n/I18nProvider';
import { onPastedImages } from '../shell/clipboard';
import { formatDate, formatLongDate } from '../shell/format';
import { Badge, Button, Card, PageHeader, PageSkeleton } from '../shell/kit';
import { cx } from '../shell/kit/cx';
import { dayOf, parseLocalIso, timeOf, toLocalIso } from '../shell/localTime';
import { ALL_PAIRS, usePair } from '../shell/pairs';
import { listScreenshots, screenshotTimeframes, usedTags, type Screenshot, type ScreenshotTimeframe } from '../screenshots/api';
import { tagTone, type IncomingImage } from '../screenshots/initialChartTime';
import { UploadModal } from '../screenshots/UploadModal';
import { ActivityHeatmap } from './ActivityHeatmap';
import { dashboardStats, marketSessionNow, type DashboardStats } from './dashboardStats';
import { StatCard } from '../shell/kit/StatCard';
import { DirectionBadge, outcomeClass, outcomeLabelKey } from './tradeBits';
import {
  loadChecklistDraft,
  loadRules,
  RULES_CHANGED,
  saveChecklistDraft,
  tradeLimitReached,
  useDailyLimits,
  type ChecklistChecks,
  type Rule,
} from '../trades/rules';
import { useLogTradeFlow } from './rules/useLogTradeFlow';
import { listTrades, type Trade } from '../trades/stats';
import './dashboard.css';

const RECENT_TRADES = 5;
const pct = (x: number | null) => (x === null ? '—' : `${Math.round(x * 100)}%`);
const todayKey = () => dayOf(toLocalIso(new Date()));
const sessionKey = { closed: 'dashboard.marketClosed', asia: 'dashboard.session.asia', london: 'dashboard.session.london', newYork: 'dashboard.session.newYork' } as const;

interface Loaded {
  stats: DashboardStats;
  shots: Screenshot[];
  shownDay: string | null;
  recent: Trade[];
  timeframe: ScreenshotTimeframe;
  tags: string[];
}

/** The day whose screenshots show: today when it has any, else the newest one's day. */
export function shownShotDay(shots: Screenshot[], today: string): string | null {
  if (shots.some((s) => dayOf(s.chartTime) === today)) return today;
  return shots.length > 0 ? dayOf(shots[0].chartTime) : null;
}

export function DashboardPage() {
  const { t, tn } = useT();
  const navigate = useNavigate();
  const pair = usePair();
  const limits = useDailyLimits();
  const logFlow = useLogTradeFlow();
  const [data, setData] = useState<Loaded | null>(null);
  const [fatal, setFatal] = useState<unknown>(null);
  const [rules, setRules] = useState<Rule[]>([]);
  const [checks, setChecks] = useState<ChecklistChecks>({});
  const [selected, setSelected] = useState<number | null>(null);
  const [upload, setUpload] = useState<{ image: IncomingImage | null } | null>(null);
  const [today, setToday] = useState(todayKey);
  const symbol = pair.active === ALL_PAIRS ? null : pair.active;

  // The date moves on at midnight while the page stays open.
  useEffect(() => {
    const timer = setInterval(() => setToday(todayKey()), 60_000);
    return () => clearInterval(timer);
  }, []);

  const load = useCallback(async () => {
    const [stats, page, trades, ruleList, draft, tf, tags] = await Promise.all([
      dashboardStats(symbol),
      listScreenshots({ untilDay: today, symbol, limit: 60 }),
      listTrades(symbol, null, RECENT_TRADES),
      loadRules(),
      loadChecklistDraft(),
      getSetting('default_timeframe'),
      usedTags(),
    ]);
    const shownDay = shownShotDay(page.items, today);
    const shots = page.items.filter((s) => dayOf(s.chartTime) === shownDay).reverse();
    setData({
      stats,
      shots,
      shownDay,
      recent: trades,
      timeframe: (screenshotTimeframes as readonly string[]).includes(tf ?? '') ? (tf as ScreenshotTimeframe) : 'H1',
      tags,
    });
    setSelected(shots.length > 0 ? shots[shots.length - 1].id : null);
    setRules(ruleList);
    setChecks(draft);
  }, [symbol, today]);

  const shownOnce = useRef(false);
  useEffect(() => {
    if (!pair.ready) return;
    load().then(
      () => (shownOnce.current = true),
      (e: unknown) => {
        // Only a page that never showed its figures gives up on the error page.
        if (shownOnce.current) console.error('Failed to load the dashboard', e);
        else setFatal(e);
      },
    );
  }, [pair.ready, load]);

  useEffect(() => {
    const reload = () => loadRules().then(setRules, (e: unknown) => console.error('Failed to load rules', e));
    window.addEventListener(RULES_CHANGED, reload);
    window.addEventListener('focus', reload);
    return () => {
      window.removeEventListener(RULES_CHANGED, reload);
      window.removeEventListener('focus', reload);
    };
  }, []);

  // A pasted image anywhere on the page opens the upload dialog with it. A
  // copied picture is no file: the name and the time the browser gives it
  // are made up at the paste, so only the image goes to the dialog; a file
  // copied in a file manager keeps its name and time.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => {
      if (upload) return;
      onPastedImages(e, ([file], copiedFiles) =>
        setUpload({ image: copiedFiles ? { blob: file, fileName: file.name, lastModified: file.lastModified } : { blob: file } }),
      );
    };
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, [upload]);

  if (fatal !== null) throw fatal;
  if (data === null) return <PageSkeleton layout="dashboard" />;

  const { stats } = data;
  const now = new Date();
  const toggle = (id: number) => {
    const next = { ...checks, [id]: !checks[id] };
    setChecks(next);
    saveChecklistDraft(next).catch((e: unknown) => console.error('Failed to store the checklist draft', e));
  };
  const ticked = rules.filter((r) => checks[r.id]).length;

  const delta = stats.winRateDelta;
  const tradesLeft = limits ? Math.max(0, limits.maxTrades - limits.trades) : 0;
  const selectedShot = data.shots.find((s) => s.id === selected) ?? data.shots[data.shots.length - 1];
  const thumbs = data.shots.slice(-4);
  const shotsTitle =
    data.shownDay === null || data.shownDay === today
      ? t('dashboard.todaysTimeline')
      : t('dashboard.latestTimeline', { day: formatDate(parseLocalIso(`${data.shownDay}T00:00`)) });

  return (
    <div className="vd-dashboard">
      <PageHeader
        title={t('dashboard.title')}
        subtitle={`${formatLongDate(now)} · ${t(sessionKey[marketSessionNow(now)])}`}
        actions={
          <>
            <Button icon={ImagePlus} onClick={() => setUpload({ image: null })}>
              {t('timeline.upload')}
            </Button>
            <Button variant="primary" icon={Plus} onClick={logFlow.start}>
              {t('journal.logTrade')}
            </Button>
          </>
        }
      />

      <div className="vd-figures">
        <StatCard
          label={t('dashboard.winRate30')}
          value={pct(stats.winRate30)}
          note={delta === null ? t('dashboard.noComparison') : t('dashboard.vsLast', { d: `${delta >= 0 ? '+' : ''}${delta}` })}
          tone={delta === null ? undefined : delta >= 0 ? 'positive' : 'negative'}
        />
        <StatCard
          label={t('dashboard.thisWeek')}
          value={`${stats.week.wins}W · ${stats.week.losses}L`}
          note={[tn('dashboard.trades', stats.week.total), stats.week.winRate === null ? null : t('dashboard.winRateShort', { pct: pct(stats.week.winRate) })]
            .filter(Boolean)
            .join(' · ')}
          tone="positive"
        />
        <StatCard
          label={t('dashboard.tradesToday')}
          value={limits ? `${limits.trades} / ${limits.maxTrades}` : '—'}
          note={!limits || limits.maxTrades === 0 ? undefined : tradesLeft > 0 ? tn('dashboard.tradesLeft', tradesLeft) : t('dashboard.limitReached')}
          tone={limits && tradeLimitReached(limits) ? 'negative' : undefined}
        />
        <StatCard
          label={t('dashboard.adherence')}
          value={`${stats.adherence.followed} / ${stats.adherence.total}`}
          note={
            stats.adherence.total === 0
              ? t('dashboard.noTrades30')
              : t('dashboard.adherenceNote', { n: stats.adherence.followed, total: stats.adherence.total })
          }
          tone="positive"
        />
      </div>

      <ActivityHeatmap symbol={symbol} />

      <div className="vd-columns">
        <Card title={shotsTitle} action={<Badge>{tn('dashboard.screenshots', data.shots.length)}</Badge>} className="vd-shots">
          {!selectedShot ? (
            <div className="vd-empty">
              <p className="text-subtitle">{t('dashboard.noShotsTitle')}</p>
              <p className="text-body text-fg-muted">{t('dashboard.noShotsBody')}</p>
              <Button icon={ImagePlus} onClick={() => setUpload({ image: null })}>
                {t('timeline.upload')}
              </Button>
            </div>
          ) : (
            <>
              <button
                type="button"
                className="vd-shot"
                title={t('dashboard.openInTimeline')}
                onClick={() =>
                  navigate('/timeline', { state: { focus: { id: selectedShot.id, chartTime: selectedShot.chartTime, symbol: selectedShot.symbol } } })
                }
              >
                <img src={selectedShot.url} alt="" />
                <span className="vd-shot__overlay">
                  {[selectedShot.symbol, selectedShot.timeframe, timeOf(selectedShot.chartTime)].join(' · ')}
                </span>
                <span className="vd-shot__hint">{t('dashboard.openInTimeline')}</span>
              </button>
              <p className="vd-caption text-caption">
                {`${formatDate(parseLocalIso(selectedShot.chartTime))} ${timeOf(selectedShot.chartTime)}`}
                {selectedShot.note ? ` — ${selectedShot.note}` : ''}
                {selectedShot.tags.map((tag) => (
                  <Badge key={tag} tone={tagTone(tag)}>
                    {tag}
                  </Badge>
                ))}
              </p>
              <div className="vd-thumbs">
                {thumbs.map((s) => (
                  <button
                    key={s.id}
                    type="button"
                    aria-pressed={s.id === selectedShot.id}
                    className={cx('vd-thumb', s.id === selectedShot.id && 'vd-thumb--on')}
                    onClick={() => setSelected(s.id)}
                  >
                    <img src={s.url} alt="" />
                    <span>{[timeOf(s.chartTime), s.timeframe].join(' · ')}</span>
                  </button>
                ))}
              </div>
            </>
          )}
        </Card>

        <div className="vd-side">
          <Card title={t('checklist.title')} action={<Badge>{`${ticked}/${rules.length}`}</Badge>}>
            {rules.length === 0 ? (
              <p className="text-fg-muted">{t('checklist.noRules')}</p>
            ) : (
              <ul className="vd-rules">
                {rules.map((rule) => (
                  <li key={rule.id}>
                    <label className="vd-rule">
                      <input type="checkbox" checked={checks[rule.id] === true} onChange={() => toggle(rule.id)} />
                      <span>{rule.text}</span>
                      {!rule.required && <span className="text-caption text-fg-muted">{t('common.optional')}</span>}
                    </label>
                  </li>
                ))}
              </ul>
            )}
            <p className="text-caption text-fg-muted">{t('dashboard.checklistNote')}</p>
          </Card>

          <Card
            title={t('dashboard.recentJournal')}
            action={
              <Button size="sm" variant="ghost" icon={ArrowRight} onClick={() => navigate('/journal')}>
                {t('dashboard.viewAll')}
              </Button>
            }
          >
            {data.recent.length === 0 ? (
              <p className="text-fg-muted">{t('dashboard.noTrades')}</p>
            ) : (
              <ul className="vd-recent">
                {data.recent.map((tr) => (
                  <li key={tr.id}>
                    <button type="button" className="vd-recent__row" onClick={() => navigate(`/journal/${tr.id}`)}>
                      <DirectionBadge direction={tr.direction} />
                      <span className="vd-recent__main">
                        <span>{tr.setupName ?? tr.symbol}</span>
                        <span className="text-caption text-fg-muted">
                          {`${formatDate(parseLocalIso(tr.openedAt))} ${timeOf(tr.openedAt)}${symbol === null ? ` · ${tr.symbol}` : ''}`}
                        </span>
                      </span>
                      <span className={outcomeClass(tr.outcome)}>{t(outcomeLabelKey(tr.outcome))}</span>
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </Card>
        </div>
      </div>

      {upload && (
        <UploadModal
          image={upload.image}
          defaultTimeframe={data.timeframe}
          tagSuggestions={data.tags}
          onImage={(image) => setUpload({ image })}
          onClose={() => setUpload(null)}
          onSaved={() => {
            setUpload(null);
            load().catch((e: unknown) => console.error('Failed to load the dashboard', e));
          }}
        />
      )}
      {logFlow.modal}
    </div>
  );
}
