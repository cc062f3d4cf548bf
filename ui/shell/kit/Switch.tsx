import { cx } from './cx';
import './kit.css';

export function Switch({ on, onChange, label, disabled }: { on: boolean; onChange: (on: boolean) => void; label?: string; disabled?: boolean }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={on}
      aria-label={label}
      disabled={disabled}
      className={cx('vk-switch', on && 'vk-switch--on')}
      onClick={() => onChange(!on)}
    >
      <span className="vk-switch__knob" aria-hidden />
    </button>
  );
}
