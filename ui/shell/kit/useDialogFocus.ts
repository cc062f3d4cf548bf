// The keyboard focus of a dialog: taken in when it opens, kept inside on Tab
// (by the newest dialog only, one opened from another sits above it), and
// handed back to the element that opened it when it closes.
import { useCallback, useEffect, useState, type RefObject } from 'react';
import { wrapTab } from './focus';

/** Open dialogs, oldest first. */
const openDialogs: HTMLElement[] = [];

/**
 * Manages the focus of the dialog element in `ref` (which needs tabIndex -1
 * to hold the focus itself). Returns a test for whether it is the newest
 * open dialog, for the dialog's own key handling.
 */
export function useDialogFocus(ref: RefObject<HTMLElement | null>): () => boolean {
  // Read while rendering, before a field inside can take the focus on mount.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    openDialogs.push(dialog);
    // A field inside may have taken the focus already; only an outside focus moves.
    if (!dialog.contains(document.activeElement)) dialog.focus();

    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Tab' || e.defaultPrevented || openDialogs[openDialogs.length - 1] !== dialog) return;
      // A pop-over opened from the dialog is drawn outside it and keeps its own order.
      if (e.target instanceof Element && e.target.closest('[data-popover]')) return;
      wrapTab(e, dialog);
    };
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      openDialogs.splice(openDialogs.indexOf(dialog), 1);
      if (opener?.isConnected) opener.focus();
    };
  }, [ref, opener]);

  return useCallback(() => ref.current !== null && openDialogs[openDialogs.length - 1] === ref.current, [ref]);
}
