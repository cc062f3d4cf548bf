// A light drawing of candles, levels, segments, a shaded window and future
// slots for small result cards. Stretched to its box; strokes keep their
// pixel width whatever the stretch.
import { cx } from '../../shell/kit/cx';
import { miniPriceScale } from './geometry';
import { chartTones } from './theme';
import type { ChartBar, ChartLevel, ChartSegment, FutureLabel, ShadeMode } from './types';
import './chart.css';

export interface MiniCandleChartProps {
  candles: readonly ChartBar[];
  shadeFrom?: number;
  shade?: ShadeMode;
  futureSlots?: number;
  label?: string;
  shadeLabel?: string;
  futureLabel?: FutureLabel;
  levels?: readonly ChartLevel[];
  segments?: readonly ChartSegment[];
  className?: string;
}

const UNIT = 10;
const DASH = '4 3';

export function MiniCandleChart({
  candles,
  shadeFrom,
  shade = 'window',
  futureSlots = 0,
  label,
  shadeLabel,
  futureLabel,
  levels = [],
  segments = [],
  className,
}: MiniCandleChartProps) {
  const width = Math.max(candles.length + futureSlots, 1) * UNIT;
  const y = miniPriceScale(candles, levels, segments);
  const end = candles.length * UNIT;
  const pct = (x: number) => `${(x / width) * 100}%`;
  return (
    <div className={cx('relative overflow-hidden rounded-lg border border-line bg-surface mc-chart', className)}>
      <svg viewBox={`0 0 ${width} 100`} preserveAspectRatio="none" aria-hidden>
        {[25, 50, 75].map((g) => (
          <line key={g} x1={0} x2={width} y1={g} y2={g} className="stroke-line" strokeWidth={1} />
        ))}
        {shadeFrom !== undefined &&
          (shade === 'after' ? (
            <>
              <rect x={shadeFrom * UNIT} y={0} width={Math.max(end - shadeFrom * UNIT, 0)} height={100} className="fill-primary/10" />
              <line x1={shadeFrom * UNIT} x2={shadeFrom * UNIT} y1={0} y2={100} className="stroke-primary" strokeWidth={1} />
            </>
          ) : (
            <rect
              x={shadeFrom * UNIT}
              y={0}
              width={Math.max(end - shadeFrom * UNIT, 0)}
              height={100}
              className="fill-primary/8 stroke-primary"
              strokeWidth={1}
              strokeDasharray={DASH}
            />
          ))}
        {futureSlots > 0 && <rect x={end} y={0} width={futureSlots * UNIT} height={100} className="fill-hover" />}
        {levels.map((l, i) => {
          const tone = chartTones[l.tone];
          if (l.kind === 'band') {
            const to = l.to ?? l.from;
            const top = y(Math.max(l.from, to));
            return (
              <rect
                key={i}
                x={0}
                y={top}
                width={width}
                height={Math.max(Math.abs(y(l.from) - y(to)), 0.8)}
                className={cx(tone.fill, tone.stroke)}
                strokeDasharray={DASH}
              />
            );
          }
          return <line key={i} x1={0} x2={width} y1={y(l.from)} y2={y(l.from)} className={tone.stroke} strokeDasharray={DASH} />;
        })}
        {candles.map((c, i) => {
          const x = i * UNIT + 5;
          const up = c.close >= c.open;
          const top = y(Math.max(c.open, c.close));
          return (
            <g key={c.ts} className={up ? 'fill-bull stroke-bull' : 'fill-bear stroke-bear'}>
              <line x1={x} x2={x} y1={y(c.high)} y2={y(c.low)} strokeWidth={1} />
              <rect x={x - 3} y={top} width={6} height={Math.max(y(Math.min(c.open, c.close)) - top, 0.6)} stroke="none" />
            </g>
          );
        })}
        {segments.map((s, i) => (
          <line
            key={i}
            x1={s.from.index * UNIT + 5}
            y1={y(s.from.price)}
            x2={s.to.index * UNIT + 5}
            y2={y(s.to.price)}
            className="stroke-primary"
            strokeWidth={1.5}
            strokeLinecap="round"
          />
        ))}
      </svg>
      {label && <span className="mc-text mc-label">{label}</span>}
      {levels.map((l, i) =>
        l.label ? (
          <span key={i} className={cx('mc-text mc-level-label', chartTones[l.tone].label)} style={{ top: `${y(Math.max(l.from, l.to ?? l.from))}%` }}>
            {l.label}
          </span>
        ) : null,
      )}
      {shadeFrom !== undefined && shadeLabel && (
        <span className="mc-text mc-shade-label" style={{ left: `calc(${pct(shadeFrom * UNIT)} + 6px)` }}>
          {shadeLabel}
        </span>
      )}
      {futureSlots > 0 && futureLabel && (
        <span className="mc-text mc-future" style={{ left: pct(end) }}>
          <span className="pc-future__title">{futureLabel.title}</span>
          {futureLabel.sub && <span className="pc-future__sub"> {futureLabel.sub}</span>}
        </span>
      )}
    </div>
  );
}
