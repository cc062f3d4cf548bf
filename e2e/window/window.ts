// The program's own window, driven over WebDriver: the test flavour started
// by WebKitGTK's WebDriver service in a throwaway home, signing in against
// the local sign-in service. Runs under an X server (xvfb-run).
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { corePath } from '../../ui/test/core';
import { localAuthService } from '../auth_service';
import { WebDriverService, type Session } from './webdriver';

/** A script that is true once a page heading reads `text`. */
export const heading = (text: string) =>
  `[...document.querySelectorAll('h1, h2')].some((h) => h.textContent.trim() === ${JSON.stringify(text)})`;

export interface Window {
  session: Session;
  home: string;
  /** What the program and its driver printed so far. */
  log(): string;
  /** Ends the program (its service with it); the home stays when it was given. */
  close(): Promise<void>;
}

export interface WindowOptions {
  /** A home to start in again (a restart); else a new one, removed on close. */
  home?: string;
  env?: Record<string, string>;
}

export function journalHome(): string {
  const home = mkdtempSync(join(tmpdir(), 'vantorell-window-'));
  mkdirSync(join(home, '.local', 'share'), { recursive: true });
  return home;
}

export async function openWindow(options: WindowOptions = {}): Promise<Window> {
  const home = options.home ?? journalHome();
  const auth = await localAuthService();
  const service = await WebDriverService.start({
    HOME: home,
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    VANTORELL_RELEASES_URL: 'http://127.0.0.1:9/releases/latest.json',
    // No accessibility bus: its daemon would outlive the window.
    NO_AT_BRIDGE: '1',
    ...auth.env,
    ...(options.env ?? {}),
  });
  let session: Session;
  try {
    session = await service.session(corePath, ['--automation']);
  } catch (e) {
    await service.stop();
    throw new Error(`${String(e)}\n${service.log()}`);
  }
  return {
    session,
    home,
    log: service.log,
    close: async () => {
      await session.close();
      await service.stop();
      if (!options.home) rmSync(home, { recursive: true, force: true });
    },
  };
}

/** Keeps the window's picture beside the test run, for a person to look at. */
export async function keepScreenshot(session: Session, name: string): Promise<string> {
  const dir = process.env.VANTORELL_WINDOW_SHOTS ?? join(tmpdir(), 'vantorell-window-shots');
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `${name}.png`);
  writeFileSync(file, await session.screenshot());
  return file;
}

// The window's own bridge, called as the page calls it, and the journal it loads.
const BRIDGE = `
  const call = (cmd, args) => fetch('/ipc/' + encodeURIComponent(cmd), {
    method: 'POST',
    headers: { 'X-Invoke-Key': sessionStorage.getItem('vantorell.invokeKey'), 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  }).then((r) => r.json());
  const journal = call('plugin:sql|load', { db: 'sqlite:vantorell.db' });`;

// Stores settings the way the page does.
const STORE = `
  const [settings, done] = arguments;
  ${BRIDGE}
  journal
    .then((db) => Promise.all(Object.entries(settings).map(([key, value]) => call('plugin:sql|execute', {
      db,
      query: 'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
      values: [key, value],
    }))))
    .then(() => done(true), (e) => done(String(e)));`;

export async function storeSettings(session: Session, settings: Record<string, string>): Promise<void> {
  const outcome = await session.executeAsync<true | string>(STORE, settings);
  if (outcome !== true) throw new Error(`settings not stored: ${outcome}`);
}

const SELECT = `
  const [query, done] = arguments;
  ${BRIDGE}
  journal.then((db) => call('plugin:sql|select', { db, query, values: [] })).then(done, (e) => done(String(e)));`;

/** The rows of a query on the window's journal (or its error value), read the way the page reads them. */
export function selectInWindow<T>(session: Session, query: string): Promise<T> {
  return session.executeAsync<T>(SELECT, query);
}

/** Signs a new trader up with the printed code and skips the first-run setup, ending on the dashboard. */
export async function signUpToDashboard(s: Session, email: string): Promise<void> {
  const auth = await localAuthService();
  await s.clickText('a', 'Create an account');
  await s.waitFor(heading('Create your account'));
  await s.typeInto('input[autocomplete=name]', 'Rina Trader');
  await s.typeInto('input[type=email]', email);
  await s.typeInto('input[type=password]', 'Sunrise42!');
  await s.click(await s.find('.va-consent__box'));
  await s.clickText('button', 'Create Account');

  await s.waitFor(heading('Check your email'));
  // The first box has the focus; each digit moves it on.
  await s.waitFor(`document.activeElement?.getAttribute('aria-label') === 'Digit 1'`);
  await s.keys(await auth.code(email));

  await s.waitFor(heading('Welcome, Rina. Let’s set up Vantorell.'));
  await s.clickText('button', 'Skip setup');
  await s.waitFor(heading('Dashboard'));
}
