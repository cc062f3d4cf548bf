// The reading under the selected screenshot: the confluence of the candles at
// its chart time, the structure (trends, last swing, the candle itself), the
// marks on the chart with their prices, the chart pattern of the candles, and
// the AI's explanation. Without candles that match the picture, the AI can
// read the chart from the image instead. Hovering a row lights its mark up on
// the chart.
import { Link } from 'react-router-dom';
import { Sparkles, TrendingDown, TrendingUp } from 'lucide-react';
import type { AiConfig } from '../shell/ai/config';
import { LocalAiNote } from '../shell/ai/LocalAiNote';
import { useT } from '../i18n/I18nProvider';
import { PriceChart } from '../ta/chart';
import { patternLinesInWindow } from '../ta/technical';
import { timeframeSeconds, type Timeframe } from '../ta/timeframes';
import { formatDate, formatTime } from '../shell/format';
import { formatPairPrice } from '../shell/pairs';
import type { Screenshot } from '../screenshots/api';
import { priceAtY } from './calibration';
import type { CandleContext } from './candleContext';
import type { ImageReadRecord } from './aiReading';
import { ConfluenceCard } from './ConfluenceCard';
import { ImageReadCard } from './ImageReadCard';
import { asChartPattern, PATTERN_OVERLAY_ID, PatternCard } from './PatternCard';
import type { DrawingDocument, LineShape, ZoneShape } from './drawing/document';
import { toneColour, trendLabel } from './drawing/DrawingSurface';

const at = (seconds: number) => {
  const d = new Date(seconds * 1000);
  return `${formatDate(d)} · ${formatTime(d)}`;
};

