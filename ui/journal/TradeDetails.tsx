// The trade's details card, in the order a trader fills it in: direction and
// pair, the opening moment, the prices with the planned risk-reward they give,
// the outcome, setup and emotion, the plan, and notes.
import { useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Card, Chip, Segmented, TextArea, TextInput } from '../shell/kit';
import { parseDecimal } from '../shell/parseDecimal';
import { PairSelect } from '../shell/pairs';
import { ChartTimeFields } from '../screenshots/ChartTimeFields';
import type { ChecklistResult } from '../trades/rules';
import { emotions, plannedRR, type Outcome, type Setup } from '../trades/stats';
import { TradeChecklist } from './TradeChecklist';
import { belowMinimum, minRRText, type TradeField, type TradeForm } from './validateTrade';
import { ratioText } from './tradeBits';

const outcomeChoices = ['open', 'WIN', 'LOSS', 'BE'] as const;
type OutcomeChoice = (typeof outcomeChoices)[number];
const outcomeKey: Record<OutcomeChoice, string> = { open: 'outcome.open', WIN: 'outcome.win', LOSS: 'outcome.loss', BE: 'outcome.be' };

export function TradeDetails({
  form,
  set,
  errors,
  attempted,
  reasonMissing,
  minRR,
  setups,
  checklist,
  onNewSetup,
  onTimeValidity,
}: {
  form: TradeForm;
  set: <K extends keyof TradeForm>(key: K, value: TradeForm[K]) => void;
  errors: Partial<Record<TradeField, string>>;
  /** Errors show only once a save was tried. */
  attempted: boolean;
  reasonMissing: boolean;
  minRR: number | null;
  setups: readonly Setup[];
  checklist: ChecklistResult | null;
  onNewSetup: (name: string) => void;
  onTimeValidity: (valid: boolean) => void;
}) {
  const { t } = useT();
  const [newSetup, setNewSetup] = useState<string | null>(null);
  const shown = (field: TradeField) => (attempted ? errors[field] : undefined);
  const commitSetup = (name: string) => {
    setNewSetup(null);
    onNewSetup(name);
  };

  const entry = parseDecimal(form.entry);
  const sl = form.stopLoss.trim() === '' ? null : parseDecimal(form.stopLoss);
  const tp = form.takeProfit.trim() === '' ? null : parseDecimal(form.takeProfit);
  const ratio =
    entry !== null && sl !== null && tp !== null && !errors.stopLoss && !errors.takeProfit
      ? plannedRR({ entry, stopLoss: sl, takeProfit: tp })
      : null;
  const levelEmpty = form.stopLoss.trim() === '' || form.takeProfit.trim() === '';
  const rrHint =
    minRR !== null && ratio !== null && belowMinimum(ratio, minRR)
      ? t('trade.belowMin', { min: minRRText(minRR) })
      : levelEmpty
        ? t('trade.rrNeedsLevels')
        : undefined;

  return (
    <Card title={t('trade.details')} className="vj-details">
      <div className="vj-grid">
        <div className="vk-field">
          <span className="vk-field__label">{t('trade.direction')}</span>
          <Segmented options={['BUY', 'SELL'] as const} value={form.direction} fill label={t('trade.direction')} onChange={(d) => set('direction', d)} />
        </div>
        <label className="vk-field">
          <span className="vk-field__label">{t('pairs.pair')}</span>
          <PairSelect value={form.symbol} onChange={(v) => set('symbol', v)} />
        </label>
      </div>
      <ChartTimeFields value={form.openedAt} live onCommit={(v) => set('openedAt', v)} onValidityChange={onTimeValidity} />
      <div className="vj-grid">
        <NumberField label={t('trade.entry')} value={form.entry} onChange={(v) => set('entry', v)} error={shown('entry')} />
        <NumberField label={t('trade.lot')} value={form.lot} onChange={(v) => set('lot', v)} error={shown('lot')} hint={t('common.optional')} />
        <NumberField
          label={t('trade.stopLoss')}
          value={form.stopLoss}
          onChange={(v) => set('stopLoss', v)}
          error={shown('stopLoss')}
          hint={form.stopLoss.trim() === '' ? t('trade.noStopLoss') : undefined}
        />
        <NumberField
          label={t('trade.takeProfit')}
          value={form.takeProfit}
          onChange={(v) => set('takeProfit', v)}
          error={shown('takeProfit')}
          hint={form.takeProfit.trim() === '' ? t('common.optional') : undefined}
        />
      </div>
      <div className="vk-field">
        <span className="vk-field__label">{t('trade.plannedRR')}</span>
        <output className="vj-rr">{ratio === null ? '—' : `${ratioText(ratio)} ${t('trade.auto')}`}</output>
        {rrHint !== undefined && <span className="text-caption vj-warn">{rrHint}</span>}
      </div>
      <div className="vk-field">
        <span className="vk-field__label">{t('trade.outcome')}</span>
        <Segmented
          options={outcomeChoices}
          value={form.outcome ?? 'open'}
          fill
          label={t('trade.outcome')}
          format={(o) => t(outcomeKey[o])}
          onChange={(o) => set('outcome', o === 'open' ? null : (o as Outcome))}
        />
      </div>
      <div className="vk-field">
        <span className="vk-field__label">{t('trade.setup')}</span>
        <div className="vk-chips">
          {setups.map((s) => (
            <Chip key={s.id} on={form.setupId === s.id} onClick={() => set('setupId', form.setupId === s.id ? null : s.id)}>
              {s.name}
            </Chip>
          ))}
          {newSetup === null ? (
            <button type="button" className="vk-chip vk-chip--add" onClick={() => setNewSetup('')}>
              {t('trade.newSetup')}
            </button>
          ) : (
            <TextInput
              autoFocus
              className="vj-setup-input"
              placeholder={t('trade.setupName')}
              aria-label={t('trade.setupName')}
              value={newSetup}
              onChange={(e) => setNewSetup(e.target.value)}
              onBlur={() => commitSetup(newSetup)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') commitSetup(newSetup);
                if (e.key === 'Escape') setNewSetup(null);
              }}
            />
          )}
        </div>
      </div>
      <div className="vk-field">
        <span className="vk-field__label">{t('trade.emotion')}</span>
        <div className="vk-chips">
          {emotions.map((e) => (
            <Chip key={e} on={form.emotion === e} tone={e === 'CALM' ? 'good' : 'bad'} onClick={() => set('emotion', form.emotion === e ? null : e)}>
              {t(`emotion.${e}`)}
            </Chip>
          ))}
        </div>
      </div>
      <TradeChecklist
        form={form}
        checklist={checklist}
        reasonInvalid={attempted && reasonMissing}
        onFollowedPlan={(on) => set('followedPlan', on)}
        onReason={(text) => set('overrideReason', text)}
      />
      <label className="vk-field">
        <span className="vk-field__label">{t('trade.notes')}</span>
        <TextArea rows={4} value={form.notes} placeholder={t('trade.notesPlaceholder')} onChange={(e) => set('notes', e.target.value)} />
      </label>
    </Card>
  );
}

function NumberField({
  label,
  value,
  onChange,
  error,
  hint,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  error?: string;
  hint?: string;
}) {
  const { t } = useT();
  return (
    <label className="vk-field">
      <span className="vk-field__label">{label}</span>
      <TextInput inputMode="decimal" value={value} invalid={error !== undefined} onChange={(e) => onChange(e.target.value)} />
      {error !== undefined ? (
        <span className="text-caption vj-bad">{t(error)}</span>
      ) : (
        hint !== undefined && <span className="text-caption text-fg-muted">{hint}</span>
      )}
    </label>
  );
}
