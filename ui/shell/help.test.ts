import { describe, expect, it } from 'vitest';
import { docsPath, helpPageForRoute, localizedSitePath } from './help';

describe('helpPageForRoute', () => {
  it.each([
    ['/', null, 'dashboard/dashboard'],
    ['/journal/new', null, 'journal/log-trade'],
    ['/journal/12', null, 'journal/log-trade'],
    ['/journal', null, 'journal/journal'],
    ['/journalx', null, ''],
    ['/settings', 'data', 'settings/backup-restore'],
    ['/settings', 'trading', 'settings/overview'],
    ['/settings', null, 'settings/overview'],
    ['/welcome/2', null, 'getting-started/first-run-setup'],
    ['/verify', null, 'troubleshooting/sign-in'],
    ['/market-data', null, 'market-data/import'],
    ['/nowhere', null, ''],
  ])('%s with section %s gives "%s"', (path, section, page) => {
    expect(helpPageForRoute(path, section)).toBe(page);
  });
});

describe('docsPath', () => {
  it.each([
    ['', 'en', 'docs'],
    ['', 'id', 'id/docs'],
    ['journal/journal', 'en', 'docs/journal/journal'],
    ['settings/overview', 'id', 'id/docs/settings/overview'],
  ] as const)('"%s" in %s is %s', (page, language, path) => {
    expect(docsPath(page, language)).toBe(path);
  });

  it('prefixes site pages for Indonesian only', () => {
    expect(localizedSitePath('terms', 'en')).toBe('terms');
    expect(localizedSitePath('privacy', 'id')).toBe('id/privacy');
  });
});
