// AI Analysis: the active pair's chart read from its stored candles (trend
// structure, support and resistance, momentum, the levels to watch), at the
// latest candle or at a screenshot's moment, with a short similar-pattern
// summary and, on request, the AI's plain-words retelling of the facts.
// Nothing here is stored.
import { Camera, Sparkles } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { Link, useNavigate } from 'react-router-dom';
import { isAiReady, type AiConfig } from '../shell/ai/config';
import { LocalAiNote } from '../shell/ai/LocalAiNote';
import { aiSourceLabel } from '../shell/ai/settings';
import { useAiConfig } from '../shell/ai/useAiConfig';
import { getSetting } from '../db';
import { useT } from '../i18n/I18nProvider';
import { candleCountsByTimeframe, loadCandles } from '../ta/candles';
import { PriceChart } from '../ta/chart';
import { higherTimeframe, readChart, type Bar } from '../ta/technical';
import type { Timeframe } from '../ta/timeframes';
import { formatDate, formatTime } from '../shell/format';
import { Badge, Button, Card, PageHeader, SkeletonBlock } from '../shell/kit';
import { cx } from '../shell/kit/cx';
import { parseLocalIso, toLocalIso } from '../shell/localTime';
import { ALL_PAIRS, formatPairPrice, PairBadge, usePair } from '../shell/pairs';
import { settingsLink } from '../shell/settingsSections';
import { useElapsed } from '../shell/timing';
import type { Screenshot } from '../screenshots/api';
import { errorText } from '../shell/errorText';
import { TimelinePicker } from '../screenshots/TimelinePicker';
import {
  analysisChartCandles,
  anchorIndex,
  chooseAnalysisTimeframe,
  countOf,
  lastIndexAtOrBefore,
  MIN_ANALYSIS_CANDLES,
  MIN_READ_ANCHOR,
  MIN_SEARCH_ANCHOR,
  shotCoverage,
  usedHigherTimeframe,
  watchLevels,
  type CandleCounts,
  type ShotCoverage,
} from './analysisRead';
import { analysisFacts, explainAnalysis, levelsToWatchRows, trendTextKeys, type FactRow } from '../ta/facts';
import { readingSearchSettings, type PatternSearchResult } from '../ta/patternSearch';
import { searchPatternsAsync } from '../ta/searchClient';
import './analysis.css';

type ExplainState =
  | { kind: 'idle' }
  | { kind: 'loading'; since: number }
  | { kind: 'done'; text: string; ms: number; provider: string; model: string }
  | { kind: 'error'; message: string };

/** The last search answered, with what it was asked for, so a stale one is never taken for the current. */
interface SearchOutcome {
  bars: readonly Bar[];
  anchor: number;
  off: boolean;
  result: PatternSearchResult | null;
}

interface Series {
  symbol: string;
  timeframe: Timeframe;
  higherTimeframe: Timeframe | null;
  bars: Bar[];
  higher: Bar[] | null;
}

/** Local date and time of a Unix time, as the page writes moments. */
const moment = (ts: number) => `${formatDate(ts * 1000)} ${formatTime(ts * 1000)}`;

