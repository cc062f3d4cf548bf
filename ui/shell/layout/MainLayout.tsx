// The frame of every signed-in page: the active pair for all of them, and the
// sidebar beside a main area that scrolls by itself, so the sidebar stays put.
import { Outlet } from 'react-router-dom';
import { PairProvider } from '../pairs/PairProvider';
import type { NavItemDef } from './nav';
import { Sidebar } from './Sidebar';
import './layout.css';

export function MainLayout({ items }: { items: readonly NavItemDef[] }) {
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
