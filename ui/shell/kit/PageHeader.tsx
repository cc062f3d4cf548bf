import type { ReactNode } from 'react';
import { HelpButton } from './HelpButton';
import './kit.css';

export interface PageHeaderProps {
  title: ReactNode;
  subtitle?: ReactNode;
  titleExtra?: ReactNode;
  actions?: ReactNode;
}

export function PageHeader({ title, subtitle, titleExtra, actions }: PageHeaderProps) {
  return (
    <header className="vk-page-header">
      <div className="vk-page-header__main">
        {subtitle !== undefined && <p className="text-body text-fg-muted">{subtitle}</p>}
        <div className="vk-page-header__title-row">
          <h1 className="text-title vk-page-header__title">{title}</h1>
          {titleExtra}
          <HelpButton />
        </div>
      </div>
      {actions !== undefined && <div className="vk-page-header__actions">{actions}</div>}
    </header>
  );
}
