// The two route guards: guests see only the sign-in pages, a signed-in user
// sees the journal. The page a guest tried to open travels as `from`, so the
// sign-in pages can send the user back there.
import { Navigate, Outlet, useLocation } from 'react-router-dom';
import { FullPageSkeleton } from '../shell/kit/Skeletons';
import { useAccount } from './AccountProvider';

export function RequireSignedIn() {
  const { status } = useAccount();
  const { pathname } = useLocation();
  if (status === 'loading') return <FullPageSkeleton />;
  if (status === 'signedOut') return <Navigate to="/sign-in" replace state={{ from: pathname }} />;
  return <Outlet />;
}

/** Where a user who just signed in goes: back where they came from, never to another sign-in page. */
export function guestReturnPath(state: unknown): string {
  const from = typeof state === 'object' && state !== null ? (state as { from?: unknown }).from : undefined;
  return typeof from === 'string' && !from.startsWith('/sign') ? from : '/';
}

export function GuestOnly() {
  const { status } = useAccount();
  const { state } = useLocation();
  if (status === 'loading') return <FullPageSkeleton />;
  if (status === 'signedIn') return <Navigate to={guestReturnPath(state)} replace />;
  return <Outlet />;
}
