// The dialog frame most dialogs of the interface use. A press that starts
// inside the dialog never closes it, even when the button is released on the
// layer around it (selecting text in a field and dragging out is common).
// The frame is drawn over the page (at the end of the document, not where
// its opener sits), takes the focus in, keeps Tab inside and gives the focus
// back to its opener when it closes.
import { X, type LucideIcon } from 'lucide-react';
import { useEffect, useId, useRef, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useT } from '../../i18n/I18nProvider';
import { useDialogFocus } from '../kit/useDialogFocus';
import './support.css';

export interface ModalProps {
  title: ReactNode;
  subtitle?: ReactNode;
  icon?: LucideIcon;
  /** The icon's colour: the loss colour for a dialog that deletes something. */
  iconTone?: 'default' | 'loss';
  onClose: () => void;
  footer?: ReactNode;
  /** In pixels; 620 unless given. */
  width?: number;
  children?: ReactNode;
}

export function Modal({ title, subtitle, icon: Icon, iconTone = 'default', onClose, footer, width = 620, children }: ModalProps) {
  const { t } = useT();
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const isNewest = useDialogFocus(dialogRef);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !e.defaultPrevented && isNewest()) closeRef.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isNewest]);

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
            <span className={iconTone === 'loss' ? 'icon-box-lg bg-bear-subtle text-bear' : 'icon-box-lg bg-elevated text-primary'}>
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
