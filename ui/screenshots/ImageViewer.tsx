// The full-window viewer of one screenshot: zoom by wheel, keys or buttons,
// drag to pan, previous and next. An optional overlay (a drawing, labels) is
// laid over the image's box with the same transform, so it moves with it.
import { ChevronLeft, ChevronRight, Minus, Plus, X } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { useT } from '../i18n/I18nProvider';
import { useDialogFocus } from '../shell/kit/useDialogFocus';
import { ImageLoadOverlay } from './ImageLoadOverlay';
import { useImageStatus } from './useImageStatus';
import { clampPan, clampScale, maxScale, zoomAround } from './viewerMath';
import './viewer.css';

export interface OverlayInfo {
  size: { w: number; h: number };
  zoom: number;
  visible: { left: number; top: number; right: number; bottom: number };
}

export interface ImageViewerProps {
  url: string;
  alt: string;
  title: ReactNode;
  meta?: ReactNode;
  onPrev?: () => void;
  onNext?: () => void;
  onClose: () => void;
  showLoading?: boolean;
  overlay?: (info: OverlayInfo) => ReactNode;
}

const STEP = 1.25;
const FIT = { scale: 1, x: 0, y: 0 };

export function ImageViewer({ url, alt, title, meta, onPrev, onNext, onClose, showLoading, overlay }: ImageViewerProps) {
  const { t } = useT();
  const titleId = useId();
  const { result, onLoad, onError } = useImageStatus(url);
  const frameRef = useRef<HTMLDivElement>(null);
  const [frame, setFrame] = useState({ w: 0, h: 0 });
  const [view, setView] = useState(FIT);
  const drag = useRef<{ sx: number; sy: number; x: number; y: number } | null>(null);

  useEffect(() => setView(FIT), [url]);

  useLayoutEffect(() => {
    const el = frameRef.current;
    if (!el) return;
    const measure = () => setFrame({ w: el.clientWidth, h: el.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const size = result.state === 'ready' ? { w: result.w, h: result.h } : null;
  const fit = size && frame.w > 0 ? Math.min(frame.w / size.w, frame.h / size.h) : null;
  const box = size && fit ? { w: size.w * fit, h: size.h * fit } : null;
  const largest = fit ? maxScale(fit) : 2;
  const zoomed = view.scale > 1;

  const settle = (v: { scale: number; x: number; y: number }) => {
    if (!box || !fit) return FIT;
    const scale = clampScale(v.scale, fit);
    if (scale === 1) return FIT;
    return { scale, x: clampPan(v.x, box.w, scale, frame.w), y: clampPan(v.y, box.h, scale, frame.h) };
  };
  const zoomTo = (scale: number, px = 0, py = 0) => setView((v) => settle(zoomAround(v, fit ? clampScale(scale, fit) : 1, px, py)));

  const layerRef = useRef<HTMLDivElement>(null);
  useDialogFocus(layerRef);

  // Keys are caught before anything else on the page, and kept from it.
  const keys = useRef<(e: KeyboardEvent) => void>(() => undefined);
  keys.current = (e) => {
    let handled = true;
    if (e.key === 'Escape') onClose();
    else if (e.key === 'ArrowLeft' && onPrev) onPrev();
    else if (e.key === 'ArrowRight' && onNext) onNext();
    else if ((e.key === '+' || e.key === '=') && size) zoomTo(view.scale * STEP);
    else if (e.key === '-' && size) zoomTo(view.scale / STEP);
    else if (e.key === '0') setView(FIT);
    else handled = false;
    if (handled) {
      e.preventDefault();
      e.stopImmediatePropagation();
    }
  };
  useEffect(() => {
    const listener = (e: KeyboardEvent) => keys.current(e);
    window.addEventListener('keydown', listener, true);
    return () => window.removeEventListener('keydown', listener, true);
  }, []);

  const pointer = (clientX: number, clientY: number) => {
    const r = frameRef.current!.getBoundingClientRect();
    return { px: clientX - r.left - r.width / 2, py: clientY - r.top - r.height / 2 };
  };

  useEffect(() => {
    const el = frameRef.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (!fit) return;
      e.preventDefault();
      // A pinch arrives as a Ctrl-wheel with small deltas.
      const d = e.ctrlKey ? e.deltaY * 8 : e.deltaY;
      const { px, py } = pointer(e.clientX, e.clientY);
      setView((v) => settle(zoomAround(v, clampScale(v.scale * Math.exp(-d * 0.0015), fit), px, py)));
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  });

  const visible = (() => {
    if (!box) return { left: 0, top: 0, right: 1, bottom: 1 };
    const w = box.w * view.scale;
    const h = box.h * view.scale;
    const left = frame.w / 2 + view.x - w / 2;
    const top = frame.h / 2 + view.y - h / 2;
    const clamp = (n: number) => Math.min(Math.max(n, 0), 1);
    return { left: clamp(-left / w), top: clamp(-top / h), right: clamp((frame.w - left) / w), bottom: clamp((frame.h - top) / h) };
  })();

  const transform = `translate(${view.x}px, ${view.y}px) scale(${view.scale})`;
  const boxStyle = box
    ? { width: box.w, height: box.h, transform }
    : { maxWidth: '100%', maxHeight: '100%' };
  const hidden = showLoading && result.state !== 'ready';

  return (
    <div ref={layerRef} tabIndex={-1} className="vv-layer" role="dialog" aria-modal="true" aria-labelledby={titleId}>
      <header className="vv-header">
        <div className="vv-header__text">
          <h2 id={titleId} className="vv-title">
            {title}
          </h2>
          {meta !== undefined && <p className="vv-meta">{meta}</p>}
        </div>
        <button type="button" className="vv-icon" aria-label={t('common.close')} onClick={onClose}>
          <X size={20} aria-hidden />
        </button>
      </header>
      <div className="vv-stage">
        {onPrev && (
          <button type="button" className="vv-nav vv-nav--prev" aria-label={t('viewer.prev')} onClick={onPrev}>
            <ChevronLeft size={22} aria-hidden />
          </button>
        )}
        <div
          ref={frameRef}
          className={zoomed ? 'vv-frame vv-frame--zoomed' : 'vv-frame'}
          onClick={(e) => {
            if (e.target === e.currentTarget && !zoomed) onClose();
          }}
          onMouseDown={(e) => {
            if (e.button !== 0 || !zoomed) return;
            e.preventDefault();
            drag.current = { sx: e.clientX, sy: e.clientY, x: view.x, y: view.y };
          }}
          onMouseMove={(e) => {
            const d = drag.current;
            if (!d) return;
            setView((v) => settle({ scale: v.scale, x: d.x + e.clientX - d.sx, y: d.y + e.clientY - d.sy }));
          }}
          onMouseUp={() => (drag.current = null)}
          onMouseLeave={() => (drag.current = null)}
          onDoubleClick={(e) => {
            if (!fit) return;
            if (zoomed) setView(FIT);
            else {
              const { px, py } = pointer(e.clientX, e.clientY);
              zoomTo(2, px, py);
            }
          }}
        >
          <img
            key={url}
            src={url}
            alt={alt}
            draggable={false}
            className="vv-image"
            style={{ ...boxStyle, visibility: hidden ? 'hidden' : undefined }}
            onLoad={onLoad}
            onError={onError}
          />
          {overlay && size && box && (
            <div className="vv-image-overlay" style={{ width: box.w, height: box.h, transform }}>
              {overlay({ size, zoom: (fit ?? 1) * view.scale, visible })}
            </div>
          )}
          {showLoading && result.state !== 'ready' && <ImageLoadOverlay failed={result.state === 'error'} dark />}
        </div>
        {onNext && (
          <button type="button" className="vv-nav vv-nav--next" aria-label={t('viewer.next')} onClick={onNext}>
            <ChevronRight size={22} aria-hidden />
          </button>
        )}
      </div>
      <footer className="vv-footer">
        <div className="vv-zoombar">
          <button type="button" className="vv-icon" aria-label={t('viewer.zoomOut')} disabled={!zoomed} onClick={() => zoomTo(view.scale / STEP)}>
            <Minus size={16} aria-hidden />
          </button>
          <span className="vv-percent">{fit ? `${Math.round(fit * view.scale * 100)}%` : t('viewer.fit')}</span>
          <button
            type="button"
            className="vv-icon"
            aria-label={t('viewer.zoomIn')}
            disabled={!size || view.scale >= largest}
            onClick={() => zoomTo(view.scale * STEP)}
          >
            <Plus size={16} aria-hidden />
          </button>
          <span className="vv-divider" aria-hidden />
          <button type="button" className="vv-fit" disabled={!zoomed} onClick={() => setView(FIT)}>
            {t('viewer.fit')}
          </button>
        </div>
        <p className="vv-hint">
          {t('viewer.hint')}
          {(onPrev || onNext) && t('viewer.hintNav')}
          {t('viewer.hintClose')}
        </p>
      </footer>
    </div>
  );
}
