// The computed overlays of a screenshot, drawn inside the drawing surface under
// the marks: smart-money boxes, the candles' pattern, and the structure marks.
// Each sits on its own layer and is recomputed, never stored.
import { useEffect, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { currentLocale, translate } from '../i18n/translate';
import type { Screenshot } from './api';
import type { PriceCalibration } from './calibration';
import type { CandleContext } from './candleContext';
import type { LayerId } from './drawing/layers';
import { imageCandles, type ImageCandle } from './imageCandles';
import { alignCandles, patternOverlay, smartMoneyOverlay, structureMarks, type PatternOverlay, type SmartMoney, type StructureMarks } from './overlays';
import { patternLabel } from './ownDrawing';

export interface Overlays {
  structure: StructureMarks | null;
  pattern: PatternOverlay | null;
  smc: SmartMoney | null;
}

const none: Overlays = { structure: null, pattern: null, smc: null };

/** The overlays of the selected screenshot; each failure leaves its overlay out. */
export function useOverlays(
  shot: Screenshot | null,
  size: { width: number; height: number } | null,
  calibration: PriceCalibration | null,
  context: CandleContext | null,
  mismatch: boolean,
): Overlays {
  const [state, setState] = useState<{ key: string; overlays: Overlays } | null>(null);
  const ok = context?.status === 'ok' && !mismatch ? context : null;
  // The pattern's label is text of the interface language.
  const key = shot && size ? `${currentLocale()}|${shot.id}|${size.width}x${size.height}|${JSON.stringify(calibration)}|${ok ? ok.candle.ts : 'none'}` : '';
  useEffect(() => {
    if (!key || !shot || !size) return;
    let live = true;
    imageCandles(shot, calibration, size).then(
      (candles: ImageCandle[]) => {
        const safe = <T,>(f: () => T): T | null => {
          try {
            return f();
          } catch {
            return null;
          }
        };
        const pattern =
          ok && ok.pattern.status === 'found'
            ? safe(() => {
                const p = ok.pattern.status === 'found' ? ok.pattern : null;
                if (!p) return null;
                const aligned = alignCandles(candles, p.bars);
                return aligned ? patternOverlay(p.pattern, p.offset, aligned, p.bars.length, patternLabel(p.pattern, translate)) : null;
              })
            : null;
        const overlays = {
          structure: safe(() => structureMarks(candles)),
          pattern,
          smc: safe(() => smartMoneyOverlay(candles, ok ? ok.bars : null)),
        };
        if (live) setState({ key, overlays });
      },
      () => live && setState({ key, overlays: none }),
    );
    return () => {
      live = false;
    };
  }, [key]);
  return state && state.key === key ? state.overlays : none;
}

export function overlayLayers(o: Overlays): LayerId[] {
  const out: LayerId[] = [];
  if (o.structure && (o.structure.points.length > 0 || o.structure.brk)) out.push('structure');
  if (o.pattern) out.push('pattern');
  if (o.smc?.fvg.length) out.push('fvg');
  if (o.smc?.ob.length) out.push('ob');
  return out;
}

const dirColour = { up: 'var(--bull)', down: 'var(--bear)' } as const;

export function OverlayLayers({
  overlays,
  unit: A,
  visible,
  show,
  highlighted,
}: {
  overlays: Overlays;
  unit: number;
  visible: { x: number; y: number; w: number; h: number };
  show: (layer: LayerId) => boolean;
  highlighted: boolean;
}) {
  const { t } = useT();
  const { structure, pattern, smc } = overlays;
  return (
    <g pointerEvents="none">
      {smc &&
        (['ob', 'fvg'] as const).map((layer) =>
          show(layer)
            ? smc[layer].map((m, i) => (
                <g key={`${layer}${i}`} data-overlay={layer}>
                  <rect
                    x={m.x1}
                    y={Math.min(m.y1, m.y2)}
                    width={Math.max(0, m.x2 - m.x1)}
                    height={Math.abs(m.y2 - m.y1)}
                    fill={dirColour[m.dir]}
                    fillOpacity={layer === 'ob' ? 0.18 : 0.1}
                    stroke={dirColour[m.dir]}
                    strokeWidth={A}
                    strokeDasharray={layer === 'fvg' ? `${4 * A} ${3 * A}` : undefined}
                  />
                  {m.x1 >= visible.x && (
                    <text x={m.x1 + 3 * A} y={Math.min(m.y1, m.y2) + 11 * A} fontSize={10 * A} fontWeight={700} fill={dirColour[m.dir]}>
                      {t(`draw.smc.${layer}`)}
                    </text>
                  )}
                </g>
              ))
            : null,
        )}
      {pattern && show('pattern') && (
        <g data-overlay="pattern">
          {pattern.area && (
            <polygon points={pattern.area.map((p) => `${p.x},${p.y}`).join(' ')} fill="var(--primary)" fillOpacity={highlighted ? 0.16 : 0.09} />
          )}
          {pattern.lines.map((l, i) => (
            <line key={i} x1={l.x1} y1={l.y1} x2={l.x2} y2={l.y2} stroke="var(--primary)" strokeWidth={(highlighted ? 3.5 : 2.25) * A} strokeLinecap="round" />
          ))}
          {pattern.lines.length > 0 && (
            <text
              x={pattern.lines[pattern.area ? 0 : pattern.lines.length - 1].x2 + 4 * A}
              y={pattern.lines[pattern.area ? 0 : pattern.lines.length - 1].y2 - 6 * A}
              fontSize={11 * A}
              fontWeight={600}
              fill="var(--primary)"
            >
              {pattern.label}
            </text>
          )}
        </g>
      )}
      {structure && show('structure') && (
        <g data-overlay="structure">
          {structure.range && (
            <>
              {[structure.range.x1, structure.range.x2].map((x, i) => (
                <g key={i}>
                  <line x1={x} x2={x} y1={visible.y} y2={visible.y + visible.h} stroke="var(--fg-muted)" strokeWidth={A} strokeDasharray={`${4 * A} ${3 * A}`} />
                  <text x={x + 3 * A} y={visible.y + 14 * A} fontSize={10 * A} fill="var(--fg-muted)">
                    {t(i === 0 ? 'draw.structure.start' : 'draw.structure.end')}
                  </text>
                </g>
              ))}
            </>
          )}
          {structure.brk && (
            <g>
              <line
                x1={structure.brk.x1}
                x2={structure.brk.x2}
                y1={structure.brk.y}
                y2={structure.brk.y}
                stroke={dirColour[structure.brk.dir]}
                strokeWidth={1.5 * A}
                strokeDasharray={`${5 * A} ${3 * A}`}
              />
              <text x={structure.brk.x2 + 4 * A} y={structure.brk.y + 4 * A} fontSize={10 * A} fontWeight={700} fill={dirColour[structure.brk.dir]}>
                {t(`draw.structure.${structure.brk.kind}`)}
              </text>
            </g>
          )}
          {structure.points.map((p, i) => {
            const colour = p.label === 'HH' || p.label === 'HL' ? 'var(--bull)' : 'var(--bear)';
            return (
              <g key={i} data-mark={p.label}>
                <circle cx={p.x} cy={p.y} r={2.5 * A} fill={colour} />
                <text x={p.x} y={p.kind === 'high' ? p.y - 6 * A : p.y + 14 * A} fontSize={10 * A} fontWeight={700} fill={colour} textAnchor="middle">
                  {t(`draw.structure.${p.label}`)}
                </text>
              </g>
            );
          })}
        </g>
      )}
    </g>
  );
}
