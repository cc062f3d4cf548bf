// The computed overlays of a screenshot, drawn inside the drawing surface under
// the marks: smart-money boxes, the candles' pattern, and the structure marks.
// Each sits on its own layer and is recomputed, never stored.
import { useEffect, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { currentLocale, translate } from '../i18n/translate';
import type { Screenshot } from '../screenshots/api';
import type { PriceCalibration } from './calibration';
import type { CandleContext } from './candleContext';
import { textWidth, type Box } from './drawing/labelLayout';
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

/** Where a label's text goes: its start (or end, for `end`) and baseline. */
export interface LabelSpot {
  x: number;
  y: number;
  anchor: 'start' | 'middle' | 'end';
}

export interface LabelSpots {
  marks: LabelSpot[];
  brk: LabelSpot | null;
  /** Per layer and mark; null where the label finds no free room inside its box. */
  smc: { ob: Array<LabelSpot | null>; fvg: Array<LabelSpot | null> };
}

const LABEL_SIZE = 10;

/**
 * Places the overlays' labels so that none covers another and none runs past
 * the candles into the price axis: swing labels keep to their swings and step
 * away from them when crowded; the break label goes after the break, or before
 * its end when the candles end there; the order-block and gap labels step down
 * inside their boxes, and are left out where the box has no free room.
 */
export function placeOverlayLabels(
  o: Overlays,
  A: number,
  visible: Box,
  texts: { mark: (label: string) => string; brk: (kind: 'bos' | 'choch') => string; smc: (layer: 'ob' | 'fvg') => string },
): LabelSpots {
  const placed: Box[] = [];
  const h = (LABEL_SIZE + 2) * A;
  const ascent = 0.9 * LABEL_SIZE * A;
  const clear = (b: Box) => !placed.some((p) => b.x < p.x + p.w + A && p.x < b.x + b.w + A && b.y < p.y + p.h && p.y < b.y + b.h);
  const widthOf = (text: string) => textWidth(text, LABEL_SIZE) * A;
  const boxAt = (spot: LabelSpot, w: number): Box => ({
    x: spot.anchor === 'start' ? spot.x : spot.anchor === 'end' ? spot.x - w : spot.x - w / 2,
    y: spot.y - ascent,
    w,
    h,
  });
  // The candles end one spacing past the last one; the axis begins somewhere after that.
  const ends = [...(o.smc ? [...o.smc.ob, ...o.smc.fvg].map((m) => m.x2) : []), ...(o.structure?.range ? [o.structure.range.x2 + 6 * A] : [])];
  const right = Math.min(visible.x + visible.w, ends.length > 0 ? Math.max(...ends) : Infinity);

  const marks = (o.structure?.points ?? []).map((p) => {
    const w = widthOf(texts.mark(p.label));
    const away = p.kind === 'high' ? -1 : 1;
    let spot: LabelSpot = { x: p.x, y: p.kind === 'high' ? p.y - 6 * A : p.y + 14 * A, anchor: 'middle' };
    for (let k = 0; k < 3 && !clear(boxAt(spot, w)); k++) spot = { ...spot, y: spot.y + away * h };
    placed.push(boxAt(spot, w));
    return spot;
  });

  let brk: LabelSpot | null = null;
  const b = o.structure?.brk;
  if (b) {
    const w = widthOf(texts.brk(b.kind));
    brk = { x: b.x2 + 4 * A, y: b.y + 4 * A, anchor: 'start' };
    if (brk.x + w > right || !clear(boxAt(brk, w))) brk = { x: b.x2 - 4 * A, y: b.y - 4 * A, anchor: 'end' };
    for (let k = 0; k < 3 && !clear(boxAt(brk, w)); k++) brk = { ...brk, y: brk.y - h };
    placed.push(boxAt(brk, w));
  }

  const smcSpots = (layer: 'ob' | 'fvg') =>
    (o.smc?.[layer] ?? []).map((m) => {
      if (m.x1 < visible.x) return null;
      const w = widthOf(texts.smc(layer));
      const top = Math.min(m.y1, m.y2);
      const bottom = Math.max(m.y1, m.y2);
      const x = Math.min(m.x1 + 3 * A, right - w);
      for (let k = 0; k === 0 || top + 11 * A + k * h - ascent + h <= bottom; k++) {
        const spot: LabelSpot = { x, y: top + 11 * A + k * h, anchor: 'start' };
        if (clear(boxAt(spot, w))) {
          placed.push(boxAt(spot, w));
          return spot;
        }
      }
      return null;
    });
  return { marks, brk, smc: { ob: smcSpots('ob'), fvg: smcSpots('fvg') } };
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
  const spots = placeOverlayLabels(overlays, A, visible, {
    mark: (label) => t(`draw.structure.${label}`),
    brk: (kind) => t(`draw.structure.${kind}`),
    smc: (layer) => t(`draw.smc.${layer}`),
  });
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
                  {spots.smc[layer][i] && (
                    <text x={spots.smc[layer][i]!.x} y={spots.smc[layer][i]!.y} fontSize={LABEL_SIZE * A} fontWeight={700} fill={dirColour[m.dir]}>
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
              <text
                x={spots.brk!.x}
                y={spots.brk!.y}
                textAnchor={spots.brk!.anchor}
                fontSize={LABEL_SIZE * A}
                fontWeight={700}
                fill={dirColour[structure.brk.dir]}
              >
                {t(`draw.structure.${structure.brk.kind}`)}
              </text>
            </g>
          )}
          {structure.points.map((p, i) => {
            const colour = p.label === 'HH' || p.label === 'HL' ? 'var(--bull)' : 'var(--bear)';
            return (
              <g key={i} data-mark={p.label}>
                <circle cx={p.x} cy={p.y} r={2.5 * A} fill={colour} />
                <text x={spots.marks[i].x} y={spots.marks[i].y} fontSize={LABEL_SIZE * A} fontWeight={700} fill={colour} textAnchor="middle">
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
