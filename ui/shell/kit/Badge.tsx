import type { ReactNode } from 'react';
import { cx } from './cx';
import './kit.css';

export type BadgeTone = 'bull' | 'bear' | 'warn' | 'neutral' | 'accent' | 'orange';

export function Badge({ tone = 'neutral', className, children }: { tone?: BadgeTone; className?: string; children?: ReactNode }) {
  return <span className={cx('vk-badge', `vk-badge--${tone}`, className)}>{children}</span>;
}
