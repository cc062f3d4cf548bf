// One figure of a summary row: its label, the value (with a unit set smaller
// beside it) and a note, coloured when the figure is good or bad news.
import { cx } from './cx';
import './statCard.css';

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
