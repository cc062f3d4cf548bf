// Small pieces that the journal list and the dashboard show alike.
import { formatNumber } from '../shell/format';
import { Badge } from '../shell/kit';
import type { Outcome, Trade } from '../trades/stats';
import './journal.css';

export const outcomeLabelKey = (o: Outcome | null): string =>
  o === 'WIN' ? 'outcome.win' : o === 'LOSS' ? 'outcome.loss' : o === 'BE' ? 'outcome.be' : 'outcome.open';

export const outcomeClass = (o: Outcome | null): string | undefined =>
  o === 'WIN' ? 'text-bull' : o === 'LOSS' ? 'text-bear' : undefined;

/** A planned reward-to-risk, its decimal written as the language writes it (1 : 2,5 in Indonesian). */
export const ratioText = (r: number | null): string => (r === null ? '—' : `1 : ${formatNumber(r, 1)}`);

export function DirectionBadge({ direction }: { direction: Trade['direction'] }) {
  return <Badge tone={direction === 'BUY' ? 'bull' : 'bear'}>{direction}</Badge>;
}
