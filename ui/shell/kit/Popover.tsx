// A floating panel tied to an anchor element. Pop-overs can open from other
// pop-overs; each gets a number from a counter that only grows, written on
// the panel, so a press or an Escape can tell which one is the newest.
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { cx } from './cx';
import { popoverPlacement } from './placement';
import './kit.css';

let counter = 0;

function newerPopoverExists(id: number): boolean {
  for (const el of document.querySelectorAll('[data-popover]')) {
    if (Number(el.getAttribute('data-popover')) > id) return true;
  }
  return false;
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

    document.addEventListener('mousedown', onPress);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onResize);
    // Scroll does not bubble; capturing catches every scrolling element.
    window.addEventListener('scroll', place, true);
    return () => {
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
