// End-to-end journeys: the real core in browser mode and Debian's Chromium
// driven by playwright-core.
import { chromium, type Browser, type BrowserContextOptions, type Page, type Route } from 'playwright-core';
import { existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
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

/**
 * Runs one statement on the core's journal through the database channel the
 * page uses. A SELECT replies its rows; any other statement (a WITH that
 * feeds an INSERT among them) is executed and replies none. The journal is
 * loaded at each call, so a core that restarted is followed; a step that
 * plants a history the core refuses holds one handle of its own instead.
 */
export async function sql<T = Record<string, unknown>>(core: Core, query: string, values: unknown[] = []): Promise<T[]> {
  const db = await coreCall<string>(core, 'plugin:sql|load', { db: 'sqlite:vantorell.db' });
  if (/^\s*select\b/i.test(query)) return coreCall<T[]>(core, 'plugin:sql|select', { db, query, values });
  await coreCall(core, 'plugin:sql|execute', { db, query, values });
  return [];
}

/** Stores one setting in the core's journal before the page reads it. */
export async function storeSetting(core: Core, key: string, value: string): Promise<void> {
  await sql(core, 'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value', [key, value]);
}

/** What a stored trade holds beyond its opening time; what a journey leaves out gets a plain long trade. */
export interface TradeFields {
  symbol?: string;
  direction?: 'BUY' | 'SELL';
  entry?: number;
  stopLoss?: number | null;
  takeProfit?: number | null;
  /** WIN, LOSS, BREAKEVEN, or null for a trade still open. */
  outcome?: string | null;
  setupId?: number | null;
  followedPlan?: boolean;
  notes?: string | null;
}

/** Stores one trade opened at a local time (`YYYY-MM-DDTHH:MM`), straight into the journal. */
export async function addTrade(core: Core, openedAt: string, fields: TradeFields = {}): Promise<void> {
  await sql(
    core,
    'INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, outcome, setup_id, followed_plan, notes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)',
    [
      openedAt,
      fields.symbol ?? 'XAUUSD',
      fields.direction ?? 'BUY',
      fields.entry ?? 2350.5,
      fields.stopLoss === undefined ? 2345.5 : fields.stopLoss,
      fields.takeProfit === undefined ? 2360.5 : fields.takeProfit,
      fields.outcome ?? null,
      fields.setupId ?? null,
      (fields.followedPlan ?? true) ? 1 : 0,
      fields.notes ?? null,
    ],
  );
}

/** A point a stand-in's reply stops at until the journey opens it. */
export interface Gate {
  wait: Promise<void>;
  open(): void;
}

export function gate(): Gate {
  let open!: () => void;
  const wait = new Promise<void>((resolve) => (open = resolve));
  return { wait, open };
}

/** A streamed piece of reply text, or a gate the stream waits at. */
export type ReplyStep = string | Gate;

/** A reply that fails its request with this status and error body instead of streaming. */
export interface ReplyFailure {
  status: number;
  message: string;
}

export interface Provider {
  server: Server;
  /** The address the core is pointed at, ending in /v1. */
  base: string;
  /** The steps of the next replies, one list per request; a request with none left gets "Nothing to say.". */
  scripts: Array<ReplyStep[] | ReplyFailure>;
  /** The chat bodies received, in order. */
  bodies: { messages: { role: string; content: string }[] }[];
  close(): Promise<void>;
}

/**
 * A stand-in AI provider on loopback: an OpenAI-compatible local server (it
 * answers nothing but chat completions, so the core does not take it for
 * Ollama) that streams each reply as its script says, one delta per piece.
 */
export function startProvider(): Promise<Provider> {
  const scripts: Provider['scripts'] = [];
  const bodies: Provider['bodies'] = [];
  const server = createServer((req, res) => {
    if (req.method !== 'POST' || req.url !== '/v1/chat/completions') {
      res.writeHead(404).end();
      return;
    }
    let body = '';
    req.on('data', (d: Buffer) => (body += d.toString()));
    req.on('end', async () => {
      bodies.push(JSON.parse(body));
      const steps = scripts.shift() ?? ['Nothing to say.'];
      if (!Array.isArray(steps)) {
        res.writeHead(steps.status, { 'Content-Type': 'application/json' }).end(JSON.stringify({ error: { message: steps.message } }));
        return;
      }
      let gone = false;
      res.on('close', () => (gone = true));
      res.writeHead(200, { 'Content-Type': 'text/event-stream' });
      for (const step of steps) {
        if (gone) return;
        if (typeof step === 'string') res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: step } }] })}\n\n`);
        else await Promise.race([step.wait, new Promise((r) => res.on('close', r))]);
      }
      if (!gone) res.end('data: [DONE]\n\n');
    });
  });
  const close = async () => {
    server.closeAllConnections();
    await new Promise((done) => server.close(done));
  };
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, base: `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`, scripts, bodies, close }),
    ),
  );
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
