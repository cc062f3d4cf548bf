import { useCallback, useEffect, useState } from 'react';

/** How long a copy button shows its "copied" state. */
export const COPIED_MS = 2000;

/**
 * The "copied" state of a copy button: `markCopied` turns it on, and it
 * turns itself off again after two seconds.
 */
export function useCopiedFlag(): [boolean, () => void] {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return [copied, useCallback(() => setCopied(true), [])];
}
