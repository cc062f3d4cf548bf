// The cards of the similar-patterns page: the zones around the window, the
// candle pressure, the chart pattern with its record, the search settings,
// and one card per match.
import { useT } from '../i18n/I18nProvider';
import { MiniCandleChart } from '../ta/chart';
import { atrPeriods, matchLimits, type Bar, type ChartPattern } from '../ta/technical';
import { Badge, Card, Field, Select, Switch, cx, type BadgeTone } from '../shell/kit';
import { formatDate, formatTime } from '../shell/format';
import { formatPairPrice } from '../shell/pairs';
import { formatAtrMove } from '../ta/explain';
import { trendTextKeys } from '../ta/facts';
import { breakoutState, patternDescription, patternName } from '../ta/patternCopy';
import type { CandlePressure, Outcome, PatternHistory, PatternMatch, WindowZone } from '../ta/patternSearch';
import {
  contextLevels,
  FEW_PATTERN_FORMS,
  historyChoices,
  lookAheadChoices,
  patternWindowChoices,
  type HistoryChoice,
  type PageSettings,
} from './patternsPage';

export const pct = (x: number): number => Math.round(x * 100);
export const dateOf = (ts: number): string => formatDate(new Date(ts * 1000));
export const dateTimeOf = (ts: number): string => `${formatDate(new Date(ts * 1000))} ${formatTime(new Date(ts * 1000))}`;
export const trendTone = { up: 'bull', down: 'bear', range: 'neutral' } as const;
const outcomeTone: Record<Outcome, BadgeTone> = { continued: 'bull', reversed: 'bear', sideways: 'neutral' };

