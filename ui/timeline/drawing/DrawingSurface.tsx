// What is drawn over a screenshot: zones, lines and arrows from the drawing,
// their labels, the trend label and, while calibrating, the chosen rows. An
// SVG in image pixels laid exactly over the image; every size is multiplied
// by the view's unit A so strokes, handles and labels keep their screen size
// at any zoom. In drawing mode it is also where marks are drawn and moved.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { formatPairPrice } from '../../shell/pairs';
import { priceAtY } from '../calibration';
import type { DrawingDocument, DrawingShape, LineShape, Tone, ZoneShape } from './document';
import { newShapeId } from './document';
import { clampInto, pushRight, textWidth, type Box } from './labelLayout';
import { isShapeHidden, type LayerId } from './layers';

export type DrawTool = 'select' | 'zone' | 'line' | 'arrow' | 'calibrate';

export const toneColour: Record<Tone, string> = { support: 'var(--bull)', resistance: 'var(--bear)', neutral: 'var(--primary)' };
const trendColour = { up: 'var(--bull)', down: 'var(--bear)', range: 'var(--fg-secondary)' } as const;

/** The geometry a surface needs to sit on the image. */
export interface SurfaceGeometry {
  width: number;
  height: number;
  /** Image pixels per screen pixel. */
  unit: number;
  visible: { x0: number; y0: number; x1: number; y1: number };
  /** True while a drag pans the view instead of drawing. */
  panning?: boolean;
}

/** A new mark is made only from a drag of at least this many screen pixels. */
export const MIN_DRAG = 6;

type Translate = (key: string, vars?: Record<string, string | number>) => string;

export function trendLabel(t: Translate, trend: NonNullable<DrawingDocument['trend']>): string {
  let text = t(`draw.trend.${trend.dir}`, { tf: trend.tf });
  if (trend.overall && trend.overall !== trend.dir) text += ` · ${t(`draw.overall.${trend.overall}`)}`;
  return `${text} · ${t(`draw.from.${trend.source}`)}`;
}

type Drag =
  | { kind: 'create'; x0: number; y0: number; x: number; y: number }
  | { kind: 'move'; id: string; x0: number; y0: number; x: number; y: number }
  | { kind: 'handle'; id: string; end: 1 | 2; x: number; y: number };

export interface DrawingSurfaceProps {
  geometry: SurfaceGeometry;
  drawing: DrawingDocument;
  symbol: string;
  editable?: boolean;
  tool?: DrawTool;
  tone?: Tone;
  selectedId?: string | null;
  onSelect?: (id: string | null) => void;
  onChange?: (shapes: DrawingShape[]) => void;
  onCalibratePoint?: (y: number) => void;
  guides?: number[];
  highlighted?: ReadonlySet<string> | null;
  hidden?: ReadonlySet<LayerId>;
  /** Computed overlays, drawn under the marks. */
  children?: ReactNode;
}

/** A shape after a move by (dx, dy); a zone only moves up and down and stays inside the image. */
export function movedShape(shape: DrawingShape, dx: number, dy: number, height: number): DrawingShape {
  if (shape.kind === 'zone') {
    const top = Math.min(shape.y1, shape.y2);
    const bottom = Math.max(shape.y1, shape.y2);
    const d = Math.min(Math.max(dy, -top), height - bottom);
    return { ...shape, y1: shape.y1 + d, y2: shape.y2 + d };
  }
  return { ...shape, x1: shape.x1 + dx, y1: shape.y1 + dy, x2: shape.x2 + dx, y2: shape.y2 + dy };
}

/** The mark a finished drag makes, or null when the drag was too short. */
export function createdShape(tool: 'zone' | 'line' | 'arrow', tone: Tone, from: { x: number; y: number }, to: { x: number; y: number }, unit: number): DrawingShape | null {
  const min = MIN_DRAG * unit;
  if (tool === 'zone') {
    if (Math.abs(to.y - from.y) < min) return null;
    return { id: newShapeId(), kind: 'zone', y1: from.y, y2: to.y, tone, source: 'manual' };
  }
  if (Math.hypot(to.x - from.x, to.y - from.y) < min) return null;
  return { id: newShapeId(), kind: tool, x1: from.x, y1: from.y, x2: to.x, y2: to.y, tone, source: 'manual' };
}

