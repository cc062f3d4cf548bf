import { Link, useLocation } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { cx } from '../kit/cx';
import { isNavItemActive, type NavItemDef } from './nav';
import './layout.css';

export function NavItem({ item }: { item: NavItemDef }) {
  const { t } = useT();
  const { pathname } = useLocation();
  const active = isNavItemActive(item.path, pathname);
  const Icon = item.icon;
  return (
    <Link
      to={item.path}
      className={cx('vl-nav-item', active && 'vl-nav-item--active')}
      aria-current={active ? 'page' : undefined}
    >
      <Icon size={18} strokeWidth={1.75} aria-hidden />
      <span className="vl-nav-item__label">{t(item.labelKey)}</span>
    </Link>
  );
}
