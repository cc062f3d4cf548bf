// Similar patterns: the window that ends at the chosen candle of the active
// pair, compared with every earlier window of the trader's own candles, with
// what price did after each. The search runs in its worker; every answer is
// checked against the bars and settings it was asked for, so a slow answer
// to an older question never shows.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { Link, useSearchParams } from 'react-router-dom';
import { isAiReady } from '../shell/ai/config';
import { useAiConfig } from '../shell/ai/useAiConfig';
import { getSetting } from '../db';
import { useT } from '../i18n/I18nProvider';
import { candleCountsByTimeframe, loadCandles } from '../ta/candles';
import { PriceChart } from '../ta/chart';
import { coverageLag } from '../ta/coverage';
import { higherTimeframe, patternLinesInWindow, type Bar, type Trend } from '../ta/technical';
import type { Timeframe } from '../ta/timeframes';
import { StatCard } from '../shell/kit/StatCard';
import { Badge, Button, Card, PageHeader, PageSkeleton, SkeletonBlock, cx } from '../shell/kit';
import { formatCount, formatWeekday } from '../shell/format';
import { ALL_PAIRS, PairBadge, usePair } from '../shell/pairs';
import { errorText } from '../shell/errorText';
import { explainPatterns, formatAtrMove } from '../ta/explain';
import { trendTextKeys } from '../ta/facts';
import { MatchDetail } from './MatchDetail';
import type { PatternSearchResult } from '../ta/patternSearch';
import { PatternsAiRow, PatternsAiSummary, type AiState } from './PatternsAi';
import { ChartPatternCard, dateOf, dateTimeOf, MatchCard, pct, PressureCard, SettingsCard, trendTone, ZonesList } from './patternsCards';
import {
  anchorIndexOf,
  CONTEXT_CANDLES,
  countOf,
  higherTrendAt,
  initialSettings,
  MIN_HIGHER_CANDLES,
  MIN_SEARCH_CANDLES,
  pickTimeframe,
  positionSplit,
  searchKeyOf,
  searchSettingsOf,
  TOP_CARDS,
  tooEarly,
  zoneLevels,
  type PageSettings,
  type TimeframeCount,
} from './patternsPage';
import { searchPatternsAsync } from '../ta/searchClient';
import { SearchFromPopover } from './SearchFromPopover';
import './patterns.css';

interface Outcome {
  bars: readonly Bar[];
  key: string;
  result: PatternSearchResult | null;
}

