// The code of each signed-in page, by path, fetched on first use. Kept apart
// from the route table so the entry module can start fetching the page a
// window opens on while the rest of the interface is still loading.

export const pageLoaders = {
  '/settings': () => import('./settings/SettingsPage'),
  '/market-data': () => import('../market/MarketDataPage'),
  '/rules': () => import('../journal/rules/RulesPage'),
  '/timeline': () => import('../timeline/TimelinePage'),
  '/': () => import('../journal/DashboardPage'),
  '/journal': () => import('../journal/JournalPage'),
  '/chat': () => import('../chat/ChatPage'),
  '/ai': () => import('../analysis/AnalysisPage'),
  '/patterns': () => import('../analysis/PatternsPage'),
} as const;

export const tradePageLoader = () => import('../journal/TradePage');

/** The loader of the page a hash-router address shows, if it is a signed-in page. */
export function pageLoaderAt(hash: string): (() => Promise<unknown>) | undefined {
  const path = hash.replace(/^#/, '').split('?')[0] || '/';
  if (path in pageLoaders) return pageLoaders[path as keyof typeof pageLoaders];
  return /^\/journal\/[^/]+$/.test(path) ? tradePageLoader : undefined;
}
