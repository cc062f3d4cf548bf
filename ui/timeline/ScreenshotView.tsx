// The selected screenshot, large: its header with the neighbours and the
// view buttons, the image fitted into a frame that can be zoomed (Ctrl +
// wheel, buttons) and panned, whatever is drawn over it, and its pills.
import { ChevronLeft, ChevronRight, Expand, Minus, Pencil, Plus } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Button } from '../shell/kit';
import { timeOf } from '../shell/localTime';
import type { Screenshot } from '../screenshots/api';
import { ImageLoadOverlay } from '../screenshots/ImageLoadOverlay';
import { tagTone } from '../screenshots/initialChartTime';
import { useImageStatus } from '../screenshots/useImageStatus';
import { clampPan, maxScale, zoomAround } from '../screenshots/viewerMath';

const STEP = 1.25;
const WHEEL = 0.0015;
const FIT = { scale: 1, x: 0, y: 0 };

/** What an overlay needs to sit exactly on the image at any zoom. */
export interface ViewGeometry {
  width: number;
  height: number;
  /** Image pixels per screen pixel at the current zoom. */
  unit: number;
  zoom: number;
  /** The visible part of the image, as fractions of its size. */
  visible: { x0: number; y0: number; x1: number; y1: number };
  /** True while Space is held in drawing mode: a drag pans instead of drawing. */
  panning: boolean;
}

export interface ScreenshotViewProps {
  shot: Screenshot;
  older: Screenshot | null;
  newer: Screenshot | null;
  onSelect: (id: number) => void;
  onFullScreen: () => void;
  drawing: boolean;
  onDraw: () => void;
  /** The show/hide drawings toggle, when there is anything to show. */
  drawingsToggle?: ReactNode;
  /** The layer pills shown above the image when drawings are shown. */
  layers?: ReactNode;
  /** Shown above the image while drawing. */
  toolbar?: ReactNode;
  /** Drawn over the image once its size is known. */
  overlay?: (geometry: ViewGeometry) => ReactNode;
  onImageSize?: (size: { width: number; height: number } | null) => void;
  below?: ReactNode;
}

