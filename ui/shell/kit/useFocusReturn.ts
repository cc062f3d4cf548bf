// A button disabled while its work runs drops the keyboard focus to the page
// body. This puts it back on the button inside `ref` once the button is drawn
// enabled again (the render that ends the work may replace the element).
import { useCallback, useEffect, useRef, useState } from 'react';

export function useFocusReturn<T extends HTMLElement = HTMLSpanElement>() {
  const ref = useRef<T>(null);
  const [asked, setAsked] = useState(0);
  useEffect(() => {
    if (asked === 0) return;
    const at = document.activeElement;
    if (at === null || at === document.body) ref.current?.querySelector<HTMLElement>('button:not([disabled])')?.focus();
  }, [asked]);
  const returnFocus = useCallback(() => setAsked((n) => n + 1), []);
  return { ref, returnFocus };
}
