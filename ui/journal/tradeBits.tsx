// Small pieces that the journal list and the dashboard show alike.
import { Badge } from '../shell/kit';
import { cx } from '../shell/kit/cx';
import type { Outcome, Trade } from './stats';
import './journal.css';

export const outcomeLabelKey = (o: Outcome | null): string =>
  o === 'WIN' ? 'outcome.win' : o === 'LOSS' ? 'outcome.loss' : o === 'BE' ? 'outcome.be' : 'outcome.open';

export const outcomeClass = (o: Outcome | null): string | undefined =>
  o === 'WIN' ? 'text-bull' : o === 'LOSS' ? 'text-bear' : undefined;

export const ratioText = (r: number | null): string => (r === null ? '—' : `1 : ${r.toFixed(1)}`);

export function DirectionBadge({ direction }: { direction: Trade['direction'] }) {
  return <Badge tone={direction === 'BUY' ? 'bull' : 'bear'}>{direction}</Badge>;
}

export function StatCard({
  label,
  value,
  unit,
  note,
  tone,
}: {
  label: string;
  value: string;
  /** Set smaller beside the figure, so a narrow card cuts neither. */
  unit?: string;
  note?: string;
  tone?: 'positive' | 'negative';
}) {
  return (
    <section className={cx('vj-stat', tone && `vj-stat--${tone}`)} aria-label={label}>
      <p className="text-caption text-fg-muted">{label}</p>
      <p className={cx('vj-stat__value', unit !== undefined && 'vj-stat__value--unit')}>
        {value}
        {unit !== undefined && (
          <>
            {' '}
            <span className="vj-stat__unit">{unit}</span>
          </>
        )}
      </p>
      {note !== undefined && <p className="text-caption text-fg-muted">{note}</p>}
    </section>
  );
}
