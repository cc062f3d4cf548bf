import type { ButtonHTMLAttributes } from 'react';
import { cx } from './cx';
import './kit.css';

/**
 * A toggle chip. `tone` colours it once it is on: neutral choices in the
 * accent, a good or a bad one (a calm or a fearful emotion) in bull or bear.
 */
export function Chip({
  on,
  tone,
  className,
  ...rest
}: { on: boolean; tone?: 'good' | 'bad' } & Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type' | 'aria-pressed'>) {
  return <button type="button" aria-pressed={on} className={cx('vk-chip', on && 'vk-chip--on', tone && `vk-chip--${tone}`, className)} {...rest} />;
}
