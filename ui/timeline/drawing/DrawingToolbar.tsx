// The toolbar above the image in drawing mode: tools and tones, Draw with AI,
// Auto levels, Clear and Done, then the calibration line with its status, its
// button and the price form of the manual calibration.
import { ArrowUpRight, Crosshair, Eraser, LoaderCircle, MousePointer2, Minus, RectangleHorizontal, Sparkles, WandSparkles } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Button, TextInput } from '../../shell/kit';
import { formatPairPrice } from '../../shell/pairs';
import { parseDecimal } from '../../shell/parseDecimal';
import { useElapsed } from '../../shell/timing';
import { priceAtY } from '../calibration';
import type { Tone } from './document';
import type { AiDraw } from './useAiDraw';
import type { DrawTool } from './DrawingSurface';
import { toneColour } from './DrawingSurface';
import type { CalibrationFlow } from './useCalibrationFlow';
import type { DrawingState } from './useDrawing';

const tools = [
  ['select', MousePointer2],
  ['zone', RectangleHorizontal],
  ['line', Minus],
  ['arrow', ArrowUpRight],
] as const;
const tones: readonly Tone[] = ['support', 'resistance', 'neutral'];

export function DrawingToolbar({
  flow,
  state,
  symbol,
  imageHeight,
  tool,
  onTool,
  tone,
  onTone,
  onDone,
  ai,
}: {
  flow: CalibrationFlow;
  state: DrawingState;
  symbol: string;
  imageHeight: number;
  tool: DrawTool;
  onTool: (tool: Exclude<DrawTool, 'calibrate'>) => void;
  tone: Tone;
  onTone: (tone: Tone) => void;
  onDone: () => void;
  ai: AiDraw;
}) {
  const { t } = useT();
  const aiSeconds = useElapsed(ai.since);
  const busy = flow.autoBusy || ai.since !== null;
  const c = state.drawing.calibration;
  const editable = state.loaded;
  const calibrating = flow.tool === 'calibrate';

  let idle: string;
  if (calibrating) idle = t('draw.calStep', { n: flow.first ? 2 : 1 });
  else if (c) {
    const label = c.source === 'ai' ? 'draw.calibratedAi' : c.source === 'ocr' ? 'draw.calibratedOcr' : 'draw.calibrated';
    idle = `${t(label)} · ${formatPairPrice(symbol, priceAtY(c, imageHeight))} – ${formatPairPrice(symbol, priceAtY(c, 0))}`;
  } else idle = t('draw.hint');
  const status = flow.status ?? { text: idle, error: false };

  return (
    <div className="vt-toolbar" role="toolbar" aria-label={t('draw.button')}>
      <div className="vt-toolbar__row">
        <div className="vt-toolbar__group" role="group" aria-label={t('draw.tools')}>
          {tools.map(([id, Icon]) => (
            <ToolButton key={id} on={tool === id} disabled={!editable} onClick={() => onTool(id)}>
              <Icon size={14} aria-hidden />
              {t(`draw.tool.${id}`)}
            </ToolButton>
          ))}
        </div>
        <div className="vt-toolbar__group" role="group" aria-label={t('draw.tones')}>
          {tones.map((id) => (
            <ToolButton key={id} on={tone === id} disabled={!editable} onClick={() => onTone(id)}>
              <span className="vt-dot" style={{ background: toneColour[id] }} aria-hidden />
              {t(`draw.tone.${id}`)}
            </ToolButton>
          ))}
        </div>
        <Button
          size="sm"
          icon={WandSparkles}
          onClick={ai.run}
          loading={ai.since !== null}
          disabled={!editable || calibrating || flow.ocrBusy || busy || !ai.ready}
          title={ai.ready ? `${t(`provider.depth.${ai.depth}`)} · ${t(ai.depth === 'full' ? 'draw.fullTip' : 'draw.basicTip')}` : t('draw.noAi')}
        >
          {ai.since !== null ? t('draw.aiBusy', { s: aiSeconds }) : t('draw.ai')}
        </Button>
        <Button size="sm" icon={Sparkles} onClick={flow.autoLevels} loading={flow.autoBusy} disabled={!editable || calibrating || flow.ocrBusy || busy}>
          {flow.autoBusy ? t('draw.autoBusy') : t('draw.auto')}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          icon={Eraser}
          disabled={!editable || (state.drawing.shapes.length === 0 && !state.drawing.trend && !state.drawing.note)}
          onClick={() => state.update((d) => ({ ...d, shapes: [], trend: null, note: null }))}
        >
          {t('draw.clear')}
        </Button>
        <span className="vt-toolbar__spacer" />
        <Button size="sm" variant="primary" onClick={onDone}>
          {t('draw.done')}
        </Button>
      </div>
      {state.loadError !== null ? (
        <div className="vt-toolbar__row" role="alert">
          <span className="vt-toolbar__status vt-toolbar__status--error">{t('draw.readOnly')}</span>
          <Button size="xs" onClick={state.retry}>
            {t('draw.retry')}
          </Button>
        </div>
      ) : (
        <div className="vt-toolbar__row">
          <Crosshair size={16} aria-hidden className={c ? 'vt-toolbar__cross' : 'vt-toolbar__cross vt-toolbar__cross--off'} />
          {calibrating && flow.pending !== null ? (
            <PriceForm n={flow.first ? 2 : 1} onSet={flow.setPrice} />
          ) : (
            <span role="status" className={status.error ? 'vt-toolbar__status vt-toolbar__status--error' : 'vt-toolbar__status'}>
              {flow.ocrBusy && <LoaderCircle size={14} className="animate-spin" aria-hidden />}
              <span>{status.text}</span>
            </span>
          )}
          <span className="vt-toolbar__spacer" />
          <Button
            size="sm"
            variant={c ? 'secondary' : 'bearSoft'}
            title={t('draw.calibrateTip')}
            disabled={!editable || flow.ocrBusy}
            onClick={flow.calibrate}
          >
            {flow.ocrBusy ? t('draw.ocrBusy') : c ? t('draw.recalibrate') : t('draw.calibrate')}
          </Button>
        </div>
      )}
    </div>
  );
}

function ToolButton({ on, disabled, onClick, children }: { on: boolean; disabled: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className={on ? 'vt-tool vt-tool--on' : 'vt-tool'} aria-pressed={on} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

function PriceForm({ n, onSet }: { n: number; onSet: (price: number) => void }) {
  const { t } = useT();
  const [text, setText] = useState('');
  const value = parseDecimal(text);
  return (
    <form
      className="vt-toolbar__form"
      onSubmit={(e) => {
        e.preventDefault();
        if (value !== null) onSet(value);
      }}
    >
      <label>
        <span>{t('draw.calPrice', { n })}</span>
        <TextInput autoFocus inputMode="decimal" value={text} onChange={(e) => setText(e.target.value)} />
      </label>
      <Button size="sm" type="submit" variant="primary" disabled={value === null}>
        {t('draw.calSave')}
      </Button>
    </form>
  );
}
