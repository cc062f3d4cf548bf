// The navigation of the signed-in pages. The router makes one route per item
// that has a page, so a subsystem adds its page by adding its element to
// `pageRoutes` (app/router.tsx); the sidebar shows the items that have one.
import {
  BookOpen,
  Cog,
  Database,
  Images,
  Layers,
  LayoutDashboard,
  ListChecks,
  MessageSquare,
  Sparkles,
  type LucideIcon,
} from 'lucide-react';

export type NavGroupId = 'trade' | 'setup' | 'bottom';

export interface NavItemDef {
  path: string;
  labelKey: string;
  icon: LucideIcon;
  group: NavGroupId;
}

export const navItems: readonly NavItemDef[] = [
  { path: '/', labelKey: 'nav.dashboard', icon: LayoutDashboard, group: 'trade' },
  { path: '/timeline', labelKey: 'nav.timeline', icon: Images, group: 'trade' },
  { path: '/patterns', labelKey: 'nav.patterns', icon: Layers, group: 'trade' },
  { path: '/ai', labelKey: 'nav.ai', icon: Sparkles, group: 'trade' },
  { path: '/chat', labelKey: 'nav.chat', icon: MessageSquare, group: 'trade' },
  { path: '/journal', labelKey: 'nav.journal', icon: BookOpen, group: 'trade' },
  { path: '/rules', labelKey: 'nav.rules', icon: ListChecks, group: 'setup' },
  { path: '/market-data', labelKey: 'nav.marketData', icon: Database, group: 'setup' },
  { path: '/settings', labelKey: 'nav.settings', icon: Cog, group: 'bottom' },
];

/** The headed lists at the top of the sidebar; "bottom" items sit in the lower list. */
export const navGroups: ReadonlyArray<{ id: Exclude<NavGroupId, 'bottom'>; labelKey: string }> = [
  { id: 'trade', labelKey: 'nav.group.trade' },
  { id: 'setup', labelKey: 'nav.group.setup' },
];

/** An item is active on its own path and below it; the dashboard only on "/". */
export function isNavItemActive(itemPath: string, pathname: string): boolean {
  if (itemPath === '/') return pathname === '/';
  return pathname === itemPath || pathname.startsWith(`${itemPath}/`);
}