export function ZonesList({ zones, symbol }: { zones: readonly WindowZone[]; symbol: string }) {
  const { t, tn } = useT();
  return (
    <div className="vpat-zones">
      <h3 className="text-caption text-fg-muted">{t('patterns.zones.title')}</h3>
      {zones.length === 0 ? (
        <p className="text-caption text-fg-muted">{t('patterns.zones.none')}</p>
      ) : (
        <ul>
          {zones.map((z) => (
            <li key={`${z.low}-${z.high}`} className="vpat-zone">
              <span className={cx('vpat-dot', `vpat-dot--${z.role}`)} aria-hidden />
              <span>{t(`patterns.zones.${z.role}`)}</span>
              <span className="vpat-num">
                {formatPairPrice(symbol, z.low)}–{formatPairPrice(symbol, z.high)}
              </span>
              <span className="text-fg-muted" title={tn('patterns.zones.touches', z.touches)}>
                {z.touches}×
              </span>
              <span className="vpat-num text-fg-muted">
                {z.role === 'inside' ? t('patterns.zones.here') : z.distance < 0.1 ? '<0.1' : `${z.distance.toFixed(1)} ATR`}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function PressureCard({ pressure, window }: { pressure: CandlePressure; window: number }) {
  const { t } = useT();
  const { side, level, score, change, recent } = pressure;
  const k = recent.n;
  const closePct = pct(pressure.closeAt);
  const tone: BadgeTone = side === 'buy' ? 'bull' : side === 'sell' ? 'bear' : 'neutral';
  const balanced = side === 'balanced' || level === 'balanced';
  const width = Math.min(50, (Math.abs(score) / 0.4) * 50);
  return (
    <Card
      title={t('patterns.pressure.title')}
      action={
        <Badge tone={tone}>
          {side === 'balanced' ? t('patterns.pressure.level.balanced') : `${t(`patterns.pressure.side.${side}`)} · ${t(`patterns.pressure.level.${level}`)}`}
        </Badge>
      }
    >
      <p className="text-body">
        {balanced
          ? t('patterns.pressure.headlineBalanced', { n: window })
          : t('patterns.pressure.headline', {
              n: window,
              level: t(`patterns.pressure.adv.${level}`),
              side: t(side === 'buy' ? 'patterns.pressure.bullish' : 'patterns.pressure.bearish'),
            })}
      </p>
      <div className="vpat-pressure">
        <span className="text-caption text-fg-muted">{t('patterns.pressure.selling')}</span>
        <div className="vpat-pressure__track">
          <div
            className={cx('vpat-pressure__fill', score >= 0 ? 'vpat-pressure__fill--bull' : 'vpat-pressure__fill--bear')}
            style={score >= 0 ? { left: '50%', width: `${width}%` } : { right: '50%', width: `${width}%` }}
          />
        </div>
        <span className="text-caption text-fg-muted">{t('patterns.pressure.buying')}</span>
        <Badge tone={change === 'building' ? tone : 'neutral'}>{t(`patterns.pressure.change.${change}`)}</Badge>
      </div>
      <ul className="vpat-lines text-caption">
        <li>{t(`patterns.pressure.changeLine.${change}`, { k })}</li>
        <li>{t(side === 'sell' ? 'patterns.pressure.recentDown' : 'patterns.pressure.recentUp', { w: recent.withSide, k })}</li>
        <li>
          {t(closePct >= 60 ? 'patterns.pressure.closesHigh' : closePct <= 40 ? 'patterns.pressure.closesLow' : 'patterns.pressure.closesMid', {
            pct: closePct,
          })}
        </li>
        {pressure.rejection && (
          <li>{t(pressure.rejection === 'atSupport' ? 'patterns.pressure.rejectSupport' : 'patterns.pressure.rejectResistance')}</li>
        )}
      </ul>
      <p className="text-caption text-fg-muted">{t('patterns.pressure.note')}</p>
    </Card>
  );
}

export function ChartPatternCard({
  pattern,
  history,
  symbol,
  timeframe,
  window,
  lookAhead,
}: {
  pattern: ChartPattern;
  history: PatternHistory;
  symbol: string;
  timeframe: string;
  window: number;
  lookAhead: number;
}) {
  const { t } = useT();
  const state = breakoutState(pattern);
  const share = (n: number) => Math.round((n / history.count) * 100);
  const rows = [
    ['patterns.cp.rose', history.up, 'bull'],
    ['patterns.cp.fell', history.down, 'bear'],
    ['patterns.cp.flat', history.flat, 'neutral'],
  ] as const;
  return (
    <Card title={t('patterns.cp.title')} action={<Badge tone={state.tone}>{t(state.key)}</Badge>}>
      <p className="text-subtitle">{patternName(pattern, t)}</p>
      <p className="text-body text-fg-secondary">{patternDescription(pattern, t, (p) => formatPairPrice(symbol, p))}</p>
      {history.count === 0 ? (
        <p className="text-caption">{t('patterns.cp.none', { symbol, tf: timeframe, w: window })}</p>
      ) : history.count < FEW_PATTERN_FORMS ? (
        <p className="text-caption">{t('patterns.cp.few', { symbol, tf: timeframe, w: window, n: history.count, k: lookAhead })}</p>
      ) : (
        <div className="vpat-history">
          <p className="text-caption">
            {t('patterns.cp.history', { symbol, tf: timeframe, n: history.count, w: window, since: history.since === null ? '—' : dateOf(history.since), k: lookAhead })}
          </p>
          <div className="vpat-split" aria-hidden>
            {rows.map(([key, n, tone]) => (
              <span key={key} className={`vpat-split__seg vpat-split__seg--${tone}`} style={{ flexGrow: n }} />
            ))}
          </div>
          <ul className="vpat-rows text-caption">
            {rows.map(([key, n]) => (
              <li key={key}>
                <span>{t(key)}</span>
                <span className="vpat-num">
                  {n} · {share(n)}%
                </span>
              </li>
            ))}
          </ul>
          {history.avgMove !== null && <p className="text-caption">{t('patterns.cp.avg', { avg: formatAtrMove(history.avgMove, 14) })}</p>}
        </div>
      )}
      <p className="text-caption text-fg-muted">{t('patterns.cp.note')}</p>
    </Card>
  );
}

export function SettingsCard({
  settings,
  onChange,
  timeframe,
  searching,
  searched,
}: {
  settings: PageSettings;
  onChange: (next: PageSettings) => void;
  timeframe: string;
  searching: boolean;
  searched: { windows: number; ms: number } | null;
}) {
  const { t, tn } = useT();
  const set = <K extends keyof PageSettings>(key: K, value: PageSettings[K]) => onChange({ ...settings, [key]: value });
  const numberSelect = (key: 'window' | 'lookAhead' | 'limit' | 'atrPeriod', label: string, choices: readonly number[], text: (n: number) => string) => (
    <Field label={label}>
      <Select aria-label={label} value={settings[key]} onChange={(e) => set(key, Number(e.target.value))}>
        {choices.map((n) => (
          <option key={n} value={n}>
            {text(n)}
          </option>
        ))}
      </Select>
    </Field>
  );
  const historyText: Record<HistoryChoice, string> = { all: 'patterns.historyAll', '1y': 'patterns.history1y', '6m': 'patterns.history6m' };
  const switches = [
    ['sameTrend', 'patterns.sameTrend'],
    ['samePosition', 'patterns.samePosition'],
    ['sameWeekday', 'patterns.sameWeekday'],
  ] as const;
  return (
    <Card title={t('patterns.settings')}>
      <div className="vpat-settings">
        {numberSelect('window', t('patterns.window'), patternWindowChoices, (n) => tn('patterns.candles', n))}
        {numberSelect('lookAhead', t('patterns.lookAhead'), lookAheadChoices, (n) => tn('patterns.candles', n))}
        {numberSelect('limit', t('patterns.limit'), matchLimits, (n) => t('patterns.limitOption', { n }))}
        {numberSelect('atrPeriod', t('patterns.atr'), atrPeriods, (n) => t(n === 14 ? 'patterns.atrDefault' : 'patterns.atrOption', { n }))}
        <Field label={t('patterns.history')}>
          <Select aria-label={t('patterns.history')} value={settings.history} onChange={(e) => set('history', e.target.value as HistoryChoice)}>
            {historyChoices.map((h) => (
              <option key={h} value={h}>
                {t(historyText[h])}
              </option>
            ))}
          </Select>
        </Field>
      </div>
      <p className="text-caption text-fg-muted">{t('patterns.atrHint')}</p>
      <div className="vpat-switches">
        {switches.map(([key, label]) => (
          <label key={key} className="vpat-switch">
            <span>{t(label)}</span>
            <Switch on={settings[key]} onChange={(on) => set(key, on)} label={t(label)} />
          </label>
        ))}
      </div>
      <p className="text-caption text-fg-muted">{t('patterns.contextHint')}</p>
      <dl className="vpat-facts text-caption">
        <dt>{t('patterns.dataSource')}</dt>
        <dd>{t('patterns.dataSourceValue', { tf: timeframe })}</dd>
        <dt>{t('patterns.method')}</dt>
        <dd>{t('patterns.methodValue')}</dd>
        <dt>{t('patterns.searched')}</dt>
        <dd data-testid="patterns-searched">
          {searching ? t('analysis.searchingPatterns') : searched ? t('patterns.searchedValue', { n: searched.windows, s: (searched.ms / 1000).toFixed(2) }) : '—'}
        </dd>
      </dl>
    </Card>
  );
}

export function OutcomeBadge({ match }: { match: PatternMatch }) {
  const { t } = useT();
  const text = t(`patterns.${match.outcome}`);
  return <Badge tone={outcomeTone[match.outcome]}>{match.outcome === 'sideways' ? text : `${text} ${formatAtrMove(match.move, match.atrPeriod)}`}</Badge>;
}

/** The candles of a match: its window followed by its look-ahead. */
export const matchCandles = (bars: readonly Bar[], m: PatternMatch, window: number, lookAhead: number): Bar[] =>
  bars.slice(m.end - window + 1, m.end + lookAhead + 1);

export function MatchCard({
  match,
  bars,
  window,
  lookAhead,
  timeframe,
  index,
  onOpen,
}: {
  match: PatternMatch;
  bars: readonly Bar[];
  window: number;
  lookAhead: number;
  timeframe: string;
  index: number;
  onOpen: () => void;
}) {
  const { t } = useT();
  const candles = matchCandles(bars, match, window, lookAhead);
  const labels = { support: t('patterns.chart.support'), resistance: t('patterns.chart.resistance') };
  return (
    <button type="button" className={cx('vpat-match', index === 0 && 'vpat-match--top')} onClick={onOpen} data-match-index={index}>
      <MiniCandleChart
        candles={candles}
        shadeFrom={window}
        shade="after"
        shadeLabel={t('patterns.after')}
        levels={contextLevels(match.context, candles, labels)}
        className="vpat-match__chart"
      />
      <span className="vpat-match__head">
        <strong>{t('patterns.matchPct', { n: pct(match.similarity) })}</strong>
        <OutcomeBadge match={match} />
      </span>
      <span className="text-caption text-fg-muted">
        {dateOf(bars[match.end].ts)} · {timeframe}
      </span>
      <span className="text-caption text-fg-muted">
        {t(trendTextKeys[match.context.trend])} · {t(`patterns.pos.${match.context.position}`)}
      </span>
    </button>
  );
}
