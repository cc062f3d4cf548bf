// Which page of the online documentation explains a route, and the calls
// that open documentation and site pages in the trader's browser.
import { currentLocale, type Language } from '../i18n';
import { invoke } from './bridge';

/** Route prefix → documentation page; the first matching row wins. */
export const helpPagesByRoute: ReadonlyArray<readonly [prefix: string, page: string]> = [
  ['/journal/new', 'journal/log-trade'],
  ['/journal/', 'journal/log-trade'],
  ['/journal', 'journal/journal'],
  ['/timeline', 'timeline/add-screenshots'],
  ['/ai', 'analysis/ai-analysis'],
  ['/patterns', 'analysis/similar-patterns'],
  ['/chat', 'analysis/ai-chat'],
  ['/rules', 'rules/rules'],
  ['/market-data', 'market-data/import'],
  ['/settings', 'settings/overview'],
  ['/welcome', 'getting-started/first-run-setup'],
  ['/sign-in', 'getting-started/account'],
  ['/sign-up', 'getting-started/account'],
  ['/verify', 'troubleshooting/sign-in'],
  ['/forgot-password', 'getting-started/account'],
  ['/reset-password', 'getting-started/account'],
];

/** The documentation page of a route, or "" (the documentation home). */
export function helpPageForRoute(path: string, section?: string | null): string {
  if (path === '/') return 'dashboard/dashboard';
  if (path === '/settings' && section === 'data') return 'settings/backup-restore';
  for (const [prefix, page] of helpPagesByRoute) {
    // "/journal" must not match "/journalx": a prefix only counts whole segments.
    const head = prefix.endsWith('/') ? prefix : `${prefix}/`;
    if (path === prefix || path.startsWith(head)) return page;
  }
  return '';
}

export function docsPath(page: string, language: Language = currentLocale()): string {
  return localizedSitePath(page ? `docs/${page}` : 'docs', language);
}

export function localizedSitePath(path: string, language: Language = currentLocale()): string {
  return language === 'id' ? `id/${path}` : path;
}

export function openHelp(page = ''): Promise<void> {
  return invoke<void>('help_open', { path: docsPath(page) });
}

export function openSitePage(path: string): Promise<void> {
  return invoke<void>('help_open', { path: localizedSitePath(path) });
}