export function PatternsPage() {
  const { t, tn } = useT();
  const { active, ready } = usePair();
  const pair = ready && active !== ALL_PAIRS ? active : null;
  const config = useAiConfig();
  const [params, setParams] = useSearchParams();
  const matchParam = params.get('match');
  const openMatch = matchParam !== null && /^\d+$/.test(matchParam) ? Number(matchParam) : null;

  const [counts, setCounts] = useState<TimeframeCount[] | null>(null);
  const [timeframe, setTimeframe] = useState<Timeframe | null>(null);
  const [anchorTime, setAnchorTime] = useState<number | null>(null);
  const [bars, setBars] = useState<readonly Bar[] | null>(null);
  const [higherBars, setHigherBars] = useState<readonly Bar[] | null>(null);
  const [settings, setSettings] = useState<PageSettings>(initialSettings);
  const [showAll, setShowAll] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [ai, setAi] = useState<AiState>({ kind: 'idle' });

  // The router hands out a new setter whenever the query changes; the page's
  // effects must not run again for that, so they reach it through a ref.
  const hasMatch = useRef(false);
  hasMatch.current = matchParam !== null;
  const setParamsRef = useRef(setParams);
  setParamsRef.current = setParams;
  // The match last looked at, whose card takes the focus back from its detail.
  const lastOpened = useRef<number | null>(null);
  const closeMatch = useCallback(() => {
    if (!hasMatch.current) return;
    setParamsRef.current(
      (p) => {
        const next = new URLSearchParams(p);
        next.delete('match');
        return next;
      },
      { replace: true },
    );
  }, []);

  // A new pair starts over: counts, then the timeframe they allow.
  useEffect(() => {
    if (pair === null) return;
    let live = true;
    setCounts(null);
    setBars(null);
    setHigherBars(null);
    setError(null);
    closeMatch();
    Promise.all([candleCountsByTimeframe(pair), getSetting('default_timeframe')])
      .then(([c, stored]) => {
        if (!live) return;
        setCounts(c);
        setTimeframe(pickTimeframe(c, stored));
      })
      .catch((e: unknown) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [pair, closeMatch]);

  useEffect(() => {
    if (pair === null || timeframe === null || counts === null) return;
    let live = true;
    setBars(null);
    loadCandles(pair, timeframe)
      .then((b) => live && setBars(b))
      .catch((e: unknown) => live && setError(errorText(e)));
    return () => {
      live = false;
    };
  }, [pair, timeframe, counts]);

  const higherTf = timeframe ? higherTimeframe[timeframe] : null;
  useEffect(() => {
    setHigherBars(null);
    if (pair === null || higherTf === null || counts === null || countOf(counts, higherTf) < MIN_HIGHER_CANDLES) return;
    let live = true;
    loadCandles(pair, higherTf)
      .then((b) => live && setHigherBars(b))
      // Without the higher timeframe the page simply leaves its trend out.
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [pair, higherTf, counts]);

  const anchor = bars && bars.length > 0 ? anchorIndexOf(bars, anchorTime) : null;
  const anchorTs = anchor !== null && bars ? bars[anchor].ts : null;
  const higherTrend: Trend | null = higherBars && anchorTs !== null ? higherTrendAt(higherBars, anchorTs) : null;
  const key = anchor !== null ? searchKeyOf(anchor, settings) : null;

  useEffect(() => {
    if (!bars || anchor === null || key === null || anchorTs === null) return;
    if (tooEarly(anchor, settings.window, settings.lookAhead)) {
      setOutcome({ bars, key, result: null });
      return;
    }
    let live = true;
    searchPatternsAsync(bars, anchor, searchSettingsOf(settings, anchorTs))
      .then((result) => {
        if (!live) return;
        setError(null);
        setOutcome({ bars, key, result });
      })
      .catch((e: unknown) => {
        if (!live) return;
        setError(errorText(e));
        setOutcome({ bars, key, result: null });
      });
    return () => {
      live = false;
    };
    // The key holds every setting the search reads.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [bars, key]);

  // Every new answer, or the lack of one, closes the match and the old summary.
  useEffect(() => {
    if (outcome === null) return;
    closeMatch();
    setAi({ kind: 'idle' });
  }, [outcome, closeMatch]);

  const showingDetail = openMatch !== null && outcome?.result != null && openMatch < outcome.result.matches.length;
  useEffect(() => {
    if (showingDetail || lastOpened.current === null) return;
    document.querySelector<HTMLElement>(`[data-match-index="${lastOpened.current}"]`)?.focus();
    lastOpened.current = null;
  }, [showingDetail]);

  const searching = bars !== null && key !== null && (outcome === null || outcome.bars !== bars || outcome.key !== key);
  const result = !searching && outcome ? outcome.result : null;

  const explain = () => {
    if (!isAiReady(config) || !result || !bars || !pair || !timeframe) return;
    const since = Date.now();
    setAi({ kind: 'loading', since });
    explainPatterns(config, {
      symbol: pair,
      timeframe,
      bars,
      result,
      window: settings.window,
      lookAhead: settings.lookAhead,
      sameTrend: settings.sameTrend,
      samePosition: settings.samePosition,
      sameWeekday: settings.sameWeekday,
      higher: higherTf && higherTrend ? { timeframe: higherTf, trend: higherTrend } : null,
    })
      .then((summary) => setAi({ kind: 'done', summary, ms: Date.now() - since }))
      .catch((e: unknown) => setAi({ kind: 'error', message: errorText(e) }));
  };

  if (!ready) return <PageSkeleton layout="patterns" />;
  if (pair === null || (counts !== null && pickTimeframe(counts, null) === null)) {
    return (
      <div className="vpat-page">
        <PageHeader title={t('nav.patterns')} />
        <Card className="vpat-empty">
          <h2 className="text-subtitle">{pair ? t('patterns.emptyTitle', { symbol: pair }) : t('patterns.choosePair')}</h2>
          <p className="text-body text-fg-muted">{pair ? t('patterns.emptyBody', { min: MIN_SEARCH_CANDLES, symbol: pair }) : t('patterns.choosePairBody')}</p>
          {pair && (
            <Link to="/market-data" className="vk-btn vk-btn--primary vk-btn--default">
              {t('patterns.goMarketData')}
            </Link>
          )}
        </Card>
      </div>
    );
  }
  if (counts === null || bars === null || timeframe === null || anchor === null || anchorTs === null) {
    return error ? (
      <div className="vpat-page">
        <PageHeader title={t('nav.patterns')} />
        <p className="vpat-error" role="alert">
          {error}
        </p>
      </div>
    ) : (
      <PageSkeleton layout="patterns" />
    );
  }

  if (result && openMatch !== null && openMatch < result.matches.length) {
    return (
      <MatchDetail
        index={openMatch}
        result={result}
        bars={bars}
        symbol={pair}
        timeframe={timeframe}
        window={settings.window}
        lookAhead={settings.lookAhead}
        onBack={closeMatch}
        onGo={(i) => {
          lastOpened.current = i;
          setParams({ match: String(i) }, { replace: true });
        }}
      />
    );
  }

  const first = bars[0];
  const last = bars[bars.length - 1];
  const lag = anchorTime !== null ? coverageLag(last.ts, timeframe, anchorTime, pair) : null;
  const start = anchor - settings.window + 1;
  const shownFrom = Math.max(0, start - CONTEXT_CANDLES);
  const shown = bars.slice(shownFrom, anchor + 1);
  const labels = { support: t('patterns.chart.support'), resistance: t('patterns.chart.resistance') };
  const pattern = result?.chartPattern?.pattern ?? null;
  const levels = result ? zoneLevels(result.zones, result.context, labels) : [];
  if (pattern?.level != null) levels.push({ kind: 'line', from: pattern.level, tone: 'neutral', label: t('patterns.chart.neckline') });

  return (
    <div className="vpat-page">
      <PageHeader
        title={t('nav.patterns')}
        subtitle={t('patterns.dataSubtitle', { count: formatCount(bars.length), tf: timeframe, from: dateOf(first.ts), to: dateOf(last.ts) })}
        titleExtra={<PairBadge symbol={pair} timeframe={timeframe} />}
        actions={
          <SearchFromPopover
            timeframe={timeframe}
            anchorTime={anchorTime}
            anchorTs={anchorTs}
            counts={counts}
            onPick={(tf, at) => {
              setTimeframe(tf);
              setAnchorTime(at);
            }}
          />
        }
      />
      <div className="vpat-columns">
        <div className="vpat-side">
          <Card title={t('patterns.current')} action={<Badge tone="accent">{anchorTime === null ? t('patterns.now') : dateOf(anchorTs)}</Badge>}>
            <PriceChart
              bars={shown}
              symbol={pair}
              shadeFrom={start - shownFrom}
              levels={levels}
              segments={patternLinesInWindow(pattern, shownFrom)}
              className="vpat-chart"
            />
            {result && (
              <div className="vpat-badges">
                <Badge tone={trendTone[result.context.trend]}>
                  {timeframe} · {t(trendTextKeys[result.context.trend])}
                </Badge>
                {higherTf && higherTrend && (
                  <Badge tone={trendTone[higherTrend]}>
                    {higherTf} · {t(trendTextKeys[higherTrend])}
                  </Badge>
                )}
                <Badge>{t(`patterns.pos.${result.context.position}`)}</Badge>
              </div>
            )}
            {result && <ZonesList zones={result.zones} symbol={pair} />}
            <p className="text-caption text-fg-muted">{t('patterns.currentNote', { n: settings.window })}</p>
          </Card>
          {result && <PressureCard pressure={result.pressure} window={settings.window} />}
          {result?.chartPattern && (
            <ChartPatternCard
              pattern={result.chartPattern.pattern}
              history={result.chartPattern.history}
              symbol={pair}
              timeframe={timeframe}
              window={settings.window}
              lookAhead={settings.lookAhead}
            />
          )}
          <SettingsCard
            settings={settings}
            onChange={setSettings}
            timeframe={timeframe}
            searching={searching}
            searched={result ? { windows: result.windowsSearched, ms: result.ms } : null}
          />
        </div>

        <div className="vpat-main">
          {error && (
            <p className="vpat-error" role="alert">
              {error}
            </p>
          )}
          {lag && lag.kind !== 'full' && (
            <p className="vpat-notice" role="note">
              {t('patterns.pastData', { symbol: pair, tf: timeframe, edge: dateTimeOf(last.ts), picked: dateTimeOf(anchorTime!) })}{' '}
              <Link to="/market-data" className="text-accent">
                {t('patterns.goMarketData')}
              </Link>
            </p>
          )}
          {searching ? (
            <div className="vpat-searching" role="status" aria-busy>
              <p className="text-caption text-fg-muted">{t('analysis.searchingPatterns')}</p>
              <SkeletonBlock style={{ height: 96 }} />
              <SkeletonBlock style={{ height: 220 }} />
            </div>
          ) : !result ? (
            <Card>
              <p className="text-body" data-testid="patterns-too-early">
                {t('patterns.tooEarly')}
              </p>
            </Card>
          ) : (
            <Results
              result={result}
              bars={bars}
              settings={settings}
              timeframe={timeframe}
              showAll={showAll}
              onShowAll={setShowAll}
              onOpen={(i) => {
                lastOpened.current = i;
                setParams({ match: String(i) });
              }}
              aiRow={<PatternsAiRow state={ai} config={config} onExplain={explain} />}
              aiSummary={
                ai.kind === 'done' && isAiReady(config) ? (
                  <PatternsAiSummary summary={ai.summary} ms={ai.ms} config={config} busy={false} onRegenerate={explain} />
                ) : null
              }
              weekday={formatWeekday(new Date(anchorTs * 1000))}
              hiddenText={result.hidden > 0 ? tn('patterns.hidden', result.hidden) : null}
            />
          )}
        </div>
      </div>
    </div>
  );
}

function Results({
  result,
  bars,
  settings,
  timeframe,
  showAll,
  onShowAll,
  onOpen,
  aiRow,
  aiSummary,
  weekday,
  hiddenText,
}: {
  result: PatternSearchResult;
  bars: readonly Bar[];
  settings: PageSettings;
  timeframe: string;
  showAll: boolean;
  onShowAll: (all: boolean) => void;
  onOpen: (index: number) => void;
  aiRow: ReactNode;
  aiSummary: ReactNode;
  weekday: string;
  hiddenText: string | null;
}) {
  const { t } = useT();
  const { matches, counts } = result;
  const n = matches.length;
  const share = (c: number) => (n === 0 ? 0 : Math.round((c / n) * 100));
  const sims = matches.map((m) => pct(m.similarity));
  const split = positionSplit(matches);
  const filters = [
    settings.sameTrend && t('patterns.filteredTrend', { trend: t(trendTextKeys[result.context.trend]).toLowerCase() }),
    settings.samePosition && t(`patterns.pos.${result.context.position}`),
    settings.sameWeekday && t('patterns.filteredWeekday', { day: weekday }),
    hiddenText,
  ].filter((x): x is string => typeof x === 'string');
  const cards = showAll ? matches : matches.slice(0, TOP_CARDS);
  const avgMove = result.avgMove === null ? null : formatAtrMove(result.avgMove, result.atrPeriod);
  const unitAt = avgMove?.lastIndexOf(' ') ?? -1;
  const legend = [
    ['continued', t(result.direction === 1 ? 'patterns.continuedUp' : 'patterns.continuedDown'), counts.continued],
    ['reversed', t('patterns.reversed'), counts.reversed],
    ['sideways', t('patterns.sideways'), counts.sideways],
  ] as const;

  return (
    <div className="vpat-results">
      <div className="vpat-tiles">
        <StatCard
          label={t('patterns.found')}
          value={String(n)}
          note={n > 0 ? t('patterns.foundTop', { n: settings.limit, lo: Math.min(...sims), hi: Math.max(...sims) }) : t('patterns.limitOption', { n: settings.limit })}
        />
        <StatCard label={t('patterns.continued')} value={`${share(counts.continued)}%`} note={t('patterns.ofMatches', { n: counts.continued, total: n })} tone="positive" />
        <StatCard label={t('patterns.reversed')} value={`${share(counts.reversed)}%`} note={t('patterns.ofMatches', { n: counts.reversed, total: n })} tone="negative" />
        <StatCard
          label={t('patterns.avgMove')}
          value={avgMove === null ? '—' : avgMove.slice(0, unitAt)}
          unit={avgMove === null ? undefined : avgMove.slice(unitAt + 1)}
          note={t('patterns.overNext')}
          tone={result.avgMove === null ? undefined : result.avgMove >= 0 ? 'positive' : 'negative'}
        />
      </div>

      {n === 0 ? (
        <Card>
          <p className="text-body">{t('patterns.noMatches')}</p>
        </Card>
      ) : (
        <Card title={t('patterns.whatNext')} action={<Badge>{t('patterns.nextCandles')}</Badge>}>
          <div className="vpat-split" aria-hidden>
            {legend.map(([o, , c]) => (
              <span key={o} className={`vpat-split__seg vpat-split__seg--${o}`} style={{ flexGrow: c }} />
            ))}
          </div>
          <ul className="vpat-legend text-caption">
            {legend.map(([o, label, c]) => (
              <li key={o}>
                <span className={cx('vpat-dot', `vpat-dot--${o}`)} aria-hidden />
                {label} <strong className="vpat-num">{c}</strong>
              </li>
            ))}
          </ul>
          {split.length > 0 && (
            <div className="vpat-bypos">
              <h3 className="text-caption text-fg-muted">{t('patterns.byPosition')}</h3>
              <ul className="vpat-rows text-caption">
                {split.map((r) => (
                  <li key={r.position}>
                    <span>
                      {t(`patterns.pos.${r.position}`)} · {r.total}
                    </span>
                    <span>{t('patterns.positionSplit', { c: r.continued, v: r.reversed, s: r.sideways })}</span>
                  </li>
                ))}
              </ul>
            </div>
          )}
          {aiRow}
        </Card>
      )}

      {aiSummary}

      <section className="vpat-top" aria-label={t('patterns.topMatches')}>
        <header className="vpat-top__head">
          <div>
            <h2 className="text-subtitle">{t('patterns.topMatches')}</h2>
            {filters.length > 0 && <p className="text-caption text-fg-muted">{filters.join(' · ')}</p>}
          </div>
          {n > TOP_CARDS && (
            <Button size="sm" variant="ghost" onClick={() => onShowAll(!showAll)}>
              {showAll ? t('patterns.showTop') : t('patterns.viewAll')}
            </Button>
          )}
        </header>
        <div className="vpat-grid">
          {cards.map((m, i) => (
            <MatchCard
              key={m.end}
              match={m}
              bars={bars}
              window={settings.window}
              lookAhead={settings.lookAhead}
              timeframe={timeframe}
              index={i}
              onOpen={() => onOpen(i)}
            />
          ))}
        </div>
      </section>

      <p className="text-caption text-fg-muted">{t('patterns.disclaimer', { period: result.atrPeriod })}</p>
    </div>
  );
}
