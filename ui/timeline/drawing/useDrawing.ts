// The drawing of the selected screenshot, loaded afresh for each one and
// saved after every change. Saves of one screenshot run one after another so
// the latest change is the one that stays. A drawing that could not be read
// is never saved over: its row may hold calibration, shapes and readings that
// an empty document would wipe out, so it stays read-only until a load works.
import { useCallback, useEffect, useRef, useState } from 'react';
import { emptyDrawing, loadDrawing, saveDrawing, type DrawingDocument } from './document';

export interface DrawingState {
  drawing: DrawingDocument;
  /** True once the stored document has been read. */
  loaded: boolean;
  /** The load's failure, when it failed; the drawing is then read-only. */
  loadError: string | null;
  /** The last failed save, recorded without a message on screen. */
  error: unknown;
  update: (next: DrawingDocument | ((current: DrawingDocument) => DrawingDocument)) => void;
  retry: () => void;
}

export function useDrawing(screenshotId: number | null): DrawingState {
  const [state, setState] = useState<{ id: number | null; drawing: DrawingDocument; loaded: boolean; loadError: string | null }>({
    id: screenshotId,
    drawing: emptyDrawing,
    loaded: false,
    loadError: null,
  });
  const [error, setError] = useState<unknown>(null);
  const [attempt, setAttempt] = useState(0);
  const current = useRef(state);
  current.current = state;
  const chain = useRef<Promise<void>>(Promise.resolve());

  useEffect(() => {
    let live = true;
    setState({ id: screenshotId, drawing: emptyDrawing, loaded: false, loadError: null });
    if (screenshotId === null) return;
    loadDrawing(screenshotId).then(
      (drawing) => live && setState({ id: screenshotId, drawing, loaded: true, loadError: null }),
      (e: unknown) => live && setState({ id: screenshotId, drawing: emptyDrawing, loaded: false, loadError: String(e instanceof Error ? e.message : e) }),
    );
    return () => {
      live = false;
    };
  }, [screenshotId, attempt]);

  const update = useCallback((next: DrawingDocument | ((d: DrawingDocument) => DrawingDocument)) => {
    const now = current.current;
    if (now.id === null || !now.loaded) return;
    const id = now.id;
    const doc = typeof next === 'function' ? next(now.drawing) : next;
    const after = { ...now, drawing: doc };
    current.current = after;
    setState(after);
    chain.current = chain.current.then(() => saveDrawing(id, doc)).then(
      () => setError(null),
      (e: unknown) => setError(e),
    );
  }, []);

  const fresh = state.id === screenshotId;
  return {
    drawing: fresh ? state.drawing : emptyDrawing,
    loaded: fresh && state.loaded,
    loadError: fresh ? state.loadError : null,
    error,
    update,
    retry: useCallback(() => setAttempt((n) => n + 1), []),
  };
}
