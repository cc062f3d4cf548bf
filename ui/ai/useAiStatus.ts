// The live connection status of the chosen provider: one visible check when
// the choice settles, then a quiet one every minute and on each return to the
// window. Every check carries the choice it was made for; an answer that comes
// back after the choice changed is dropped, so a slow old server cannot paint
// its verdict over the new one.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { AiConfig } from '../shell/ai/config';
import { aiErrorText, checkAiServer, needsKey } from '../shell/ai/settings';

export const AI_RECHECK_EVERY_MS = 60_000;

export type AiStatusName = 'off' | 'checking' | 'connected' | 'error';

export interface AiStatus {
  status: AiStatusName;
  message?: string;
  checkedAt?: number;
}

export function useAiStatus(
  config: AiConfig | null,
  keyStored: boolean,
): { status: AiStatus; setStatus: (s: AiStatus) => void; recheck: () => void } {
  const [status, setStatus] = useState<AiStatus>({ status: 'off' });
  // The tag of the current choice; bumped whenever it changes or the hook ends.
  const generation = useRef(0);
  const running = useRef<number | null>(null);
  const kind = config?.kind ?? null;
  const model = config?.model ?? '';
  const baseUrl = config?.baseUrl ?? '';
  const checkRef = useRef<(silent: boolean) => void>(() => {});

  useEffect(() => {
    const mine = ++generation.current;
    const current: AiConfig | null = kind === null ? null : { kind, model, baseUrl };
    const check = (silent: boolean) => {
      if (generation.current !== mine) return;
      if (current === null || current.kind === 'none' || current.model.trim() === '' || (needsKey(current.kind) && !keyStored)) {
        setStatus({ status: 'off' });
        return;
      }
      if (running.current === mine) return;
      running.current = mine;
      if (!silent) setStatus({ status: 'checking' });
      checkAiServer(current).then(
        () => {
          if (generation.current === mine) setStatus({ status: 'connected', checkedAt: Date.now() });
        },
        (e: unknown) => {
          if (generation.current === mine) setStatus({ status: 'error', message: aiErrorText(e), checkedAt: Date.now() });
        },
      ).finally(() => {
        if (running.current === mine) running.current = null;
      });
    };
    checkRef.current = check;
    check(false);
    const timer = setInterval(() => check(true), AI_RECHECK_EVERY_MS);
    const onFocus = () => check(true);
    window.addEventListener('focus', onFocus);
    return () => {
      generation.current++;
      clearInterval(timer);
      window.removeEventListener('focus', onFocus);
    };
  }, [kind, model, baseUrl, keyStored]);

  const recheck = useCallback(() => checkRef.current(false), []);
  return { status, setStatus, recheck };
}