export function AnalysisPage() {
  const { t, locale } = useT();
  const navigate = useNavigate();
  const pair = usePair();
  const symbol = pair.active === ALL_PAIRS ? null : pair.active;
  const aiConfig = useAiConfig();
  const [fatal, setFatal] = useState<unknown>(null);
  const [loaded, setLoaded] = useState<{ symbol: string; counts: CandleCounts } | null>(null);
  const [timeframe, setTimeframe] = useState<Timeframe | null>(null);
  const [shot, setShot] = useState<Screenshot | null>(null);
  const [series, setSeries] = useState<Series | null>(null);
  const [picking, setPicking] = useState(false);
  const [outcome, setOutcome] = useState<SearchOutcome | null>(null);
  const [explain, setExplain] = useState<ExplainState>({ kind: 'idle' });
  const explainRun = useRef(0);

  const counts = loaded !== null && loaded.symbol === symbol ? loaded.counts : null;
  const higherTf = timeframe !== null && counts !== null ? usedHigherTimeframe(higherTimeframe[timeframe], counts) : null;

  useEffect(() => {
    if (!pair.ready || symbol === null) return;
    let live = true;
    setLoaded(null);
    setTimeframe(null);
    setShot(null);
    Promise.all([candleCountsByTimeframe(symbol), getSetting('default_timeframe')]).then(
      ([c, preferred]) => {
        if (!live) return;
        setLoaded({ symbol, counts: c });
        setTimeframe(chooseAnalysisTimeframe(c, preferred));
      },
      (e: unknown) => live && setFatal(e),
    );
    return () => {
      live = false;
    };
  }, [pair.ready, symbol]);

  useEffect(() => {
    if (symbol === null || timeframe === null) return;
    let live = true;
    setSeries(null);
    Promise.all([loadCandles(symbol, timeframe), higherTf === null ? null : loadCandles(symbol, higherTf)]).then(
      ([bars, higher]) => live && setSeries({ symbol, timeframe, higherTimeframe: higherTf, bars, higher }),
      (e: unknown) => live && setFatal(e),
    );
    return () => {
      live = false;
    };
  }, [symbol, timeframe, higherTf]);

  const current =
    series !== null && series.symbol === symbol && series.timeframe === timeframe && series.higherTimeframe === higherTf ? series : null;
  const bars = current?.bars ?? null;
  const shotTime = shot === null ? null : parseLocalIso(shot.chartTime).getTime() / 1000;
  const coverage: ShotCoverage = useMemo(
    () => (bars === null || timeframe === null || symbol === null ? { kind: 'ok' } : shotCoverage(bars, timeframe, shotTime, symbol)),
    [bars, timeframe, shotTime, symbol],
  );
  const anchor = bars === null ? null : anchorIndex(bars, shotTime, coverage);
  const higherBars = current?.higher ?? null;

  const read = useMemo(() => {
    if (bars === null || anchor === null || anchor < MIN_READ_ANCHOR) return null;
    const higherAnchor = higherBars === null ? null : lastIndexAtOrBefore(higherBars, bars[anchor].ts);
    return readChart(bars, anchor, higherBars !== null && higherAnchor !== null ? { bars: higherBars, anchor: higherAnchor } : undefined);
  }, [bars, higherBars, anchor]);

  // The search is off while the candles stop short of the screenshot: it
  // would describe the last candle's moment, not the screenshot's.
  const off = coverage.kind === 'partial';
  useEffect(() => {
    if (bars === null || anchor === null) return;
    if (off || anchor < MIN_SEARCH_ANCHOR) {
      setOutcome({ bars, anchor, off, result: null });
      return;
    }
    let live = true;
    searchPatternsAsync(bars, anchor, readingSearchSettings).then(
      (result) => live && setOutcome({ bars, anchor, off, result }),
      () => live && setOutcome({ bars, anchor, off, result: null }),
    );
    return () => {
      live = false;
    };
  }, [bars, anchor, off]);
  const settled = outcome !== null && outcome.bars === bars && outcome.anchor === anchor && outcome.off === off;
  const searchPending = bars !== null && anchor !== null && !settled;

  // A new read makes any explanation of the old one stale, and one still
  // on its way is dropped when it arrives.
  useEffect(() => {
    explainRun.current++;
    setExplain({ kind: 'idle' });
  }, [read]);

  const facts = useMemo(
    () => (read === null || symbol === null || timeframe === null ? [] : analysisFacts(read, symbol, timeframe, higherTf)),
    // The facts are worded in the interface language.
    [read, symbol, timeframe, higherTf, locale],
  );
  const rows = useMemo(
    () => (read === null || symbol === null ? [] : levelsToWatchRows(read, symbol)),
    [read, symbol, locale],
  );
  const elapsed = useElapsed(explain.kind === 'loading' ? explain.since : null);

  if (fatal !== null) throw fatal;

  const aiReady = isAiReady(aiConfig);
  const explainBusy = explain.kind === 'loading';
  const runExplain = async (config: AiConfig) => {
    if (read === null || bars === null || anchor === null || symbol === null || timeframe === null || !settled) return;
    const run = ++explainRun.current;
    const since = Date.now();
    setExplain({ kind: 'loading', since });
    try {
      const reply = await explainAnalysis(config, {
        a: read,
        symbol,
        tf: timeframe,
        facts,
        rows,
        patterns: outcome.result,
        timestamp: bars[anchor].ts,
        lag: coverage.kind === 'partial' ? coverage.lag : 0,
      });
      if (run === explainRun.current) {
        setExplain({ kind: 'done', text: reply.explanation, ms: Date.now() - since, provider: config.kind, model: config.model });
      }
    } catch (e) {
      if (run === explainRun.current) setExplain({ kind: 'error', message: errorText(e) });
    }
  };

  const header = (ready: boolean) => (
    <PageHeader
      title={t('nav.ai')}
      subtitle={t('analysis.subtitle')}
      titleExtra={symbol !== null && timeframe !== null && <PairBadge symbol={symbol} timeframe={timeframe} />}
      actions={
        <>
          <Button icon={Camera} disabled={!ready} aria-haspopup="dialog" onClick={() => setPicking(true)}>
            {t('analysis.chooseScreenshot')}
          </Button>
          <span title={!ready ? undefined : searchPending ? t('analysis.searchingPatterns') : !aiReady ? t('rules.generateNotReady') : undefined}>
            <Button
              variant="primary"
              icon={Sparkles}
              loading={explainBusy}
              disabled={!ready || !aiReady || searchPending}
              onClick={() => aiReady && void runExplain(aiConfig)}
            >
              {explainBusy ? t('analysis.explaining', { s: elapsed }) : t('patterns.ai.explain')}
            </Button>
          </span>
        </>
      }
    />
  );

  const empty = (title: string, body: string) => (
    <div className="an-page">
      {header(false)}
      <div className="an-empty">
        <h2 className="text-subtitle">{title}</h2>
        <p className="text-fg-muted">{body}</p>
        {symbol !== null && (
          <Button onClick={() => navigate('/market-data')}>{t('patterns.goMarketData')}</Button>
        )}
      </div>
    </div>
  );

  if (!pair.ready) return <Loading header={header(false)} />;
  if (symbol === null) return empty(t('analysis.choosePair'), t('analysis.choosePairBody'));
  if (counts === null) return <Loading header={header(false)} />;
  if (timeframe === null) {
    return empty(t('analysis.emptyTitle', { symbol }), t('analysis.emptyBody', { symbol, min: String(MIN_ANALYSIS_CANDLES) }));
  }
  if (bars === null || anchor === null) return <Loading header={header(false)} />;

  const picker = picking && (
    <TimelinePicker
      symbol={symbol}
      around={toLocalIso(new Date())}
      single
      onClose={() => setPicking(false)}
      onPick={([picked]) => {
        setPicking(false);
        if (!picked) return;
        if (picked.timeframe !== timeframe && countOf(counts, picked.timeframe) >= MIN_ANALYSIS_CANDLES) setTimeframe(picked.timeframe);
        setShot(picked);
      }}
    />
  );

  if (read === null) {
    return (
      <div className="an-page">
        {header(true)}
        {picker}
      </div>
    );
  }

  const anchorTs = bars[anchor].ts;
  const price = (p: number) => formatPairPrice(symbol, p);
  const shown = bars.slice(Math.max(0, anchor - analysisChartCandles + 1), anchor + 1);
  const trend = read.main.trend;
  const shotAt = shotTime === null ? '' : moment(shotTime);
  const notice = (() => {
    if (shot === null || coverage.kind === 'ok') return null;
    const vars = { symbol, tf: timeframe, shot: shotAt };
    const link = <Link to="/market-data">{t('patterns.goMarketData')}</Link>;
    if (coverage.kind === 'partial') {
      return (
        <p className="an-notice" role="status">
          {t('analysis.shotPartial', { ...vars, edge: moment(bars[bars.length - 1].ts), n: String(coverage.lag) })} {link}
        </p>
      );
    }
    const text =
      coverage.kind === 'before'
        ? t('analysis.shotBefore', { ...vars, edge: moment(bars[0].ts) })
        : t('analysis.shotAfter', { ...vars, edge: moment(bars[bars.length - 1].ts) });
    return (
      <p className="an-notice an-notice--bad" role="alert">
        {text} {link}
      </p>
    );
  })();

  return (
    <div className="an-page">
      {header(true)}
      <div className="an-columns">
        <div className="an-main">
          <Card
            title={`${symbol} · ${timeframe} — ${formatDate(anchorTs * 1000)} · ${formatTime(anchorTs * 1000)}`}
            action={
              <div className="an-source">
                {shot !== null && (
                  <Button size="sm" variant="ghost" onClick={() => setShot(null)}>
                    {t('patterns.useLatest')}
                  </Button>
                )}
                {shot !== null && (coverage.kind === 'ok' || coverage.kind === 'partial') ? (
                  <span className="an-chip">
                    <img src={shot.url} alt="" className="an-chip__thumb" />
                    {t('analysis.fromShotAt', { time: shotAt })}
                  </span>
                ) : (
                  <Badge tone="neutral">{t('analysis.latestCandle')}</Badge>
                )}
              </div>
            }
          >
            {notice}
            <PriceChart className="an-chart" bars={shown} symbol={symbol} levels={watchLevels(read, price, t)} />
            <div className="an-legend">
              {read.watch.trend !== 'range' && (
                <>
                  <Badge tone="bull">{t('analysis.legend.support')}</Badge>
                  <Badge tone="bear">{t('analysis.legend.resistance')}</Badge>
                </>
              )}
              <span className="text-caption text-fg-muted">{t('analysis.legend.source')}</span>
            </div>
          </Card>
          <p className="an-disclaimer text-caption text-fg-muted">{t('analysis.disclaimer')}</p>
        </div>
        <div className="an-side">
          <Card title={t('analysis.trendRead')}>
            <p className={cx('an-trend', trend === 'up' && 'text-bull', trend === 'down' && 'text-bear')}>{t(trendTextKeys[trend])}</p>
            <ul className="an-facts">
              {facts.map((f) => (
                <li key={f}>{f}</li>
              ))}
            </ul>
            <section className="an-ai" aria-label={t('analysis.aiExplanation')} aria-live="polite">
              <h3 className="an-ai__title">
                <Sparkles size={14} aria-hidden /> {t('analysis.aiExplanation')}
              </h3>
              <AiBox state={explain} elapsed={elapsed} ready={aiReady} />
            </section>
          </Card>
          <Card title={t('analysis.scenarios')}>
            <WatchRows rows={rows} />
            <p className="text-caption text-fg-muted">{t('analysis.watch.note')}</p>
            <Button onClick={() => navigate('/journal/new')}>{t('analysis.openChecklist')}</Button>
          </Card>
          <Card
            title={t('analysis.patternsSay')}
            action={
              <Link to="/patterns" className="text-accent">
                {t('analysis.view')}
              </Link>
            }
          >
            <PatternsSummary pending={searchPending} outcome={settled ? outcome : null} />
          </Card>
        </div>
      </div>
      {picker}
    </div>
  );
}

