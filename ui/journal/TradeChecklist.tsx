// What the pre-trade checklist said about this trade, and the trader's own
// word on it: the followed-plan switch, the rules met or missed, and the
// reason a broken plan must carry.
import { useT } from '../i18n/I18nProvider';
import { Switch, TextInput } from '../shell/kit';
import type { ChecklistResult } from '../trades/rules';
import { checklistSummary, type TradeForm } from './validateTrade';

export function TradeChecklist({
  form,
  checklist,
  reasonInvalid,
  onFollowedPlan,
  onReason,
}: {
  form: TradeForm;
  checklist: ChecklistResult | null;
  reasonInvalid: boolean;
  onFollowedPlan: (on: boolean) => void;
  onReason: (text: string) => void;
}) {
  const { t, tn } = useT();
  const summary = checklistSummary(checklist?.checks, form.followedPlan);
  const planLine = !summary
    ? t(form.followedPlan ? 'trade.everyRuleMet' : 'trade.markedBroken')
    : summary.kind === 'allMet'
      ? t('trade.allRulesMet', { total: summary.total })
      : summary.kind === 'optionalNotMet'
        ? tn('trade.optionalNotMet', summary.unmet)
        : t('trade.rulesNotMet', { unmet: summary.unmet, total: summary.total });
  return (
    <>
      <div className="vj-plan">
        <Switch on={form.followedPlan} onChange={onFollowedPlan} label={t('trade.followedPlan')} />
        <div>
          <span className="vk-field__label">{t('trade.followedPlan')}</span>
          <p className={form.followedPlan ? 'text-caption text-fg-muted' : 'text-caption vj-bad'}>{planLine}</p>
        </div>
      </div>
      {!form.followedPlan && (
        <TextInput
          value={form.overrideReason}
          placeholder={t('trade.reasonPlaceholder')}
          aria-label={t('trade.reasonPlaceholder')}
          invalid={reasonInvalid}
          onChange={(e) => onReason(e.target.value)}
        />
      )}
    </>
  );
}
