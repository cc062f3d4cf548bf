// The active pair that every signed-in page works on, with the recently used
// and the custom pairs, kept in the settings store.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { ALL_PAIRS } from './catalogue';
import {
  initialPairs,
  nextRecent,
  readPairSettings,
  startingPairs,
  storeActive,
  storeCustom,
  withCustom,
  type StoredPairs,
} from './pairState';

export interface PairState {
  active: string;
  recent: string[];
  custom: string[];
  ready: boolean;
  setActive: (code: string) => void;
  addCustom: (typed: string) => string | null;
  defaultSymbol: string;
}

export const PairContext = createContext<PairState | null>(null);

// The trader's default pair opens only the first signed-in page of a run;
// later starts (signing in again, a language switch) keep where they left off.
let defaultPairUsed = false;

export function PairProvider({ children }: { children: ReactNode }) {
  const [pairs, setPairs] = useState<StoredPairs>(initialPairs);
  const [ready, setReady] = useState(false);
  const current = useRef(pairs);
  current.current = pairs;

  useEffect(() => {
    let live = true;
    readPairSettings()
      .then((settings) => {
        if (!live) return;
        const start = startingPairs(settings, !defaultPairUsed);
        defaultPairUsed = true;
        current.current = start;
        setPairs(start);
      })
      .catch((e: unknown) => console.error('Failed to load pair settings', e))
      .finally(() => {
        if (live) setReady(true);
      });
    return () => {
      live = false;
    };
  }, []);

  const setActive = useCallback((code: string) => {
    const recent = nextRecent(current.current.recent, code);
    const next = { ...current.current, active: code, recent };
    current.current = next;
    setPairs(next);
    void storeActive(code, recent);
  }, []);

  const addCustom = useCallback((typed: string) => {
    const added = withCustom(current.current.custom, typed);
    if (!added) return null;
    if (added.changed) {
      const next = { ...current.current, custom: added.custom };
      current.current = next;
      setPairs(next);
      void storeCustom(added.custom);
    }
    return added.code;
  }, []);

  const value = useMemo<PairState>(
    () => ({
      ...pairs,
      ready,
      setActive,
      addCustom,
      defaultSymbol: pairs.active === ALL_PAIRS ? (pairs.recent[0] ?? 'XAUUSD') : pairs.active,
    }),
    [pairs, ready, setActive, addCustom],
  );

  return <PairContext.Provider value={value}>{children}</PairContext.Provider>;
}

export function usePair(): PairState {
  const value = useContext(PairContext);
  if (!value) throw new Error('usePair must be used inside <PairProvider>');
  return value;
}
