import { Lock } from 'lucide-react';
import type { ReactNode } from 'react';
import { cx } from './cx';
import './settingsRow.css';

/** One row of a settings card: what it is on the left, its control on the right. */
export function SettingsRow({
  title,
  desc,
  wide = false,
  children,
}: {
  title: ReactNode;
  desc?: ReactNode;
  wide?: boolean;
  children?: ReactNode;
}) {
  return (
    <div className="st-row">
      <div className="st-row__text">
        <span className="st-row__title">{title}</span>
        {desc !== undefined && <span className="text-caption text-fg-muted">{desc}</span>}
      </div>
      <div className={cx('st-row__control', wide && 'st-row__control--wide')}>{children}</div>
    </div>
  );
}

/** A value that follows another setting: shown, not edited. */
export function ReadOnlyField({ value }: { value: string }) {
  return (
    <div className="st-readonly">
      <span className="st-readonly__value">{value}</span>
      <Lock size={12} strokeWidth={1.75} aria-hidden className="text-fg-muted" />
    </div>
  );
}
