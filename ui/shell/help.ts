// Which page of the online documentation explains a route, and the calls
// that open documentation and site pages in the trader's browser.
import { currentLocale, translate, type Language } from '../i18n';
import { inDesktopWindow, invoke } from '../bridge';

/** The maker's site; the core's `help_open` opens its pages from the same base. */
export const siteBase = 'https://vantorell.com';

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
  return openSitePath(docsPath(page));
}

export function openSitePage(path: string, language: Language = currentLocale()): Promise<void> {
  return openSitePath(localizedSitePath(path, language));
}

/** Window event (detail: the address) for `SiteTabNotice`: the browser refused the tab. */
export const SITE_TAB_REFUSED = 'vantorell:site-tab-refused';

/**
 * Opens a page of the site in the trader's browser. The window asks the core,
 * which hands the address to the desktop. In browser mode the page already is
 * in that browser and the core may run where no desktop is, so the page opens
 * a new tab itself; a tab the browser refuses is said (`SiteTabNotice`), with
 * the address.
 */
function openSitePath(path: string): Promise<void> {
  if (inDesktopWindow()) return invoke<void>('help_open', { path });
  const address = `${siteBase}/${path}`;
  const tab = window.open(address, '_blank');
  if (!tab) {
    window.dispatchEvent(new CustomEvent<string>(SITE_TAB_REFUSED, { detail: address }));
    return Promise.reject(translate('help.blocked', { address }));
  }
  // The site gets no handle on this page.
  tab.opener = null;
  return Promise.resolve();
}
