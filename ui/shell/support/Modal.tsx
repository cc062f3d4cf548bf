// The dialog frame most dialogs of the interface use. A press that starts
// inside the dialog never closes it, even when the button is released on the
// layer around it (selecting text in a field and dragging out is common).
// The frame is drawn over the page (at the end of the document, not where
// its opener sits), takes the focus in, keeps Tab inside and gives the focus
// back to its opener when it closes.
import { X, type LucideIcon } from 'lucide-react';
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useT } from '../../i18n/I18nProvider';
import { wrapTab } from '../kit/focus';
import './support.css';

/** Open dialogs, oldest first. */
const openDialogs: HTMLElement[] = [];

export interface ModalProps {
  title: ReactNode;
  subtitle?: ReactNode;
  icon?: LucideIcon;
  onClose: () => void;
  footer?: ReactNode;
  /** In pixels; 620 unless given. */
  width?: number;
  children?: ReactNode;
}

export function Modal({ title, subtitle, icon: Icon, onClose, footer, width = 620, children }: ModalProps) {
  const { t } = useT();
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  // Read while rendering, before a field inside can take the focus on mount.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  useEffect(() => {
    const dialog = dialogRef.current;
    if (!dialog) return;
    openDialogs.push(dialog);
    // A field inside may have taken the focus already; only an outside focus moves.
    if (!dialog.contains(document.activeElement)) dialog.focus();

    const onKey = (e: KeyboardEvent) => {
      // Only the newest dialog answers; one opened from another sits above it.
      if (openDialogs[openDialogs.length - 1] !== dialog || e.defaultPrevented) return;
      if (e.key === 'Escape') closeRef.current();
      // A pop-over opened from the dialog is drawn outside it and keeps its own order.
      else if (e.key === 'Tab' && !(e.target instanceof Element && e.target.closest('[data-popover]'))) wrapTab(e, dialog);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
      if (opener?.isConnected) opener.focus();
    };
  }, [opener]);

  return createPortal(
    <div
      className="vs-modal-layer"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={dialogRef}
        tabIndex={-1}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        className="vs-modal bg-surface"
        style={{ width }}
      >
        <header className="vs-modal__header">
          {Icon && (
            <span className="icon-box-lg bg-elevated text-primary">
              <Icon size={20} strokeWidth={1.75} aria-hidden />
            </span>
          )}
          <div className="vs-modal__heading">
            <h2 id={titleId} className="text-subtitle vs-modal__title">
              {title}
            </h2>
            {subtitle !== undefined && <p className="text-fg-secondary">{subtitle}</p>}
          </div>
          <button type="button" className="vs-modal__close" aria-label={t('common.close')} onClick={onClose}>
            <X size={18} strokeWidth={1.75} aria-hidden />
          </button>
        </header>
        {children}
        {footer !== undefined && <footer className="vs-modal__footer">{footer}</footer>}
      </div>
    </div>,
    document.body,
  );
}
