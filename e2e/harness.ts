// End-to-end journeys: the real core in browser mode and Debian's Chromium
// driven by playwright-core.
import { chromium, type Browser, type BrowserContextOptions, type Page, type Route } from 'playwright-core';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startCore, type Core, type StartOptions } from '../ui/test/core';
import { localAuthService } from './auth_service';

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

/** Holds the page's next call of a command until the test lets it go. */
export async function hold(page: Page, command: string): Promise<{ arrived: Promise<Route>; release: () => Promise<void> }> {
  let arrived!: (r: Route) => void;
  const route = new Promise<Route>((r) => (arrived = r));
  const pattern = `**/ipc/${encodeURIComponent(command)}`;
  // In place before the step that makes the call, or the call would pass.
  await page.route(pattern, (r) => arrived(r), { times: 1 });
  return {
    arrived: route,
    release: async () => {
      await (await route).continue();
      await page.unroute(pattern);
    },
  };
}

export async function openSession(options: SessionOptions = {}): Promise<Session> {
  const journalExisted = options.home !== undefined && existsSync(journalPath(options.home));
  // Every core signs in against the local sign-in service, with its saved
  // session in memory (no desktop keyring here).
  const auth = await localAuthService();
  const core = await startCore({ ...options, env: { ...auth.env, ...(options.env ?? {}) } });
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
  coreOfPage.set(page, core);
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

let traders = 0;
const coreOfPage = new WeakMap<Page, Core>();
/** The trader of each data folder: signing in again keeps that journal open. */
const traderOfHome = new Map<string, string>();
const TRADER_PASSWORD = 'Sunrise42!';

/** Signs a new trader up through the core's own commands; replies the e-mail. */
export async function signUpTrader(core: Core, fullName = 'Test Trader'): Promise<string> {
  const auth = await localAuthService();
  const email = `trader${++traders}.${process.pid}@example.com`;
  await coreCall(core, 'auth_sign_up', {
    fullName,
    email,
    password: TRADER_PASSWORD,
    acceptTerms: true,
    language: 'en',
  });
  await coreCall(core, 'auth_verify_email', { email, code: await auth.code(email) });
  return email;
}

/** Signs a trader made by `signUpTrader` in again; replies the account. */
export function signInTrader(core: Core, email: string): Promise<{ id: string; email: string }> {
  return coreCall(core, 'auth_sign_in', { email, password: TRADER_PASSWORD, remember: true });
}

/**
 * Signs a trader in through the core's own account commands against the
 * local sign-in service (the code is the one the service printed), then
 * reloads the page so it reads the real session. The first call for a data
 * folder signs a new trader up; later calls sign the same trader in again,
 * since another account's sign-in would switch journals and restart the core.
 */
export async function answerSessionAsSignedIn(page: Page): Promise<void> {
  const core = coreOfPage.get(page);
  if (!core) throw new Error('answerSessionAsSignedIn needs a page of openSession');
  const known = traderOfHome.get(core.home);
  if (known) await signInTrader(core, known);
  else traderOfHome.set(core.home, await signUpTrader(core));
  await page.reload();
}

/** A signed-in session on the settings page, once its first section shows. */
export async function openSignedInOnSettings(): Promise<Session> {
  const s = await openSession();
  await answerSessionAsSignedIn(s.page);
  await s.page.goto(`${s.core.url}#/settings`);
  await s.page.getByRole('heading', { name: 'Trading', level: 2, exact: true }).waitFor();
  return s;
}