function Loading({ header }: { header: ReactNode }) {
  const { t } = useT();
  return (
    <div className="an-page">
      {header}
      <div role="status" className="vk-visually-hidden">
        {t('analysis.loading')}
      </div>
      <div aria-hidden className="an-columns">
        <div className="an-main">
          <SkeletonBlock style={{ height: 480 }} />
        </div>
        <div className="an-side">
          <SkeletonBlock style={{ height: 220 }} />
          <SkeletonBlock style={{ height: 160 }} />
        </div>
      </div>
    </div>
  );
}

function AiBox({ state, elapsed, ready }: { state: ExplainState; elapsed: number; ready: boolean }) {
  const { t } = useT();
  switch (state.kind) {
    case 'done':
      return (
        <>
          <p className="an-ai__text">{state.text}</p>
          <p className="text-caption text-fg-muted">
            {[aiSourceLabel(state.provider), state.model, t('analysis.factsOnly'), `${Math.round(state.ms / 1000)}s`].join(' · ')}
          </p>
          <LocalAiNote kind={state.provider} plain />
        </>
      );
    case 'error':
      return (
        <p className="text-bear" role="alert">
          {state.message}
        </p>
      );
    case 'loading':
      return <p className="text-fg-muted">{t('analysis.explaining', { s: elapsed })}</p>;
    default:
      return ready ? (
        <p className="text-fg-muted">{t('analysis.explainHint')}</p>
      ) : (
        <p className="text-fg-muted">
          {t('analysis.connectHint')} <Link to={settingsLink('ai')}>{t('ai.setupLink')}</Link>
        </p>
      );
  }
}

