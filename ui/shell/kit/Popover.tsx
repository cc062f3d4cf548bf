// A floating panel tied to an anchor element. Pop-overs can open from other
// pop-overs; each gets a number from a counter that only grows, written on
// the panel, so a press or an Escape can tell which one is the newest.
// The panel is drawn at the end of the page, but Tab treats it as if it sat
// right after its anchor: Tab from the anchor enters it, Tab past its end
// goes on to what follows the anchor, Shift+Tab from its start goes back.
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { cx } from './cx';
import { tabbables } from './focus';
import { popoverPlacement } from './placement';
import './kit.css';

let counter = 0;

function newerPopoverExists(id: number): boolean {
  for (const el of document.querySelectorAll('[data-popover]')) {
    if (Number(el.getAttribute('data-popover')) > id) return true;
  }
  return false;
}

/** The Tab stop that follows `anchor`, pop-over panels left out. */
function stopAfter(anchor: HTMLElement): HTMLElement | null {
  // Inside a dialog the order ends with the dialog; the page behind is out of reach.
  const scope = anchor.closest<HTMLElement>('[role="dialog"]') ?? document;
  const stops = tabbables(scope).filter((el) => el === anchor || !el.closest('[data-popover]'));
  const at = stops.indexOf(anchor);
  return at >= 0 ? (stops[at + 1] ?? null) : null;
}

export interface PopoverProps {
  anchor: RefObject<HTMLElement | null>;
  onClose: () => void;
  className?: string;
  style?: CSSProperties;
  children?: ReactNode;
}

export function Popover({ anchor, onClose, className = 'vk-popover--padded', style, children }: PopoverProps) {
  const [id] = useState(() => ++counter);
  const panel = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ top: number; left: number } | null>(null);
  const close = useRef(onClose);
  close.current = onClose;

  // The panel is invisible until placed, and an invisible field cannot take
  // the focus: the field marked data-autofocus gets it once the panel shows.
  const shown = position !== null;
  useLayoutEffect(() => {
    if (shown) panel.current?.querySelector<HTMLElement>('[data-autofocus]')?.focus();
  }, [shown]);

  useLayoutEffect(() => {
    const place = () => {
      const a = anchor.current;
      const p = panel.current;
      if (!a || !p) return;
      setPosition(popoverPlacement(a.getBoundingClientRect(), p.getBoundingClientRect(), window.innerWidth, window.innerHeight));
    };
    place();

    const onPress = (e: MouseEvent) => {
      const target = e.target as Node;
      if (panel.current?.contains(target) || anchor.current?.contains(target)) return;
      const other = target instanceof Element ? target.closest('[data-popover]') : null;
      if (other && Number(other.getAttribute('data-popover')) > id) return;
      close.current();
    };
    // Caught before any other handler, and stopped there, so one Escape
    // closes only the newest pop-over and never the dialog underneath.
    // A control marked data-own-escape inside the panel (an inline edit row)
    // handles Escape itself.
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || newerPopoverExists(id)) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target?.closest('[data-own-escape]') && panel.current?.contains(target)) return;
      e.stopPropagation();
      close.current();
    };
    const onResize = () => close.current();
    const onAnchorKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || e.shiftKey || !panel.current) return;
      const first = tabbables(panel.current)[0];
      if (!first) return;
      e.preventDefault();
      first.focus();
    };
    // Shift+Tab from what follows the anchor comes back into the panel's end.
    const onPageKey = (e: KeyboardEvent) => {
      const a = anchor.current;
      if (e.key !== 'Tab' || !e.shiftKey || !a || !panel.current || document.activeElement !== stopAfter(a)) return;
      const last = tabbables(panel.current).at(-1);
      if (!last) return;
      e.preventDefault();
      last.focus();
    };
    const anchorEl = anchor.current;

    document.addEventListener('mousedown', onPress);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onResize);
    // Scroll does not bubble; capturing catches every scrolling element.
    window.addEventListener('scroll', place, true);
    anchorEl?.addEventListener('keydown', onAnchorKey);
    document.addEventListener('keydown', onPageKey);
    const panelEl = panel.current;
    return () => {
      // Closing with the focus inside would drop it on the page's body.
      if (panelEl?.contains(document.activeElement)) anchorEl?.focus();
      anchorEl?.removeEventListener('keydown', onAnchorKey);
      document.removeEventListener('keydown', onPageKey);
      document.removeEventListener('mousedown', onPress);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', onResize);
      window.removeEventListener('scroll', place, true);
    };
  }, [anchor, id]);

  return createPortal(
    <div
      ref={panel}
      data-popover={id}
      className={cx('vk-popover', className)}
      style={{
        ...style,
        top: position?.top ?? 0,
        left: position?.left ?? 0,
        visibility: position ? undefined : 'hidden',
      }}
      onKeyDown={(e) => {
        const a = anchor.current;
        if (e.key !== 'Tab' || e.defaultPrevented || !a || !panel.current) return;
        const stops = tabbables(panel.current);
        const at = document.activeElement;
        if (e.shiftKey && at === stops[0]) {
          e.preventDefault();
          a.focus();
        } else if (!e.shiftKey && at === stops[stops.length - 1]) {
          const next = stopAfter(a);
          if (next) {
            e.preventDefault();
            next.focus();
          }
        }
      }}
      onMouseDown={(e) => {
        // Keep focus and selection where they are, except in form controls.
        if (!(e.target as Element).closest('input, textarea, select')) e.preventDefault();
      }}
    >
      {children}
    </div>,
    document.body,
  );
}
