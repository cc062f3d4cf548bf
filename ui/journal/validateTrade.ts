// The trade form's checks and the plan status line, kept apart from the page
// so they read as the rules they are.
import { formatNumber } from '../shell/format';
import { parseDecimal } from '../shell/parseDecimal';
import type { Direction, Emotion, Outcome } from '../trades/stats';

export interface TradeForm {
  direction: Direction;
  symbol: string;
  openedAt: string;
  entry: string;
  stopLoss: string;
  takeProfit: string;
  lot: string;
  outcome: Outcome | null;
  setupId: number | null;
  emotion: Emotion | null;
  followedPlan: boolean;
  overrideReason: string;
  notes: string;
}

export type TradeField = 'entry' | 'stopLoss' | 'takeProfit' | 'lot';

const positive = (n: number | null): n is number => n !== null && n > 0;

/** Field -> text key of its error; empty when the form can be stored. */
export function validateTrade(form: TradeForm): Partial<Record<TradeField, string>> {
  const errors: Partial<Record<TradeField, string>> = {};
  const entry = parseDecimal(form.entry);
  if (!positive(entry)) errors.entry = 'trade.err.entry';
  const optional = (field: 'stopLoss' | 'takeProfit' | 'lot', key: string): number | null => {
    if (form[field].trim() === '') return null;
    const n = parseDecimal(form[field]);
    if (!positive(n)) {
      errors[field] = key;
      return null;
    }
    return n;
  };
  const sl = optional('stopLoss', 'trade.err.stopLoss');
  const tp = optional('takeProfit', 'trade.err.takeProfit');
  optional('lot', 'trade.err.lot');
  const buy = form.direction === 'BUY';
  if (entry !== null && sl !== null) {
    if (buy && !(sl < entry)) errors.stopLoss = 'trade.err.buySl';
    if (!buy && !(sl > entry)) errors.stopLoss = 'trade.err.sellSl';
  }
  if (entry !== null && tp !== null) {
    if (buy && !(tp > entry)) errors.takeProfit = 'trade.err.buyTp';
    if (!buy && !(tp < entry)) errors.takeProfit = 'trade.err.sellTp';
  }
  return errors;
}

export type ChecklistSummary =
  | { kind: 'allMet'; total: number }
  | { kind: 'optionalNotMet'; unmet: number }
  | { kind: 'rulesNotMet'; unmet: number; total: number };

export function checklistSummary(checks: Record<number, boolean> | null | undefined, followedPlan: boolean): ChecklistSummary | null {
  const values = Object.values(checks ?? {});
  if (values.length === 0) return null;
  const unmet = values.filter((v) => !v).length;
  if (unmet === 0) return { kind: 'allMet', total: values.length };
  return followedPlan ? { kind: 'optionalNotMet', unmet } : { kind: 'rulesNotMet', unmet, total: values.length };
}

/** The minimum as the warning shows it: whole numbers bare, others with one decimal. */
export const minRRText = (min: number) => (Number.isInteger(min) ? String(min) : formatNumber(min, 1));

/** Whether the planned ratio, as shown with one decimal, is below the trader's minimum. */
export const belowMinimum = (ratio: number, min: number) => Number(ratio.toFixed(1)) < min;