function WatchRows({ rows }: { rows: readonly FactRow[] }) {
  return (
    <dl className="an-watch">
      {rows.map((r) => (
        <div key={r.label} className="an-watch__row">
          <dt>{r.label}</dt>
          <dd className={cx(r.tone === 'bull' && 'text-bull', r.tone === 'bear' && 'text-bear')}>{r.value}</dd>
        </div>
      ))}
    </dl>
  );
}

function PatternsSummary({ pending, outcome }: { pending: boolean; outcome: SearchOutcome | null }) {
  const { t } = useT();
  if (pending || outcome === null) {
    return (
      <div role="status">
        <p className="text-fg-muted">{t('analysis.searchingPatterns')}</p>
        <SkeletonBlock className="an-split" />
      </div>
    );
  }
  const result = outcome.result;
  if (result !== null && result.matches.length > 0) {
    const { continued, reversed, sideways } = result.counts;
    const n = result.matches.length;
    return (
      <>
        <p>{t('analysis.patternsSplit', { c: String(continued), v: String(reversed), s: String(sideways), n: String(n) })}</p>
        <div className="an-split" aria-hidden>
          {[continued, reversed, sideways].map((count, i) => (
            <span key={i} className={`an-split__part an-split__part--${i}`} style={{ flexGrow: count }} />
          ))}
        </div>
        <p className="text-caption text-fg-muted">{t('analysis.patternsNote')}</p>
      </>
    );
  }
  const key = outcome.off ? 'analysis.patternsNeedChartTime' : result !== null ? 'analysis.noSimilarWindows' : 'analysis.noPatterns';
  return <p className="text-fg-muted">{t(key)}</p>;
}