function withHandle(shape: DrawingShape, end: 1 | 2, x: number, y: number): DrawingShape {
  if (shape.kind === 'zone') return end === 1 ? { ...shape, y1: y } : { ...shape, y2: y };
  return end === 1 ? { ...shape, x1: x, y1: y } : { ...shape, x2: x, y2: y };
}

export function DrawingSurface({
  geometry,
  drawing,
  symbol,
  editable = false,
  tool = 'select',
  tone = 'support',
  selectedId = null,
  onSelect,
  onChange,
  onCalibratePoint,
  guides = [],
  highlighted = null,
  hidden,
  children,
}: DrawingSurfaceProps) {
  const { t } = useT();
  const svgRef = useRef<SVGSVGElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const { width, height, unit: A } = geometry;
  const c = drawing.calibration;
  const view: Box = {
    x: geometry.visible.x0 * width,
    y: geometry.visible.y0 * height,
    w: (geometry.visible.x1 - geometry.visible.x0) * width,
    h: (geometry.visible.y1 - geometry.visible.y0) * height,
  };

  // Delete removes the selected mark, Escape lets it go; never inside a field.
  useEffect(() => {
    if (!editable || !selectedId) return;
    const onKey = (e: KeyboardEvent) => {
      const el = e.target as HTMLElement | null;
      if (el && (el.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(el.tagName))) return;
      if (e.key === 'Delete' || e.key === 'Backspace') {
        e.preventDefault();
        onChange?.(drawing.shapes.filter((s) => s.id !== selectedId));
        onSelect?.(null);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        onSelect?.(null);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [editable, selectedId, drawing.shapes, onChange, onSelect]);

  const point = (e: ReactPointerEvent) => {
    const box = svgRef.current!.getBoundingClientRect();
    return {
      x: Math.min(Math.max(((e.clientX - box.left) / box.width) * width, 0), width),
      y: Math.min(Math.max(((e.clientY - box.top) / box.height) * height, 0), height),
    };
  };

  const onPointerDown = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (!editable || e.button !== 0 || geometry.panning) return;
    const p = point(e);
    const target = e.target as Element;
    const handle = target.closest('[data-handle]');
    const shapeEl = target.closest('[data-shape]');
    if (tool === 'calibrate') {
      onCalibratePoint?.(p.y);
      return;
    }
    e.stopPropagation();
    svgRef.current?.setPointerCapture?.(e.pointerId);
    if (tool === 'select') {
      if (handle) {
        setDrag({ kind: 'handle', id: handle.getAttribute('data-handle')!, end: Number(handle.getAttribute('data-end')) as 1 | 2, ...p });
      } else if (shapeEl) {
        const id = shapeEl.getAttribute('data-shape')!;
        onSelect?.(id);
        setDrag({ kind: 'move', id, x0: p.x, y0: p.y, ...p });
      } else onSelect?.(null);
      return;
    }
    setDrag({ kind: 'create', x0: p.x, y0: p.y, ...p });
  };

  const onPointerMove = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (!drag) return;
    const p = point(e);
    setDrag({ ...drag, ...p });
  };

  const onPointerUp = () => {
    const d = drag;
    setDrag(null);
    if (!d) return;
    if (d.kind === 'create' && (tool === 'zone' || tool === 'line' || tool === 'arrow')) {
      const shape = createdShape(tool, tone, { x: d.x0, y: d.y0 }, { x: d.x, y: d.y }, A);
      if (shape) {
        onChange?.([...drawing.shapes, shape]);
        onSelect?.(shape.id);
      }
    } else if (d.kind === 'move') {
      if (d.x === d.x0 && d.y === d.y0) return;
      onChange?.(drawing.shapes.map((s) => (s.id === d.id ? movedShape(s, d.x - d.x0, d.y - d.y0, height) : s)));
    } else if (d.kind === 'handle') {
      onChange?.(drawing.shapes.map((s) => (s.id === d.id ? withHandle(s, d.end, d.x, d.y) : s)));
    }
  };

  // Marks as they look now, a move or handle drag shown live.
  const shapes = drawing.shapes.map((s) => {
    if (drag?.kind === 'move' && drag.id === s.id) return movedShape(s, drag.x - drag.x0, drag.y - drag.y0, height);
    if (drag?.kind === 'handle' && drag.id === s.id) return withHandle(s, drag.end, drag.x, drag.y);
    return s;
  });
  const shown = shapes.filter((s) => editable || !hidden || !isShapeHidden(s, hidden));
  const dim = (id: string) => (highlighted && highlighted.size > 0 && !highlighted.has(id) ? 0.25 : 1);
  const strong = (id: string) => id === selectedId || (highlighted?.has(id) ?? false);

  // Labels: the trend box first, then zones top to bottom, each pushed past the others.
  const placed: Box[] = [];
  let trendBox: (Box & { text: string; colour: string }) | null = null;
  if (drawing.trend) {
    const text = trendLabel(t, drawing.trend);
    const box = { x: view.x + 10 * A, y: view.y + 10 * A, w: (textWidth(text, 12) + 16) * A, h: 22 * A };
    trendBox = { ...box, text, colour: trendColour[drawing.trend.dir] };
    placed.push(box);
  }
  const zoneLabels: Array<Box & { text: string; colour: string; id: string }> = [];
  const zones = shown.filter((s): s is ZoneShape => s.kind === 'zone').sort((a, b) => Math.min(a.y1, a.y2) - Math.min(b.y1, b.y2));
  for (const z of zones) {
    const top = Math.min(z.y1, z.y2);
    const bottom = Math.max(z.y1, z.y2);
    if (bottom < view.y || top > view.y + view.h) continue;
    const text = `${z.key ? '★ ' : ''}${z.source === 'ai' ? '≈ ' : ''}${t(`draw.tone.${z.tone}`)}${
      c ? ` · ${formatPairPrice(symbol, priceAtY(c, bottom))} – ${formatPairPrice(symbol, priceAtY(c, top))}` : ''
    }`;
    const w = (textWidth(text, 11) + 12) * A;
    const h = 18 * A;
    let box: Box = { x: view.x + 8 * A, y: top - 22 * A, w, h };
    if (box.y < view.y + 4 * A) box = { ...box, y: bottom + 4 * A };
    box = clampInto(pushRight(box, placed, 4 * A), view, 4 * A);
    placed.push(box);
    zoneLabels.push({ ...box, text, colour: toneColour[z.tone], id: z.id });
  }

  const preview =
    drag?.kind === 'create' && tool !== 'select' && tool !== 'calibrate' ? createdShape(tool, tone, { x: drag.x0, y: drag.y0 }, { x: drag.x, y: drag.y }, A) : null;

  const dash = (s: DrawingShape) => (s.source === 'ai' ? `${6 * A} ${4 * A}` : undefined);

  const renderShape = (s: DrawingShape, isPreview = false) => {
    const colour = toneColour[s.tone];
    if (s.kind === 'zone') {
      const top = Math.min(s.y1, s.y2);
      const h = Math.abs(s.y2 - s.y1);
      return (
        <g key={isPreview ? 'preview' : s.id} data-shape={isPreview ? undefined : s.id} data-tone={s.tone} opacity={dim(s.id)}>
          <rect x={0} y={top} width={width} height={h} fill={colour} fillOpacity={s.id === selectedId ? 0.24 : 0.14} />
          <line x1={0} x2={width} y1={top} y2={top} stroke={colour} strokeWidth={1.5 * A} strokeDasharray={dash(s)} />
          <line x1={0} x2={width} y1={top + h} y2={top + h} stroke={colour} strokeWidth={1.5 * A} strokeDasharray={dash(s)} />
        </g>
      );
    }
    return (
      <g key={isPreview ? 'preview' : s.id} data-shape={isPreview ? undefined : s.id} data-tone={s.tone} opacity={dim(s.id)}>
        <line x1={s.x1} y1={s.y1} x2={s.x2} y2={s.y2} stroke="transparent" strokeWidth={14 * A} />
        <line
          x1={s.x1}
          y1={s.y1}
          x2={s.x2}
          y2={s.y2}
          stroke={colour}
          strokeWidth={(strong(s.id) ? 3.5 : 2.25) * A}
          strokeLinecap="round"
          strokeDasharray={dash(s)}
          markerEnd={s.kind === 'arrow' ? `url(#vt-arrow-${s.tone})` : undefined}
        />
        {s.label && lineLabel(s)}
      </g>
    );
  };

  const lineLabel = (s: LineShape) => {
    const text = s.label!.startsWith('draw.') ? t(s.label!, { count: s.touches ?? 0 }) : s.label!;
    const end = s.x2 >= s.x1 ? { x: s.x2, y: s.y2 } : { x: s.x1, y: s.y1 };
    if (end.x < view.x || end.x > view.x + view.w || end.y < view.y || end.y > view.y + view.h) return null;
    const w = (textWidth(text, 11) + 12) * A;
    const box = clampInto({ x: end.x - w, y: end.y - 24 * A, w, h: 18 * A }, view, 4 * A);
    return (
      <g>
        <rect x={box.x} y={box.y} width={box.w} height={box.h} rx={4 * A} fill={toneColour[s.tone]} />
        <text x={box.x + 6 * A} y={box.y + 13 * A} fontSize={11 * A} fontWeight={600} fill="#fff">
          {text}
        </text>
      </g>
    );
  };

  const selected = editable && tool === 'select' ? shapes.find((s) => s.id === selectedId) : undefined;
  const handles = selected
    ? selected.kind === 'zone'
      ? [
          { end: 1 as const, x: width / 2, y: selected.y1 },
          { end: 2 as const, x: width / 2, y: selected.y2 },
        ]
      : [
          { end: 1 as const, x: selected.x1, y: selected.y1 },
          { end: 2 as const, x: selected.x2, y: selected.y2 },
        ]
    : [];

  return (
    <svg
      ref={svgRef}
      className={editable ? `vt-surface vt-surface--edit vt-surface--${tool}` : 'vt-surface'}
      viewBox={`0 0 ${width} ${height}`}
      preserveAspectRatio="none"
      data-testid="drawing-surface"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={() => setDrag(null)}
    >
      <defs>
        {(Object.keys(toneColour) as Tone[]).map((k) => (
          <marker key={k} id={`vt-arrow-${k}`} viewBox="0 0 10 10" refX="8" refY="5" markerWidth="5" markerHeight="5" orient="auto-start-reverse">
            <path d="M 0 0 L 10 5 L 0 10 z" fill={toneColour[k]} />
          </marker>
        ))}
      </defs>
      {children}
      {shown.map((s) => renderShape(s))}
      {preview && renderShape(preview, true)}
      {zoneLabels.map((l) => (
        <g key={`label-${l.id}`} opacity={dim(l.id)} pointerEvents="none">
          <rect x={l.x} y={l.y} width={l.w} height={l.h} rx={4 * A} fill="var(--bg-surface)" fillOpacity={0.9} stroke={l.colour} strokeWidth={A} />
          <text x={l.x + 6 * A} y={l.y + 13 * A} fontSize={11 * A} fontWeight={600} fill={l.colour}>
            {l.text}
          </text>
        </g>
      ))}
      {handles.map((h) => (
        <circle
          key={h.end}
          data-handle={selected!.id}
          data-end={h.end}
          cx={h.x}
          cy={h.y}
          r={5 * A}
          fill="var(--bg-surface)"
          stroke={toneColour[selected!.tone]}
          strokeWidth={1.5 * A}
        />
      ))}
      {guides.map((y, i) => (
        <g key={i} data-guide={Math.round(y)} pointerEvents="none">
          <line x1={0} x2={width} y1={y} y2={y} stroke="var(--primary)" strokeWidth={1.5 * A} strokeDasharray={`${6 * A} ${4 * A}`} />
          <circle cx={width - 24 * A} cy={y} r={4 * A} fill="var(--primary)" />
        </g>
      ))}
      {trendBox && (
        <g pointerEvents="none">
          <rect x={trendBox.x} y={trendBox.y} width={trendBox.w} height={trendBox.h} rx={4 * A} fill="var(--bg-surface)" fillOpacity={0.92} />
          <text x={trendBox.x + 8 * A} y={trendBox.y + 15 * A} fontSize={12 * A} fontWeight={600} fill={trendBox.colour}>
            {trendBox.text}
          </text>
        </g>
      )}
    </svg>
  );
}
