import type { ReactNode } from 'react';
import { cx } from './cx';
import './kit.css';

export interface CardProps {
  title?: ReactNode;
  desc?: ReactNode;
  action?: ReactNode;
  tone?: 'default' | 'danger';
  className?: string;
  children?: ReactNode;
}

export function Card({ title, desc, action, tone = 'default', className, children }: CardProps) {
  return (
    <section className={cx('vk-card', tone === 'danger' && 'vk-card--danger', className)}>
      {title !== undefined && (
        <header className="vk-card__header">
          <div className="vk-card__heading">
            <h2 className="text-subtitle vk-card__title">{title}</h2>
            {desc !== undefined && <p className="text-caption text-fg-muted">{desc}</p>}
          </div>
          {action}
        </header>
      )}
      {children}
    </section>
  );
}
