// One match seen up close: now beside then, what followed the match, why it
// matched, and what the trader's journal says about that day.
import { ArrowLeft, ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { tradesOfDay, type DayTrade } from '../trades/stats';
import { PriceChart } from '../ta/chart';
import { tradingSessionAt, type Bar } from '../ta/technical';
import { Badge, Button, Card, cx } from '../shell/kit';
import { formatDate, formatTime } from '../shell/format';
import { dayOf, parseLocalIso, toLocalIso } from '../shell/localTime';
import { formatPairPrice, pairDisplayName } from '../shell/pairs';
import { formatAtrMove } from '../ta/explain';
import { trendTextKeys } from '../ta/facts';
import type { PatternSearchResult } from '../ta/patternSearch';
import { dateOf, dateTimeOf, matchCandles, OutcomeBadge, pct } from './patternsCards';
import { contextLevels } from './patternsPage';

const outcomeKey = { WIN: 'outcome.win', LOSS: 'outcome.loss', BE: 'outcome.be' } as const;

function JournalDay({ symbol, ts }: { symbol: string; ts: number }) {
  const { t } = useT();
  const [trades, setTrades] = useState<DayTrade[] | null>(null);
  useEffect(() => {
    let live = true;
    setTrades(null);
    tradesOfDay(symbol, dayOf(toLocalIso(ts * 1000)))
      .then((list) => live && setTrades(list))
      // An unreadable journal says nothing about the day.
      .catch(() => live && setTrades([]));
    return () => {
      live = false;
    };
  }, [symbol, ts]);
  if (trades === null) return <p className="text-caption text-fg-muted">{t('analysis.loading')}</p>;
  const [first, ...more] = trades;
  if (!first) return <p className="text-caption text-fg-muted">{t('patterns.noTradeThatDay')}</p>;
  const opened = parseLocalIso(first.openedAt);
  return (
    <div className="vpat-day">
      <div className="vpat-day__row">
        <Badge tone={first.followedPlan ? 'bull' : 'bear'}>{t(first.followedPlan ? 'journal.followed' : 'journal.broken')}</Badge>
        <strong>{first.direction}</strong>
        <span>{first.setupName ?? '—'}</span>
        <span className="text-fg-muted">
          {formatDate(opened)} {formatTime(opened)}
        </span>
        <span>{t(first.outcome ? outcomeKey[first.outcome] : 'outcome.open')}</span>
      </div>
      {first.notes && (
        <p className="text-caption">
          <span className="text-fg-muted">{t('patterns.yourNote')}</span> “{first.notes}”
        </p>
      )}
      {more.length > 0 && <p className="text-caption text-fg-muted">{t('patterns.moreTrades', { n: more.length })}</p>}
    </div>
  );
}

export function MatchDetail({
  index,
  result,
  bars,
  symbol,
  timeframe,
  window,
  lookAhead,
  onBack,
  onGo,
}: {
  index: number;
  result: PatternSearchResult;
  bars: readonly Bar[];
  symbol: string;
  timeframe: string;
  window: number;
  lookAhead: number;
  onBack: () => void;
  onGo: (index: number) => void;
}) {
  const { t } = useT();
  const title = useRef<HTMLHeadingElement>(null);
  // The view replaces the list, so the keyboard starts again at its title.
  useEffect(() => title.current?.focus(), [index]);
  const m = result.matches[index];
  const anchorTs = bars[result.anchor].ts;
  const matchTs = bars[m.end].ts;
  const labels = { support: t('patterns.chart.support'), resistance: t('patterns.chart.resistance') };
  const nowBars = bars.slice(result.anchor - window + 1, result.anchor + 1);
  const thenBars = matchCandles(bars, m, window, lookAhead);
  const move = (x: number) => formatAtrMove(x, m.atrPeriod);
  const nowSession = tradingSessionAt(anchorTs);
  const thenSession = tradingSessionAt(matchTs);
  const compare = [
    ['patterns.trendLabel', t(trendTextKeys[m.context.trend]), t(trendTextKeys[result.context.trend])],
    ['patterns.positionLabel', t(`patterns.pos.${m.context.position}`), t(`patterns.pos.${result.context.position}`)],
    ['patterns.sessionLabel', t(`patterns.session.${thenSession}`), t(`patterns.session.${nowSession}`)],
  ] as const;
  const parts = [
    ['patterns.shape', m.parts.shape],
    ['patterns.slope', m.parts.slope],
    ['patterns.volatility', m.parts.volatility],
  ] as const;

  return (
    <div className="vpat-detail">
      <header className="vpat-detail__head">
        <nav className="vpat-crumbs text-caption" aria-label={t('nav.patterns')}>
          <button type="button" className="vpat-link" onClick={onBack}>
            {t('nav.patterns')}
          </button>
          <span>
            / {symbol} {pairDisplayName(symbol)} · {timeframe} · {dateOf(matchTs)}
          </span>
        </nav>
        <div className="vpat-detail__title">
          <h1 ref={title} tabIndex={-1} className="text-title">{t('patterns.matchTitle', { n: index + 1, pct: pct(m.similarity) })}</h1>
          <div className="vpat-detail__nav">
            <Button icon={ChevronLeft} disabled={index === 0} onClick={() => onGo(index - 1)}>
              {t('patterns.previous')}
            </Button>
            <Button icon={ChevronRight} disabled={index === result.matches.length - 1} onClick={() => onGo(index + 1)}>
              {t('patterns.nextMatch')}
            </Button>
          </div>
        </div>
      </header>

      <div className="vpat-detail__charts">
        <Card title={t('patterns.nowTitle', { time: dateTimeOf(anchorTs) })}>
          <PriceChart
            bars={nowBars}
            symbol={symbol}
            levels={contextLevels(result.context, nowBars, labels)}
            futureSlots={lookAhead}
            futureLabel={{ title: t('patterns.nextCandles'), sub: t('patterns.unknown') }}
            className="vpat-chart"
          />
        </Card>
        <Card title={t('patterns.thenTitle')}>
          <PriceChart
            bars={thenBars}
            symbol={symbol}
            levels={contextLevels(m.context, thenBars, labels)}
            shadeFrom={window}
            shade="after"
            shadeLabel={`${t('patterns.afterN', { n: lookAhead })} ${move(m.move)}`}
            className="vpat-chart"
          />
        </Card>
      </div>

      <div className="vpat-detail__cards">
        <Card title={t('patterns.whatNext')} action={<OutcomeBadge match={m} />}>
          <dl className="vpat-facts">
            <dt>{t('patterns.moveAfter')}</dt>
            <dd className={m.move >= 0 ? 'text-bull' : 'text-bear'}>{move(m.move)}</dd>
            <dt>{t('patterns.reachedIn')}</dt>
            <dd>{m.peak.after === 0 ? '—' : t('patterns.candlesN', { move: move(m.peak.move), n: m.peak.after })}</dd>
            <dt>{t('patterns.maxDrawdown')}</dt>
            <dd className="text-bear">{move(m.drawdown)}</dd>
            <dt>{t('patterns.priceChange')}</dt>
            <dd>
              {formatPairPrice(symbol, m.priceFrom)} → {formatPairPrice(symbol, m.priceTo)}
            </dd>
          </dl>
          <p className="text-caption text-fg-muted">
            {t(`patterns.${m.outcome}`)} · {t('patterns.atrNote', { period: m.atrPeriod })}
          </p>
        </Card>

        <Card title={t('patterns.why')} action={<Badge tone="accent">{t('patterns.overall', { n: pct(m.similarity) })}</Badge>}>
          <ul className="vpat-parts">
            {parts.map(([key, value]) => (
              <li key={key}>
                <span>{t(key)}</span>
                <span className="vpat-meter" aria-hidden>
                  <span style={{ width: `${pct(value)}%` }} />
                </span>
                <span className="vpat-num">{pct(value)}%</span>
              </li>
            ))}
          </ul>
          <dl className="vpat-facts">
            {compare.map(([key, then, now]) => (
              <div key={key} className={cx('vpat-compare', then === now && 'vpat-compare--same')}>
                <dt>{t(key)}</dt>
                <dd>
                  {then}
                  {then !== now && <span className="text-fg-muted"> · {t('patterns.nowIs', { s: now })}</span>}
                </dd>
              </div>
            ))}
          </dl>
        </Card>

        <Card title={t('patterns.journalDay')}>
          <JournalDay symbol={symbol} ts={matchTs} />
        </Card>
      </div>

      <div>
        <Button icon={ArrowLeft} onClick={onBack}>
          {t('patterns.back')}
        </Button>
      </div>
    </div>
  );
}