export function ScreenshotView({ shot, older, newer, onSelect, onFullScreen, drawing, onDraw, drawingsToggle, layers, toolbar, overlay, onImageSize, below }: ScreenshotViewProps) {
  const { t } = useT();
  const { result, onLoad, onError } = useImageStatus(shot.url);
  const columnRef = useRef<HTMLDivElement>(null);
  const [column, setColumn] = useState({ w: 800, vh: typeof window === 'undefined' ? 900 : window.innerHeight });
  const [view, setView] = useState(FIT);
  const [space, setSpace] = useState(false);
  const drag = useRef<{ sx: number; sy: number; x: number; y: number } | null>(null);

  const natural = result.state === 'ready' ? { w: result.w, h: result.h } : { w: 16, h: 9 };
  const frameH = Math.min((column.w * natural.h) / natural.w, 0.75 * column.vh);
  const frameW = (frameH * natural.w) / natural.h;
  const fit = frameW / natural.w;
  const zoomMax = maxScale(fit);

  useLayoutEffect(() => {
    const el = columnRef.current;
    if (!el) return;
    const measure = () => setColumn({ w: el.clientWidth || 800, vh: window.innerHeight });
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(el);
    window.addEventListener('resize', measure);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', measure);
    };
  }, []);

  // A new image starts at fit.
  useEffect(() => setView(FIT), [shot.url]);
  useEffect(() => {
    onImageSize?.(result.state === 'ready' ? { width: result.w, height: result.h } : null);
  }, [result.state, shot.url]);

  useEffect(() => {
    if (!drawing) return;
    const down = (e: KeyboardEvent) => {
      if (e.code === 'Space' && !(e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement)) {
        e.preventDefault();
        setSpace(true);
      }
    };
    const up = (e: KeyboardEvent) => e.code === 'Space' && setSpace(false);
    window.addEventListener('keydown', down);
    window.addEventListener('keyup', up);
    return () => {
      window.removeEventListener('keydown', down);
      window.removeEventListener('keyup', up);
      setSpace(false);
    };
  }, [drawing]);

  const clamp = useCallback(
    (v: { scale: number; x: number; y: number }) => ({
      scale: v.scale,
      x: clampPan(v.x, frameW, v.scale, frameW),
      y: clampPan(v.y, frameH, v.scale, frameH),
    }),
    [frameW, frameH],
  );
  const zoomTo = (next: number, px = 0, py = 0) =>
    setView((v) => clamp(zoomAround(v, Math.min(Math.max(next, 1), zoomMax), px, py)));

  const frameRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = frameRef.current;
    if (!el) return;
    // Registered by hand: React's wheel listener is passive and cannot stop the page scrolling.
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      const box = el.getBoundingClientRect();
      const px = e.clientX - box.left - box.width / 2;
      const py = e.clientY - box.top - box.height / 2;
      setView((v) => clamp(zoomAround(v, Math.min(Math.max(v.scale * Math.exp(-e.deltaY * 8 * WHEEL), 1), zoomMax), px, py)));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [clamp, zoomMax]);

  const canPan = (button: number) => view.scale > 1 && (button === 1 || (button === 0 && (!drawing || space)));

  const ready = result.state === 'ready';
  const geometry: ViewGeometry | null = ready
    ? (() => {
        const halfW = frameW / (2 * view.scale);
        const halfH = frameH / (2 * view.scale);
        const cx = frameW / 2 - view.x / view.scale;
        const cy = frameH / 2 - view.y / view.scale;
        return {
          width: result.w,
          height: result.h,
          unit: 1 / (fit * view.scale),
          zoom: view.scale,
          panning: drawing && space,
          visible: {
            x0: Math.max(0, (cx - halfW) / frameW),
            y0: Math.max(0, (cy - halfH) / frameH),
            x1: Math.min(1, (cx + halfW) / frameW),
            y1: Math.min(1, (cy + halfH) / frameH),
          },
        };
      })()
    : null;

  return (
    <section className="vt-view" aria-label={`${shot.symbol} · ${shot.timeframe}`}>
      <header className="vt-view__head">
        <h2 className="vt-view__title">
          {shot.symbol} · {shot.timeframe} — {timeOf(shot.chartTime)}
        </h2>
        {!drawing && (
          <div className="vt-view__actions">
            <Button size="sm" variant="ghost" icon={ChevronLeft} disabled={!older} aria-label={t('timeline.older')} onClick={() => older && onSelect(older.id)}>
              {older ? timeOf(older.chartTime) : '—'}
            </Button>
            <Button size="sm" variant="ghost" disabled={!newer} aria-label={t('timeline.newer')} onClick={() => newer && onSelect(newer.id)}>
              {newer ? timeOf(newer.chartTime) : '—'}
              <ChevronRight size={16} aria-hidden />
            </Button>
            {drawingsToggle}
            <Button size="sm" icon={Pencil} disabled={!ready} onClick={onDraw}>
              {t('draw.button')}
            </Button>
            <Button size="sm" icon={Expand} onClick={onFullScreen}>
              {t('timeline.fullScreen')}
            </Button>
          </div>
        )}
      </header>
      {!drawing && layers}
      {drawing && toolbar}
      <div className="vt-view__column" ref={columnRef}>
        <div
          ref={frameRef}
          className={view.scale > 1 && (!drawing || space) ? 'vt-view__frame vt-view__frame--pan' : 'vt-view__frame'}
          style={{ width: frameW, height: frameH }}
          onPointerDown={(e) => {
            if (!canPan(e.button)) return;
            e.preventDefault();
            e.stopPropagation();
            drag.current = { sx: e.clientX, sy: e.clientY, x: view.x, y: view.y };
            e.currentTarget.setPointerCapture?.(e.pointerId);
          }}
          onPointerMove={(e) => {
            const d = drag.current;
            if (!d) return;
            setView((v) => clamp({ scale: v.scale, x: d.x + e.clientX - d.sx, y: d.y + e.clientY - d.sy }));
          }}
          onPointerUp={() => (drag.current = null)}
          onPointerCancel={() => (drag.current = null)}
        >
          <div
            className="vt-view__stage"
            style={{ width: frameW, height: frameH, transform: `translate(${view.x}px, ${view.y}px) scale(${view.scale})` }}
          >
            <img
              src={shot.url}
              alt={t('timeline.chartAlt', { symbol: shot.symbol, tf: shot.timeframe, time: shot.chartTime.replace('T', ' ') })}
              className="vt-view__img"
              // Hidden until decoded: a file that cannot be opened would show the browser's broken-image mark beside the overlay's message.
              style={ready ? undefined : { visibility: 'hidden' }}
              draggable={false}
              onLoad={onLoad}
              onError={onError}
            />
            {geometry && overlay?.(geometry)}
          </div>
          {result.state !== 'ready' && <ImageLoadOverlay failed={result.state === 'error'} />}
        </div>
        {ready && (
          <div className="vt-view__zoom">
            <Button size="xs" variant="ghost" icon={Minus} aria-label={t('timeline.zoomOut')} onClick={() => zoomTo(view.scale / STEP)} />
            <span className="vt-view__pct">{Math.round(fit * view.scale * 100)}%</span>
            <Button size="xs" variant="ghost" icon={Plus} aria-label={t('timeline.zoomIn')} onClick={() => zoomTo(view.scale * STEP)} />
            <Button size="xs" variant="ghost" onClick={() => setView(FIT)}>
              {t('viewer.fit')}
            </Button>
            {drawing && view.scale > 1 && <span className="vt-view__hint">{t('draw.panHint')}</span>}
          </div>
        )}
      </div>
      <footer className="vt-view__pills">
        <span className="vt-pill">{shot.timeframe}</span>
        {shot.source && <span className="vt-pill">{t('timeline.source', { source: shot.source === 'Other' ? t('upload.sourceOther') : shot.source })}</span>}
        {shot.tags.map((tag) => (
          <span key={tag} className={`vt-pill vt-pill--${tagTone(tag)}`}>
            {tag}
          </span>
        ))}
      </footer>
      {below}
    </section>
  );
}
