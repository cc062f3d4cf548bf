import { useEffect, useState } from 'react';

export function wait(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Whole seconds from `start` to `now`, never below 0. */
export function elapsedSeconds(start: number, now: number): number {
  return Math.max(0, Math.floor((now - start) / 1000));
}

/** Whole seconds since `start` (epoch milliseconds), refreshed every second; 0 and no timer without a start. */
export function useElapsed(start: number | null | undefined): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (start == null) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [start]);
  return start == null ? 0 : elapsedSeconds(start, now);
}