export function ReadingPanel({
  shot,
  context,
  drawing,
  mismatch,
  patternOnChart = false,
  onHighlight,
  ai,
  onImageRead,
}: {
  shot: Screenshot;
  context: CandleContext | null;
  drawing: DrawingDocument;
  mismatch: boolean;
  /** Whether the computed pattern overlay is drawn on the screenshot. */
  patternOnChart?: boolean;
  onHighlight: (ids: string[] | null) => void;
  ai: AiConfig | null;
  onImageRead: (record: ImageReadRecord) => void;
}) {
  const { t } = useT();
  const price = (p: number) => formatPairPrice(shot.symbol, p);
  const c = drawing.calibration;
  const lines = drawing.shapes.filter((s): s is LineShape => s.kind !== 'zone' && s.role === 'trend');
  const zones = drawing.shapes.filter((s): s is ZoneShape => s.kind === 'zone').sort((a, b) => Math.min(a.y1, a.y2) - Math.min(b.y1, b.y2));
  // Candles that disagree with the picture say nothing about it: no reading, no pattern from them.
  const candles = context?.status === 'ok' && !mismatch ? context : null;
  const note = drawing.note;
  const drawnTrend = drawing.trend && (!mismatch || drawing.trend.source !== 'candles') ? drawing.trend : null;
  const hover = (ids: string[]) => ({ onMouseEnter: () => onHighlight(ids), onMouseLeave: () => onHighlight(null), onFocus: () => onHighlight(ids), onBlur: () => onHighlight(null) });

  const structure = () => {
    if (candles) {
      const k = candles.candle;
      return (
        <>
          <div className="vt-read__pills">
            {candles.trends.map((tr) => (
              <span key={tr.timeframe} className={`vt-pill vt-pill--${tr.trend === 'up' ? 'bull' : tr.trend === 'down' ? 'bear' : 'neutral'}`}>
                {t(`context.trend.${tr.trend}`, { tf: tr.timeframe })}
                {tr.overall && tr.overall !== tr.trend && ` · ${t(`context.overall.${tr.overall}`)}`}
              </span>
            ))}
          </div>
          {candles.lastSwing && (
            <p>
              {t('context.lastSwing')}: {t(`context.swing.${candles.lastSwing.label}`)} · {price(candles.lastSwing.price)}
            </p>
          )}
          <p className="vt-muted">
            {t('reading.candle', { tf: shot.timeframe, time: at(k.ts), o: price(k.open), h: price(k.high), l: price(k.low), c: price(k.close) })}
          </p>
          {candles.lag > 0 && (
            <p className="vt-read__info">
              {t('context.partial', { time: at(k.ts + timeframeSeconds[shot.timeframe as Timeframe]), n: candles.lag, tf: shot.timeframe })}{' '}
              <Link to="/market-data">{t('context.goMarketData')}</Link>
            </p>
          )}
        </>
      );
    }
    const pill = drawnTrend && <span className="vt-pill">{trendLabel(t, drawnTrend)}</span>;
    if (context?.status === 'noCandles' && !mismatch) {
      const vars: Record<string, string> = { symbol: shot.symbol, tf: shot.timeframe };
      if (context.reason === 'before') vars.time = at(context.first);
      if (context.reason === 'after') vars.time = at(context.last);
      if (context.reason === 'gap') Object.assign(vars, { from: at(context.from), to: at(context.to) });
      return (
        <>
          {pill}
          <p className="vt-read__info">
            {t(`context.noCandles.${context.reason}`, vars)} <Link to="/market-data">{t('context.goMarketData')}</Link>
          </p>
        </>
      );
    }
    return pill;
  };

  // The card lights up the pattern lines drawn on the screenshot and the computed overlay.
  const patternIds = [...drawing.shapes.filter((s) => s.kind !== 'zone' && s.role === 'pattern').map((s) => s.id), PATTERN_OVERLAY_ID];
  const pattern = () => {
    if (candles && candles.pattern.status !== 'short') {
      if (candles.pattern.status === 'none') return <p className="vt-muted">{t('timeline.cp.none', { tf: shot.timeframe })}</p>;
      const p = candles.pattern;
      const shown = Math.max(200, p.window);
      const bars = candles.bars.slice(-shown);
      const offset = candles.bars.length - bars.length;
      const segments = patternLinesInWindow(p.pattern, offset);
      const drawnLines = patternIds.length > 1 || patternOnChart;
      return (
        <PatternCard
          pattern={p.pattern}
          symbol={shot.symbol}
          onHighlight={onHighlight}
          highlightIds={patternIds}
          chart={
            !drawnLines && (
              <PriceChart className="vt-read__chart" bars={bars} segments={segments.map((l) => ({ from: l.from, to: l.to }))} symbol={shot.symbol} />
            )
          }
          source={
            <>
              {candles.lag > 0
                ? t('timeline.cp.readPartial', { w: p.window, tf: shot.timeframe, time: at(candles.candle.ts) })
                : t('timeline.cp.read', { w: p.window, tf: shot.timeframe })}{' '}
              {t('timeline.cp.note')}
            </>
          }
        />
      );
    }
    const fromImage = asChartPattern(drawing.pattern?.pattern);
    if (fromImage) {
      return (
        <PatternCard
          pattern={fromImage}
          symbol={shot.symbol}
          onHighlight={onHighlight}
          highlightIds={patternIds}
          source={`${t('reading.fromImage')} · ${t('timeline.cp.note')}`}
        />
      );
    }
    if (candles?.pattern.status === 'short') return <p className="vt-muted">{t('timeline.cp.short', { tf: shot.timeframe, need: 44, n: candles.pattern.have })}</p>;
    return <p className="vt-muted">{t('reading.patternHint')}</p>;
  };

  const structureBody = structure();
  return (
    <section className="vt-read" aria-label={t('reading.title')}>
      <header className="vt-read__head">
        <h3>{t('reading.title')}</h3>
        {(lines.length > 0 || zones.length > 0 || patternIds.length > 1 || patternOnChart) && <span className="vt-muted">{t('reading.hover')}</span>}
      </header>
      {candles ? (
        <div className="vt-read__block">
          <h4>{t('confluence.title')}</h4>
          <ConfluenceCard confluence={candles.confluence} symbol={shot.symbol} timeframe={shot.timeframe} />
        </div>
      ) : (
        (mismatch || context?.status === 'noCandles') && (
          <div className="vt-read__block">
            <h4>{t('confluence.title')}</h4>
            <ImageReadCard
              key={shot.id}
              screenshot={shot}
              reading={(drawing.imageRead as ImageReadRecord | undefined) ?? null}
              ai={ai}
              mismatch={mismatch}
              onRead={onImageRead}
            />
          </div>
        )
      )}
      <div className="vt-read__cols">
        {structureBody && (
          <div className="vt-read__block">
            <h4>{t('reading.structure')}</h4>
            {structureBody}
          </div>
        )}
        <div className="vt-read__block">
          {lines.length > 0 && (
            <>
              <h4>{t('reading.trendLines')}</h4>
              <ul className="vt-read__list">
                {lines.map((l) => {
                  const end = l.x2 >= l.x1 ? l.y2 : l.y1;
                  const start = l.x2 >= l.x1 ? l.y1 : l.y2;
                  const Icon = end < start ? TrendingUp : TrendingDown;
                  return (
                    <li key={l.id} tabIndex={0} {...hover([l.id])}>
                      <Icon size={14} aria-hidden style={{ color: toneColour[l.tone] }} />
                      {t(l.tone === 'resistance' ? 'reading.line.resistance' : 'reading.line.support')}
                      {l.touches !== undefined && ` · ${t('reading.touches', { count: l.touches })}`}
                      {c && ` · ${t('reading.lineEnd', { price: price(priceAtY(c, end)) })}`}
                    </li>
                  );
                })}
              </ul>
            </>
          )}
          <h4>{t('reading.levels')}</h4>
          {zones.length === 0 && lines.length === 0 ? (
            <p className="vt-muted">{t('reading.noMarks')}</p>
          ) : (
            <ul className="vt-read__list">
              {zones.map((z) => (
                <li key={z.id} tabIndex={0} {...hover([z.id])} data-zone={z.id}>
                  <span className="vt-dot" style={{ background: toneColour[z.tone] }} aria-hidden />
                  {t(`draw.tone.${z.tone}`)}
                  {z.key && ' ★'}
                  {c && ` · ${price(priceAtY(c, Math.max(z.y1, z.y2)))} – ${price(priceAtY(c, Math.min(z.y1, z.y2)))}`}
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
      <div className="vt-read__block">
        <h4>{t('reading.pattern')}</h4>
        {pattern()}
      </div>
      <div className="vt-read__block" data-testid="ai-note">
        <h4>{t('reading.ai')}</h4>
        {note ? (
          <>
            <div className="vt-note">
              <p className="vt-note__source">
                <Sparkles size={14} aria-hidden /> {note.provider} · {note.model}
              </p>
              {note.structure && <p className="vt-note__structure">{note.structure}</p>}
              <p>{note.text}</p>
              {note.above && (
                <p>
                  <strong>{t('draw.note.above')}</strong> {note.above}
                </p>
              )}
              {note.below && (
                <p>
                  <strong>{t('draw.note.below')}</strong> {note.below}
                </p>
              )}
            </div>
            {ai && <LocalAiNote kind={ai.kind} />}
          </>
        ) : (
          <p className="vt-muted">{t('reading.aiHint')}</p>
        )}
      </div>
    </section>
  );
}
