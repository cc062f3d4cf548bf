// Draw with AI: the automatic levels, the program's own trend lines and chart
// pattern, then the AI at the trader's depth: at Full it looks at the
// screenshots and judges the measured zones and swings, at Basic it explains
// the levels in a few sentences. Nothing reaches the drawing until the AI has
// answered, so a failure leaves the drawing as it was.
import { useCallback, useEffect, useRef, useState } from 'react';
import { explainLevels } from '../../ta/explainLevels';
import { isAiReady, type AiConfig } from '../../shell/ai/config';
import { effectiveAiDepth, loadAiDepth, type AiDepth } from '../../shell/ai/settings';
import type { PatternHit } from '../../ta/technical';
import { deepReadChart } from '../aiReading';
import type { Screenshot } from '../../screenshots/api';
import type { ImageSize } from '../autoLevels';
import { errorText } from '../../shell/errorText';
import { drawWithoutAi, type OwnDrawing } from '../ownDrawing';
import type { DrawingDocument } from './document';
import { withManualShapes, type CalibrationFlow } from './useCalibrationFlow';
import type { DrawingState } from './useDrawing';

export interface AiDraw {
  ready: boolean;
  /** The depth the next run uses. */
  depth: 'basic' | 'full';
  /** Epoch milliseconds of the running draw's start. */
  since: number | null;
  run: () => void;
}

export interface AiDrawInput {
  shot: Screenshot | null;
  state: DrawingState;
  size: ImageSize | null;
  flow: CalibrationFlow;
  ai: AiConfig | null;
  /** The journal candles' pattern: undefined when no candles stand behind the picture. */
  candlePattern: PatternHit | null | undefined;
  /** Confluence sentences of the journal candles (none when they do not match the picture). */
  readings: readonly string[];
}

export function useAiDraw({ shot, state, size, flow, ai, candlePattern, readings }: AiDrawInput): AiDraw {
  const [chosen, setChosen] = useState<AiDepth>('auto');
  const [since, setSince] = useState<number | null>(null);
  const shotId = shot?.id ?? null;
  const live = useRef(shotId);
  live.current = shotId;

  useEffect(() => {
    let on = true;
    loadAiDepth().then(
      (d) => on && setChosen(d),
      () => undefined,
    );
    return () => {
      on = false;
    };
  }, []);

  const run = useCallback(async () => {
    if (!shot || !size || !isAiReady(ai)) return;
    const id = shot.id;
    setSince(Date.now());
    flow.report(null);
    try {
      const levels = await flow.levels();
      if (!levels || live.current !== id) return;
      const fromCandles = levels.summary.from === 'candles';
      let drawing: DrawingDocument = levels.drawing;
      let own: OwnDrawing | null = null;
      if (drawing.calibration) {
        own = await drawWithoutAi(shot, drawing.calibration, size, fromCandles ? candlePattern : undefined);
        drawing = { ...drawing, shapes: [...drawing.shapes, ...own.shapes], pattern: own.read };
      }
      const facts = own?.facts ?? [];
      const sentences = fromCandles ? readings : [];
      // The depth is read again: the settings page may have changed it.
      const depth = effectiveAiDepth(ai, await loadAiDepth().catch(() => chosen));
      let next: DrawingDocument;
      if (depth === 'full') {
        next = (await deepReadChart(ai, shot, drawing, levels.summary, size, own?.pattern?.name, facts, sentences)).drawing;
      } else {
        next = { ...drawing, note: await explainLevels(ai, shot, levels.summary, facts, sentences) };
      }
      if (live.current !== id) return;
      state.update((d) => withManualShapes(next, d));
    } catch (e) {
      if (live.current === id) flow.report({ text: errorText(e), error: true });
    } finally {
      if (live.current === id) setSince(null);
    }
  }, [shot, size, ai, flow, candlePattern, readings, chosen, state.update]);

  // Leaving the screenshot ends the busy state; a late answer is dropped above.
  useEffect(() => setSince(null), [shotId]);

  return { ready: isAiReady(ai), depth: effectiveAiDepth(ai, chosen), since, run: () => void run() };
}
