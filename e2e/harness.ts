// End-to-end journeys: the real core in browser mode and Debian's Chromium
// driven by playwright-core.
import { chromium, type Browser, type BrowserContextOptions, type Page } from 'playwright-core';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startCore, type Core, type StartOptions } from '../ui/test/core';

const journalPath = (home: string) => join(home, '.local', 'share', 'com.vantorell.journal.test', 'vantorell.db');

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

export interface Session {
  core: Core;
  browser: Browser;
  page: Page;
  consoleErrors: string[];
  close(): Promise<void>;
}

export interface SessionOptions extends StartOptions {
  /** Extra browser context options, e.g. a fixed `timezoneId`. */
  context?: BrowserContextOptions;
  /** Runs before the first page load (a fixed clock must be in place by then). */
  beforeLoad?: (page: Page) => Promise<void>;
  /**
   * Whether a new journal starts as already set up, so signed-in journeys
   * land on their pages rather than on the first-run setup. The default is
   * yes for a journal made by this start, and no for one that exists already
   * (the caller prepared it and may want it untouched).
   */
  onboarded?: boolean;
}

/** Calls a command of the core the way the page does. */
export async function coreCall<T>(core: Core, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const res = await fetch(`${core.baseUrl}/ipc/${encodeURIComponent(cmd)}`, {
    method: 'POST',
    headers: { 'X-Invoke-Key': core.key, 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const text = await res.text();
  if (!res.ok) throw new Error(`${cmd}: ${text}`);
  return (text ? JSON.parse(text) : null) as T;
}

/** Stores one setting in the core's journal before the page reads it. */
export async function storeSetting(core: Core, key: string, value: string): Promise<void> {
  const db = await coreCall<string>(core, 'plugin:sql|load', { db: 'sqlite:vantorell.db' });
  await coreCall(core, 'plugin:sql|execute', {
    db,
    query: 'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
    values: [key, value],
  });
}

export async function openSession(options: SessionOptions = {}): Promise<Session> {
  const journalExisted = options.home !== undefined && existsSync(journalPath(options.home));
  const core = await startCore(options);
  if (options.onboarded ?? !journalExisted) await storeSetting(core, 'onboarding_done', 'true');
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, ...options.context });
  const page = await context.newPage();
  await options.beforeLoad?.(page);
  const consoleErrors: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'error') consoleErrors.push(m.text());
  });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  await page.goto(core.url);
  return {
    core,
    browser,
    page,
    consoleErrors,
    close: async () => {
      await browser.close();
      await core.stop();
    },
  };
}

/**
 * The account commands are not part of this build yet: answer the session
 * read at the network edge with a signed-in trader, so the signed-in pages
 * can be reached. Every other call meets the real core.
 */
export async function answerSessionAsSignedIn(page: Page): Promise<void> {
  await page.route('**/ipc/auth_session', (route) =>
    route.fulfill({
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify({ id: 'u1', email: 'trader@example.com', fullName: 'Test Trader' }),
    }),
  );
}

/** A signed-in session on the settings page, once its first section shows. */
export async function openSignedInOnSettings(): Promise<Session> {
  const s = await openSession();
  await answerSessionAsSignedIn(s.page);
  await s.page.goto(`${s.core.url}#/settings`);
  await s.page.getByRole('heading', { name: 'Trading', level: 2, exact: true }).waitFor();
  return s;
}
