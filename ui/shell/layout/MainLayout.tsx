// The frame of every signed-in page: the active pair for all of them, and the
// sidebar beside a main area that scrolls by itself, so the sidebar stays put.
// What other subsystems show in the sidebar is handed in by the app's root.
import { Outlet } from 'react-router-dom';
import { PairProvider } from '../pairs/PairProvider';
import { Sidebar, type SidebarPieces } from './Sidebar';
import './layout.css';

export function MainLayout(props: SidebarPieces) {
  return (
    <PairProvider>
      <div className="vl-app">
        <Sidebar {...props} />
        <main className="vl-main">
          <div className="vl-main__column">
            <Outlet />
          </div>
        </main>
      </div>
    </PairProvider>
  );
}
