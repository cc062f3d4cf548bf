// The checklist the trader ticks before logging a trade. It never stores the
// ticks itself: the result travels to the trade page, which records them with
// the trade. A reached limit with logging locked ends the journey here.
import { ListChecks } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { Badge, Button, SkeletonBlock, TextInput } from '../../shell/kit';
import { Modal } from '../../shell/support/Modal';
import {
  loadChecklistDraft,
  loadDailyLimits,
  loadRules,
  loggingLocked,
  lossLimitReached,
  tradeLimitReached,
  type ChecklistResult,
  type DailyLimits,
  type Rule,
} from '../../trades/rules';
import './rules.css';

export interface PreTradeChecklistProps {
  symbol: string;
  onCancel: () => void;
  onContinue: (result: ChecklistResult) => void;
}

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

export function PreTradeChecklist({ symbol, onCancel, onContinue }: PreTradeChecklistProps) {
  const { t, tn } = useT();
  const [rules, setRules] = useState<Rule[] | null>(null);
  const [limits, setLimits] = useState<DailyLimits | null>(null);
  const [checks, setChecks] = useState<Record<number, boolean>>({});
  const [error, setError] = useState<string | null>(null);
  const [reason, setReason] = useState('');
  const [finishing, setFinishing] = useState(false);
  const finishingRef = useRef(false);

  useEffect(() => {
    let live = true;
    Promise.all([loadRules(), loadDailyLimits(), loadChecklistDraft()]).then(
      ([r, d, draft]) => {
        if (!live) return;
        setRules(r);
        setLimits(d);
        setChecks(Object.fromEntries(r.map((rule) => [rule.id, draft[rule.id] === true])));
      },
      (e: unknown) => live && setError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, []);

  const locked = limits !== null && loggingLocked(limits);
  const total = rules?.length ?? 0;
  const ticked = rules?.filter((r) => checks[r.id]).length ?? 0;
  const unmetRequired = rules?.filter((r) => r.required && !checks[r.id]).length ?? 0;
  const percent = total === 0 ? 0 : Math.round((ticked / total) * 100);

  const finish = (followedPlan: boolean, overrideReason: string | null) => {
    if (finishingRef.current || !rules) return;
    finishingRef.current = true;
    setFinishing(true);
    const result: ChecklistResult = {
      checks: Object.fromEntries(rules.map((r) => [r.id, checks[r.id] === true])),
      followedPlan,
      overrideReason,
    };
    setTimeout(() => onContinue(result), 500);
  };

  const status = locked
    ? t(lossLimitReached(limits) ? 'checklist.lockedLoss' : 'checklist.lockedTrade')
    : unmetRequired > 0
      ? tn('checklist.notMet', unmetRequired)
      : t('checklist.allMet');

  return (
    <Modal
      title={t('checklist.title')}
      subtitle={t('checklist.subtitle')}
      icon={ListChecks}
      width={560}
      onClose={() => {
        if (!finishingRef.current) onCancel();
      }}
      footer={
        <>
          <span className={locked ? 'vr-status vr-status--bad' : 'vr-status'} role="status">
            {rules && status}
          </span>
          <span className="vs-spacer" />
          <Button onClick={onCancel} disabled={finishing}>
            {t('common.cancel')}
          </Button>
          <Button
            variant="primary"
            disabled={!rules || locked || unmetRequired > 0}
            loading={finishing && unmetRequired === 0}
            onClick={() => finish(true, null)}
          >
            {t('checklist.continue')}
          </Button>
        </>
      }
    >
      <div className="vr-badges">
        <Badge tone="accent">{symbol}</Badge>
        {limits && (
          <>
            <Badge tone={tradeLimitReached(limits) ? 'bear' : 'neutral'}>
              {t('checklist.tradesToday', { n: limits.trades, max: limits.maxTrades })}
            </Badge>
            <Badge tone={lossLimitReached(limits) ? 'bear' : 'neutral'}>
              {t('checklist.lossesToday', { n: limits.losses, max: limits.maxLosses })}
            </Badge>
          </>
        )}
      </div>
      {error !== null ? (
        <p className="vr-error" role="alert">
          {error}
        </p>
      ) : rules === null ? (
        <div className="vr-rows">
          {[0, 1, 2].map((i) => (
            <SkeletonBlock key={i} style={{ height: 40 }} />
          ))}
        </div>
      ) : rules.length === 0 ? (
        <p className="text-fg-muted">{t('checklist.noRules')}</p>
      ) : (
        <ul className="vr-rows">
          {rules.map((rule) => (
            <li key={rule.id}>
              <label className={locked ? 'vr-check vr-check--locked' : 'vr-check'}>
                <input
                  type="checkbox"
                  checked={checks[rule.id] === true}
                  disabled={locked || finishing}
                  onChange={(e) => setChecks((c) => ({ ...c, [rule.id]: e.target.checked }))}
                />
                <span className="vr-check__text">{rule.text}</span>
                {!rule.required && <span className="text-caption text-fg-muted">{t('common.optional')}</span>}
              </label>
            </li>
          ))}
        </ul>
      )}
      {rules && (
        <div className="vr-progress">
          <span className="text-caption">{t('checklist.rulesMet', { met: ticked, total })}</span>
          <span className="text-caption text-fg-muted">{percent}%</span>
          <div className="vr-bar" aria-hidden>
            <div className="vr-bar__fill" style={{ width: `${percent}%` }} />
          </div>
        </div>
      )}
      {rules && !locked && unmetRequired > 0 && (
        <div className="vr-override">
          <span className="vk-field__label">{t('checklist.overrideReason')}</span>
          <div className="vr-override__row">
            <TextInput
              value={reason}
              placeholder={t('checklist.overridePlaceholder')}
              aria-label={t('checklist.overrideReason')}
              onChange={(e) => setReason(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && reason.trim() !== '') finish(false, reason.trim());
              }}
            />
            <Button variant="bearSoft" disabled={reason.trim() === ''} loading={finishing} onClick={() => finish(false, reason.trim())}>
              {t('checklist.logAnyway')}
            </Button>
          </div>
        </div>
      )}
    </Modal>
  );
}
