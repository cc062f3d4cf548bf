import { ArrowUpCircle } from 'lucide-react';
import { useState, type ComponentType, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { Logo } from '../kit/Logo';
import { PairPicker } from '../pairs/PairPicker';
import { useUpdateCheck, type AvailableUpdate } from '../updateStore';
import { versionLabel } from '../version';
import { HelpLink } from './HelpLink';
import { navGroups, type NavItemDef } from './nav';
import { NavItem } from './NavItem';
import { OnlineStatus } from './OnlineStatus';
import { SupportButton } from './SupportButton';
import './layout.css';

export interface SidebarPieces {
  /** The navigation items whose pages exist in this build. */
  items: readonly NavItemDef[];
  /** Shown above the lower links: the day's trading limits. */
  limits: ReactNode;
  /** Opened from the update badge. */
  UpdateDialog: ComponentType<{ update: AvailableUpdate; onClose: () => void }>;
}

export function Sidebar({ items, limits, UpdateDialog }: SidebarPieces) {
  const { t } = useT();
  const navigate = useNavigate();
  const update = useUpdateCheck();
  const [updateOpen, setUpdateOpen] = useState(false);

  return (
    <aside className="vl-sidebar">
      <Logo variant="sidebar" />
      <PairPicker />
      <nav className="vl-sidebar__nav">
        {navGroups.map((group) => {
          const groupItems = items.filter((i) => i.group === group.id);
          if (groupItems.length === 0) return null;
          return (
            <div key={group.id} className="vl-sidebar__group">
              <h2 className="vl-sidebar__heading text-caption text-fg-muted">{t(group.labelKey)}</h2>
              {groupItems.map((item) => (
                <NavItem key={item.path} item={item} />
              ))}
            </div>
          );
        })}
      </nav>
      <div className="vl-sidebar__gap" />
      {limits}
      <div className="vl-sidebar__lower">
        <HelpLink />
        <SupportButton />
        {items
          .filter((i) => i.group === 'bottom')
          .map((item) => (
            <NavItem key={item.path} item={item} />
          ))}
      </div>
      {update && (
        <button type="button" className="vl-update-badge" onClick={() => setUpdateOpen(true)}>
          <ArrowUpCircle size={16} strokeWidth={1.75} aria-hidden />
          <span className="vl-update-badge__text">
            <span className="vl-update-badge__title">{t('sidebar.updateTitle')}</span>
            <span className="text-caption">{t('sidebar.updateDetail', { version: update.version })}</span>
          </span>
        </button>
      )}
      <div className="vl-sidebar__last">
        {!update && (
          <button
            type="button"
            className="vl-version-link text-caption text-fg-muted"
            title={t('settings.about')}
            onClick={() => navigate('/settings', { state: { focus: 'about' } })}
          >
            {versionLabel()}
          </button>
        )}
        <span className="vs-spacer" />
        <OnlineStatus />
      </div>
      {update && updateOpen && <UpdateDialog update={update} onClose={() => setUpdateOpen(false)} />}
    </aside>
  );
}
