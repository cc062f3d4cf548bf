import { cx } from './cx';
import './kit.css';

export interface SegmentedProps<T extends string> {
  options: readonly T[];
  value: T;
  onChange: (value: T) => void;
  fill?: boolean;
  label?: string;
  format?: (value: T) => string;
  /** Nothing or false when enabled; true, or a reason shown as tooltip, when not. */
  disabled?: (value: T) => boolean | string | null | undefined | void;
}

export function Segmented<T extends string>({ options, value, onChange, fill, label, format, disabled }: SegmentedProps<T>) {
  return (
    <div role="radiogroup" aria-label={label} className={cx('vk-seg', fill && 'vk-seg--fill')}>
      {options.map((option) => {
        const reason = disabled?.(option);
        const off = Boolean(reason);
        const chosen = option === value;
        return (
          <button
            key={option}
            type="button"
            role="radio"
            aria-checked={chosen}
            // aria-disabled rather than disabled, so the reason still shows on hover.
            aria-disabled={off || undefined}
            title={typeof reason === 'string' ? reason : undefined}
            className={cx('vk-seg__option', chosen && 'vk-seg__option--chosen', off && 'vk-seg__option--disabled')}
            // The chosen option calls onChange too: callers use it to apply a value again.
            onClick={() => {
              if (!off) onChange(option);
            }}
          >
            {format ? format(option) : option}
          </button>
        );
      })}
    </div>
  );
}
