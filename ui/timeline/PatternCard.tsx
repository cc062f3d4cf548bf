// The chart pattern under a screenshot: its name with the breakout state,
// whether it reads as a continuation or a reversal and why, how well the
// swings fit the shape, what the shape is and where its prices lie. Hovering
// or focusing the card lights the pattern up on the chart.
import type { ReactNode } from 'react';
import { breakoutState, patternAbout, patternCategory, patternDescription, patternName } from '../ta/patternCopy';
import { useT } from '../i18n/I18nProvider';
import type { ChartPattern } from '../ta/technical';
import { formatPairPrice } from '../shell/pairs';

/** The highlight id of the computed pattern overlay (shape ids are never this). */
export const PATTERN_OVERLAY_ID = 'overlay:pattern';

const categoryTone = { continuation: 'bull', reversal: 'bear', pending: 'neutral', none: 'neutral' } as const;

/** A stored pattern read from an image, when it has the fields the texts need. */
export function asChartPattern(value: unknown): ChartPattern | null {
  if (typeof value !== 'object' || value === null) return null;
  const p = value as Partial<ChartPattern>;
  if (typeof p.kind !== 'string' || !Array.isArray(p.points) || typeof p.fit !== 'number') return null;
  return { shape: null, pole: null, breakout: null, level: null, upper: null, lower: null, lines: null, ...p } as ChartPattern;
}

export function PatternCard({
  pattern,
  symbol,
  chart,
  source,
  onHighlight,
  highlightIds,
}: {
  pattern: ChartPattern;
  symbol: string;
  chart?: ReactNode;
  source: ReactNode;
  onHighlight: (ids: string[] | null) => void;
  highlightIds: string[];
}) {
  const { t } = useT();
  const state = breakoutState(pattern);
  const category = patternCategory(pattern, t);
  const on = () => onHighlight(highlightIds);
  const off = () => onHighlight(null);
  return (
    <div className="vt-read__pattern" data-testid="pattern-card" tabIndex={0} onMouseEnter={on} onMouseLeave={off} onFocus={on} onBlur={off}>
      <div className="vt-read__pattern-head">
        <strong>{patternName(pattern, t)}</strong>
        <span className={`vt-pill vt-pill--${state.tone}`}>{t(state.key)}</span>
      </div>
      <div className="vt-read__pattern-cat">
        <span>{t('patterns.cp.cat.label')}</span>
        <span className={`vt-pill vt-pill--${categoryTone[category.type]}`}>{t(`patterns.cp.cat.${category.type}`)}</span>
        <span className="vt-muted">{category.why}</span>
      </div>
      <div className="vt-read__fit">
        <span>{t('timeline.cp.fit')}</span>
        <meter min={0} max={1} value={pattern.fit} aria-label={t('timeline.cp.fitLabel')} />
        <span>{Math.round(pattern.fit * 100)}%</span>
      </div>
      {chart}
      <p>
        <strong>{t('patterns.cp.aboutLabel')}:</strong> {patternAbout(pattern, t)}
      </p>
      <p>{patternDescription(pattern, t, (p) => formatPairPrice(symbol, p))}</p>
      <p className="vt-muted">{source}</p>
    </div>
  );
}
