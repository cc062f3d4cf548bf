// The drawing toolbar's work on the price axis and the automatic levels:
// reading the axis by OCR (once by itself when drawing starts on an
// uncalibrated screenshot), the two-click manual calibration, and the Auto
// levels run, each with its status line.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n/I18nProvider';
import type { Screenshot } from '../../screenshots/api';
import { runAutoLevels, type ImageSize, type LevelsResult } from '../autoLevels';
import { manualCalibration, type PriceCalibration } from '../calibration';
import { errorText } from '../../shell/errorText';
import { readPriceAxis } from '../ocr/engine';
import type { DrawingDocument } from './document';
import type { DrawingState } from './useDrawing';

export type Tool = 'select' | 'calibrate';

export interface Status {
  text: string;
  error: boolean;
}

export interface CalibrationFlow {
  tool: Tool;
  /** The rows chosen so far and the one waiting for its price. */
  first: { y: number; price: number } | null;
  pending: number | null;
  status: Status | null;
  ocrBusy: boolean;
  autoBusy: boolean;
  onPoint: (y: number) => void;
  setPrice: (price: number) => void;
  calibrate: () => void;
  autoLevels: () => void;
  levels: () => Promise<LevelsSuccess | null>;
  /** Puts a message on the status line. */
  report: (status: Status | null) => void;
  done: () => void;
}

export type LevelsSuccess = Extract<LevelsResult, { ok: true }>;

/**
 * A computed drawing over the current one: the trader's marks are taken as
 * they are now (made or moved while the work ran), everything else from the
 * result.
 */
export function withManualShapes(result: DrawingDocument, current: DrawingDocument): DrawingDocument {
  return {
    ...result,
    shapes: [...current.shapes.filter((s) => s.source === 'manual'), ...result.shapes.filter((s) => s.source !== 'manual')],
  };
}

export function useCalibrationFlow(shot: Screenshot | null, state: DrawingState, size: ImageSize | null, active: boolean): CalibrationFlow {
  const { t, tn } = useT();
  const [tool, setTool] = useState<Tool>('select');
  const [first, setFirst] = useState<{ y: number; price: number } | null>(null);
  const [pending, setPending] = useState<number | null>(null);
  const [status, setStatus] = useState<Status | null>(null);
  const [ocrBusy, setOcrBusy] = useState(false);
  const [autoBusy, setAutoBusy] = useState(false);
  const autoRead = useRef<number | null>(null);
  const shotId = shot?.id ?? null;
  const live = useRef(shotId);
  live.current = shotId;

  const startManual = useCallback((message: Status | null) => {
    setTool('calibrate');
    setFirst(null);
    setPending(null);
    setStatus(message);
  }, []);

  const clearPoints = () => {
    setFirst(null);
    setPending(null);
  };

  // A new screenshot or leaving drawing mode drops half-done work.
  useEffect(() => {
    setTool('select');
    clearPoints();
    setStatus(null);
  }, [shotId, active]);

  /** The OCR calibration, stored; null when the axis gave no line. */
  const ocr = useCallback(async (): Promise<PriceCalibration | null> => {
    if (!shot) return null;
    const id = shot.id;
    setOcrBusy(true);
    setStatus({ text: t('draw.ocrReading'), error: false });
    try {
      const reading = await readPriceAxis(shot.url);
      if (live.current !== id) return null;
      if (!reading) {
        setStatus({ text: t('draw.ocrFailed'), error: false });
        return null;
      }
      state.update((d) => ({ ...d, calibration: reading.calibration }));
      setStatus({ text: tn('draw.ocrDone', reading.labels), error: false });
      return reading.calibration;
    } catch (e) {
      if (live.current === id) setStatus({ text: errorText(e), error: true });
      throw e;
    } finally {
      if (live.current === id) setOcrBusy(false);
    }
  }, [shot, state.update, t, tn]);

  // Drawing opened on a loaded, uncalibrated drawing: read the axis once.
  useEffect(() => {
    if (!active || !shot || !state.loaded || state.drawing.calibration || autoRead.current === shot.id) return;
    autoRead.current = shot.id;
    ocr().catch(() => undefined);
  }, [active, shot, state.loaded, state.drawing.calibration, ocr]);
  useEffect(() => {
    if (!active) autoRead.current = null;
  }, [active]);

  const calibrate = useCallback(() => {
    if (state.drawing.calibration) {
      startManual(null);
      return;
    }
    ocr().then(
      (c) => {
        if (!c) startManual({ text: t('draw.ocrFailedManual'), error: false });
      },
      () => undefined,
    );
  }, [state.drawing.calibration, ocr, startManual, t]);

  const onPoint = useCallback((y: number) => setPending(y), []);

  const setPrice = useCallback(
    (price: number) => {
      if (pending === null || !(price > 0) || !size) return;
      if (!first) {
        setFirst({ y: pending, price });
        setPending(null);
        return;
      }
      const c = manualCalibration(first, { y: pending, price }, size.height, state.drawing.calibration);
      clearPoints();
      if (!c) {
        setStatus({ text: t('draw.calInvalid'), error: true });
        return;
      }
      state.update((d) => ({ ...d, calibration: c }));
      setTool('select');
      setStatus({ text: t('draw.calDone'), error: false });
    },
    [pending, first, size, state.drawing.calibration, state.update, t],
  );

  /**
   * Makes sure of a calibration (by OCR, else the manual procedure) and runs
   * the automatic levels. A failure is reported on the status line and gives
   * null, as does a change of screenshot meanwhile.
   */
  const levels = useCallback(async (): Promise<LevelsSuccess | null> => {
    if (!shot || !size) return null;
    const id = shot.id;
    let calibration = state.drawing.calibration;
    if (!calibration) calibration = await ocr().catch(() => null);
    if (live.current !== id) return null;
    if (!calibration) {
      startManual({ text: t('draw.needCalibration'), error: false });
      return null;
    }
    const result = await runAutoLevels(shot, { ...state.drawing, calibration }, size);
    if (live.current !== id) return null;
    if (!result.ok) {
      const key = result.reason === 'noImageCandles' || result.reason === 'mismatch' ? 'draw.noImageCandles' : 'draw.needCalibration';
      setStatus({ text: t(key), error: result.reason !== 'noCalibration' });
      return null;
    }
    return result;
  }, [shot, size, state.drawing, ocr, startManual, t]);

  const autoLevels = useCallback(async () => {
    if (!shot || !size) return;
    const id = shot.id;
    setAutoBusy(true);
    try {
      const result = await levels();
      if (!result) return;
      state.update((d) => withManualShapes(result.drawing, d));
      const zones = result.summary.zones.length;
      setStatus({ text: zones === 0 ? t('draw.autoNone') : tn('draw.autoDone', zones), error: false });
    } catch (e) {
      if (live.current === id) setStatus({ text: errorText(e), error: true });
    } finally {
      if (live.current === id) setAutoBusy(false);
    }
  }, [shot, size, state.update, levels, t, tn]);

  const done = useCallback(() => {
    setTool('select');
    clearPoints();
  }, []);

  return {
    tool,
    first,
    pending,
    status,
    ocrBusy,
    autoBusy,
    onPoint,
    setPrice,
    calibrate,
    autoLevels: () => void autoLevels(),
    levels,
    report: setStatus,
    done,
  };
}
