// The route table. Guests see only the sign-in pages; every other page sits
// behind the sign-in guard and inside the main layout. Each page's code is
// fetched on its first visit, and every path change keeps the page's
// skeleton for at least 500 ms so pages never flash in half-loaded (at start,
// counted from when the start screen first showed).
import {
  lazy,
  Suspense,
  useEffect,
  useState,
  type ComponentType,
  type ReactElement,
  type ReactNode,
} from 'react';
import { createHashRouter, Navigate, useLocation, type RouteObject } from 'react-router-dom';
import { AuthLayout } from '../account/AuthLayout';
import { GuestOnly, RequireSignedIn } from '../account/guards';
import { OnboardingGate } from './onboarding/OnboardingGate';
import { FullPageSkeleton, PageSkeleton, type SkeletonLayout } from '../shell/kit/Skeletons';
import { AppLayout } from './AppLayout';
import { navItems } from '../shell/layout/nav';
import { pageLoaders, tradePageLoader } from './pageLoaders';
import { RouteErrorPage } from '../shell/layout/RouteErrorPage';
import { skeletonTimeLeft } from '../shell/skeletonTime';

export { docsPath, helpPageForRoute, localizedSitePath, openHelp, openSitePage } from '../shell/help';

let firstPageShown = false;
const firstPaint = () => performance.getEntriesByName('first-contentful-paint')[0]?.startTime;

export function LazyPage({
  children,
  fallback,
  preload,
  pageOf = samePath,
}: {
  children: ReactNode;
  fallback: ReactNode;
  preload?: () => Promise<unknown>;
  /** Which page a path shows; a path that shows the same page keeps it on screen. */
  pageOf?: (pathname: string) => string;
}) {
  const page = pageOf(useLocation().pathname);
  // The page it became ready for; a new page (not a new query) starts over.
  const [readyFor, setReadyFor] = useState<string | null>(null);

  useEffect(() => {
    preload?.().catch(() => undefined);
    const timer = setTimeout(() => {
      firstPageShown = true;
      setReadyFor(page);
    }, skeletonTimeLeft(performance.now(), firstPaint(), firstPageShown));
    return () => clearTimeout(timer);
  }, [page, preload]);

  const ready = readyFor === page;
  if (preload) {
    // Guest pages mount only once the time is up; their code loads meanwhile.
    return ready ? <Suspense fallback={fallback}>{children}</Suspense> : <>{fallback}</>;
  }
  // Other pages mount at once, hidden, so their data loads during the skeleton.
  return (
    <>
      {!ready && fallback}
      <div className="vl-lazy-page" hidden={!ready}>
        <Suspense fallback={fallback}>{children}</Suspense>
      </div>
    </>
  );
}

const samePath = (pathname: string) => pathname;
// The first-run setup's steps are one page: moving on to the next step saves
// and moves without blanking the window.
const setupPage = () => '/welcome';

/** A route element whose page module is fetched once per run, on first use. */
export function lazyPage<M extends Record<string, unknown>>(
  loader: () => Promise<M>,
  exportName: keyof M & string,
  layout: SkeletonLayout,
): ReactElement {
  let loading: Promise<M> | null = null;
  // A failed fetch stays failed until the interface is reloaded.
  const load = () => (loading ??= loader());
  const Page = lazy(() => load().then((m) => ({ default: m[exportName] as ComponentType })));
  const fallback = layout === 'welcome' ? <FullPageSkeleton /> : <PageSkeleton layout={layout} />;
  return (
    <LazyPage fallback={fallback} preload={layout === 'auth' ? load : undefined} pageOf={layout === 'welcome' ? setupPage : undefined}>
      <Page />
    </LazyPage>
  );
}

/**
 * The page of each navigation path. A subsystem adds its page here; the route
 * and the sidebar entry follow from it.
 */
export const pageRoutes: Readonly<Partial<Record<string, ReactElement>>> = {
  '/settings': lazyPage(pageLoaders['/settings'], 'SettingsPage', 'settings'),
  '/market-data': lazyPage(pageLoaders['/market-data'], 'MarketDataPage', 'market'),
  '/rules': lazyPage(pageLoaders['/rules'], 'RulesPage', 'rules'),
  '/timeline': lazyPage(pageLoaders['/timeline'], 'TimelinePage', 'timeline'),
  '/': lazyPage(pageLoaders['/'], 'DashboardPage', 'dashboard'),
  '/journal': lazyPage(pageLoaders['/journal'], 'JournalPage', 'journal'),
  '/chat': lazyPage(pageLoaders['/chat'], 'ChatPage', 'chat'),
  '/ai': lazyPage(pageLoaders['/ai'], 'AnalysisPage', 'analysis'),
  '/patterns': lazyPage(pageLoaders['/patterns'], 'PatternsPage', 'patterns'),
};

/** Pages reached from other pages rather than from the sidebar. */
const innerRoutes: RouteObject[] = [{ path: '/journal/:id', element: lazyPage(tradePageLoader, 'TradePage', 'trade') }];

/** The sign-in pages, shown to guests only. */
const guestRoutes: RouteObject[] = [
  { path: '/sign-in', element: lazyPage(() => import('../account/pages/SignInPage'), 'SignInPage', 'auth') },
  { path: '/sign-up', element: lazyPage(() => import('../account/pages/SignUpPage'), 'SignUpPage', 'auth') },
  { path: '/verify', element: lazyPage(() => import('../account/pages/VerifyEmailPage'), 'VerifyEmailPage', 'auth') },
  {
    path: '/forgot-password',
    element: lazyPage(() => import('../account/pages/ForgotPasswordPage'), 'ForgotPasswordPage', 'auth'),
  },
  {
    path: '/reset-password',
    element: lazyPage(() => import('../account/pages/ResetPasswordPage'), 'ResetPasswordPage', 'auth'),
  },
];

function notFound(): never {
  throw new Response('Not Found', { status: 404, statusText: 'Not Found' });
}

export const availableNavItems = navItems.filter((item) => pageRoutes[item.path] !== undefined);

export const appRoutes: RouteObject[] = [
  {
    element: <GuestOnly />,
    errorElement: <RouteErrorPage fullScreen />,
    children: [{ element: <AuthLayout />, children: guestRoutes }],
  },
  {
    element: <RequireSignedIn />,
    errorElement: <RouteErrorPage fullScreen />,
    children: [
      { path: '/welcome', element: <Navigate to="/welcome/1" replace /> },
      {
        path: '/welcome/:step',
        element: lazyPage(() => import('./onboarding/OnboardingPage'), 'OnboardingPage', 'welcome'),
      },
      {
        element: <OnboardingGate />,
        children: [
          {
            element: <AppLayout items={availableNavItems} />,
            errorElement: <RouteErrorPage fullScreen />,
            children: [
              {
                errorElement: <RouteErrorPage />,
                children: [
                  ...availableNavItems.map((item) => ({ path: item.path, element: pageRoutes[item.path] })),
                  ...innerRoutes,
                  { path: '*', loader: notFound },
                ],
              },
            ],
          },
        ],
      },
    ],
  },
];

export const appRouter = createHashRouter(appRoutes);
