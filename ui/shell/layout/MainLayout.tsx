// The frame of every signed-in page: the active pair for all of them, and the
// sidebar beside a main area that scrolls by itself, so the sidebar stays put.
import { useEffect } from 'react';
import { Outlet } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { relocalizeRules } from '../../journal/rules/rules';
import { useMt5AutoSync } from '../../market/sync';
import { PairProvider } from '../pairs/PairProvider';
import type { NavItemDef } from './nav';
import { Sidebar } from './Sidebar';
import './layout.css';

export function MainLayout({ items }: { items: readonly NavItemDef[] }) {
  const { locale } = useT();
  // The MetaTrader sync runs while a signed-in page is shown.
  useMt5AutoSync();
  // Built-in and catalogue rules follow the interface language.
  useEffect(() => {
    relocalizeRules(locale).catch((e: unknown) => console.error('Failed to relocalize rules', e));
  }, [locale]);
  return (
    <PairProvider>
      <div className="vl-app">
        <Sidebar items={items} />
        <main className="vl-main">
          <div className="vl-main__column">
            <Outlet />
          </div>
        </main>
      </div>
    </PairProvider>
  );
}
