// What is drawn over the screenshot: zones and lines from the drawing, the
// trend label and, while calibrating, the guide lines of the chosen rows.
// An SVG in image pixels laid exactly over the image; sizes are multiplied by
// the view's unit so strokes and labels keep their screen size at any zoom.
import { useT } from '../../i18n/I18nProvider';
import { formatPairPrice } from '../../shell/pairs';
import { priceAtY } from '../calibration';
import type { ViewGeometry } from '../ScreenshotView';
import type { DrawingDocument, Tone } from './document';

const toneColour: Record<Tone, string> = { support: 'var(--bull)', resistance: 'var(--bear)', neutral: 'var(--primary)' };

export function trendLabel(t: (key: string, vars?: Record<string, string | number>) => string, trend: NonNullable<DrawingDocument['trend']>): string {
  let text = t(`draw.trend.${trend.dir}`, { tf: trend.tf });
  if (trend.overall && trend.overall !== trend.dir) text += ` · ${t(`draw.overall.${trend.overall}`)}`;
  return `${text} · ${t(`draw.from.${trend.source}`)}`;
}

export function DrawingSurface({
  geometry,
  drawing,
  symbol,
  guides = [],
  onCalibratePoint,
}: {
  geometry: ViewGeometry;
  drawing: DrawingDocument;
  symbol: string;
  guides?: number[];
  onCalibratePoint?: (y: number) => void;
}) {
  const { t } = useT();
  const { width, height, unit: A } = geometry;
  const c = drawing.calibration;
  const left = geometry.visible.x0 * width;

  return (
    <svg
      className={onCalibratePoint ? 'vt-surface vt-surface--calibrate' : 'vt-surface'}
      viewBox={`0 0 ${width} ${height}`}
      preserveAspectRatio="none"
      data-testid="drawing-surface"
      onPointerDown={(e) => {
        if (!onCalibratePoint || e.button !== 0) return;
        const box = e.currentTarget.getBoundingClientRect();
        const y = ((e.clientY - box.top) / box.height) * height;
        onCalibratePoint(Math.min(Math.max(y, 0), height));
      }}
    >
      {drawing.shapes.map((s) =>
        s.kind === 'zone' ? (
          <g key={s.id} data-shape={s.id} data-tone={s.tone}>
            <rect
              x={0}
              width={width}
              y={Math.min(s.y1, s.y2)}
              height={Math.abs(s.y2 - s.y1)}
              fill={toneColour[s.tone]}
              fillOpacity={0.14}
              stroke={toneColour[s.tone]}
              strokeWidth={1.5 * A}
              strokeDasharray={s.source === 'ai' ? `${6 * A} ${4 * A}` : undefined}
            />
            <text x={left + 8 * A} y={Math.min(s.y1, s.y2) - 6 * A} fontSize={11 * A} fontWeight={600} fill={toneColour[s.tone]}>
              {`${s.key ? '★ ' : ''}${s.source === 'ai' ? '≈ ' : ''}${t(`draw.tone.${s.tone}`)}${
                c ? ` · ${formatPairPrice(symbol, priceAtY(c, Math.max(s.y1, s.y2)))} – ${formatPairPrice(symbol, priceAtY(c, Math.min(s.y1, s.y2)))}` : ''
              }`}
            </text>
          </g>
        ) : (
          <line
            key={s.id}
            data-shape={s.id}
            x1={s.x1}
            y1={s.y1}
            x2={s.x2}
            y2={s.y2}
            stroke={toneColour[s.tone]}
            strokeWidth={2.25 * A}
            strokeLinecap="round"
            strokeDasharray={s.source === 'ai' ? `${6 * A} ${4 * A}` : undefined}
          />
        ),
      )}
      {guides.map((y, i) => (
        <g key={i} data-guide={Math.round(y)}>
          <line x1={0} x2={width} y1={y} y2={y} stroke="var(--primary)" strokeWidth={1.5 * A} strokeDasharray={`${6 * A} ${4 * A}`} />
          <circle cx={width - 24 * A} cy={y} r={4 * A} fill="var(--primary)" />
        </g>
      ))}
      {drawing.trend && (
        <text x={left + 10 * A} y={geometry.visible.y0 * height + 26 * A} fontSize={12 * A} fontWeight={600} fill="var(--fg)">
          {trendLabel(t, drawing.trend)}
        </text>
      )}
    </svg>
  );
}
