// Keyboard focus helpers for dialogs and pop-overs, which must take the focus
// in, keep Tab inside (dialogs) or next to their anchor (pop-overs drawn at
// the end of the page), and hand it back.

const CANDIDATES =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]';

function reachable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || el.getClientRects().length === 0) return false;
  if (getComputedStyle(el).visibility === 'hidden') return false;
  // Tab reaches only the checked radio of a group that has one.
  if (el instanceof HTMLInputElement && el.type === 'radio' && !el.checked && el.name) {
    const group = el.form ?? el.ownerDocument;
    const checked = group.querySelector(`input[type="radio"][name="${CSS.escape(el.name)}"]:checked`);
    if (checked) return false;
  }
  return true;
}

/** The elements Tab stops at inside `root`, in document order. */
export function tabbables(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(CANDIDATES)].filter(reachable);
}

/**
 * Keeps Tab and Shift+Tab inside `container`: past the last stop it wraps to
 * the first and back. Returns true when it moved the focus itself.
 */
export function wrapTab(e: KeyboardEvent | React.KeyboardEvent, container: HTMLElement): boolean {
  if (e.key !== 'Tab') return false;
  const stops = tabbables(container);
  if (stops.length === 0) {
    e.preventDefault();
    return true;
  }
  const first = stops[0];
  const last = stops[stops.length - 1];
  const at = document.activeElement;
  if (e.shiftKey && (at === first || at === container || !container.contains(at))) {
    e.preventDefault();
    last.focus();
    return true;
  }
  if (!e.shiftKey && (at === last || !container.contains(at))) {
    e.preventDefault();
    first.focus();
    return true;
  }
  return false;
}
