// A trade saved while the program restarts (another account's journal, an
// update): the call that stores it is answered with what it did, or refused
// with nothing stored, never reported failed yet stored; and a page opened on
// one journal never writes into another.
import type { Route } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { answerSessionAsSignedIn, coreCall, hold, openSession, signUpTrader, sql, type Session } from './harness';

let s: Session | null = null;
afterEach(async () => {
  await s?.close();
  s = null;
});

async function signedIn(): Promise<Session> {
  s = await openSession();
  await answerSessionAsSignedIn(s.page);
  return s;
}

async function storedTrades(session: Session): Promise<number> {
  return (await sql<{ n: number }>(session.core, 'SELECT count(*) AS n FROM trades'))[0].n;
}

const journalOfPage = (session: Session) => session.page.evaluate(
    () => document.querySelector<HTMLMetaElement>('meta[name="vantorell-journal"]')?.content ?? '',
  );

// Another writer keeps the journal busy for a moment: the save waits for it.
const BUSY_WRITE =
  "INSERT INTO settings (key, value) SELECT 'busy', count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1500000) SELECT x FROM c) " +
  'WHERE true ON CONFLICT (key) DO UPDATE SET value = excluded.value';

async function fillNewTrade(session: Session): Promise<void> {
  const { page, core } = session;
  await page.goto(`${core.url}#/settings`);
  await page.goto(`${core.url}#/journal/new`);
  const checklist = page.getByRole('dialog', { name: 'Pre-Trade Checklist' });
  await checklist.waitFor();
  await expect.poll(() => checklist.getByRole('checkbox').count()).toBeGreaterThan(0);
  for (const box of await checklist.getByRole('checkbox').all()) await box.check();
  await checklist.getByRole('button', { name: 'Continue to Log Trade' }).click();
  await page.getByRole('heading', { name: 'Log Trade', level: 1 }).waitFor();
  await page.getByRole('textbox', { name: /^Entry/ }).fill('2350.5');
  await page.getByRole('textbox', { name: /^Stop Loss/ }).fill('2345');
  await page.getByRole('textbox', { name: /^Take Profit/ }).fill('2361.5');
}

const saveButton = (session: Session) => session.page.getByRole('button', { name: 'Save Entry' });

/** The page's next write of a setting `key`, held until released; other writes pass. */
async function holdSettingWrite(session: Session, key: string): Promise<{ arrived: Promise<Route>; release: () => Promise<void> }> {
  let arrived!: (r: Route) => void;
  const route = new Promise<Route>((r) => (arrived = r));
  const pattern = `**/ipc/${encodeURIComponent('plugin:sql|execute')}`;
  let held = false;
  await session.page.route(pattern, async (r) => {
    const values = (JSON.parse(r.request().postData() ?? '{}') as { values?: unknown[] }).values ?? [];
    if (held || values[0] !== key) return r.continue();
    held = true;
    arrived(r);
  });
  return {
    arrived: route,
    release: async () => {
      await (await route).continue();
      await session.page.unroute(pattern);
    },
  };
}

describe('saving a trade while the program restarts', () => {
  it('stores it once, and its call says so exactly when it did', async () => {
    const session = await signedIn();
    await fillNewTrade(session);
    expect(await storedTrades(session)).toBe(0);

    // The journal is opened first so the write is already running when the save arrives.
    const db = await coreCall<string>(session.core, 'plugin:sql|load', { db: 'sqlite:vantorell.db' });
    const busy = coreCall(session.core, 'plugin:sql|execute', { db, query: BUSY_WRITE, values: [] });
    const save = await hold(session.page, 'db_transaction');
    const answered = session.page.waitForResponse((r) => r.url().endsWith('/ipc/db_transaction'), { timeout: 0 });
    await saveButton(session).click();
    await save.arrived;
    const restarted = session.core.restarted();
    await save.release();
    // The restart's own call is never answered with a result.
    const restart = coreCall(session.core, 'local_data_restart').catch(() => 'ended with the restart');
    await restarted;
    await Promise.allSettled([busy, restart]);

    // The call that stores the trade: answered with what it did (by the
    // program it reached), or refused (by the restart, or by the restarted
    // program as meant for the journal before it) with nothing stored.
    const reply = await answered;
    const stored = await storedTrades(session);
    expect({ status: reply.status(), stored }).toEqual({ status: reply.status(), stored: reply.status() === 200 ? 1 : 0 });
    expect([200, 409, 503]).toContain(reply.status());
  });

  it('is told saved, not failed, when the restart comes after the trade was stored', async () => {
    const session = await signedIn();
    await fillNewTrade(session);
    const before = await journalOfPage(session);
    // The trade is stored; the tidying up after it reaches the restarted program.
    const tidy = await holdSettingWrite(session, 'checklist_draft');
    await saveButton(session).click();
    await tidy.arrived;
    expect(await storedTrades(session)).toBe(1);
    const restarted = session.core.restarted();
    const restart = coreCall(session.core, 'local_data_restart').catch(() => 'ended with the restart');
    await restarted;
    await restart;
    const refused = session.page.waitForResponse((r) => r.url().endsWith(encodeURIComponent('plugin:sql|execute')));
    await tidy.release();
    expect((await refused).status()).toBe(409);

    // The page leaves for the journal, as a save does, and loads again from
    // the restarted program; it never says the save failed. (The restarted
    // program here keeps no session, so the trader signs in again.)
    await expect.poll(() => journalOfPage(session).catch(() => before), { timeout: 30_000 }).not.toBe(before);
    expect(session.page.url()).toMatch(/#\/journal$/);
    await answerSessionAsSignedIn(session.page);
    await session.page.getByRole('heading', { name: 'Journal', level: 1 }).waitFor();
    await expect.poll(() => session.page.locator('tbody tr').count()).toBe(1);
    expect(await storedTrades(session)).toBe(1);
    // Later saves work without a manual reload.
    await fillNewTrade(session);
    await saveButton(session).click();
    await session.page.waitForURL(/#\/journal$/);
    expect(await storedTrades(session)).toBe(2);
  });

  it('of a page opened before another tab switched accounts is refused, stored nowhere, and the page loads again', async () => {
    const session = await signedIn();
    await fillNewTrade(session);
    const before = await journalOfPage(session);
    const save = await hold(session.page, 'db_transaction');
    const answered = session.page.waitForResponse((r) => r.url().endsWith('/ipc/db_transaction'), { timeout: 0 });
    await saveButton(session).click();
    await save.arrived;

    // Meanwhile another tab signs out, signs a second trader up, claims the
    // computer's data for them and restarts into their journal.
    const other = await session.page.context().newPage();
    await other.goto(session.core.url);
    await coreCall(session.core, 'auth_sign_out');
    await signUpTrader(session.core, 'Second Trader');
    expect(await coreCall<string>(session.core, 'local_data_claim')).toBe('switch');
    const restarted = session.core.restarted();
    await coreCall(session.core, 'local_data_restart').catch(() => 'ended with the restart');
    await restarted;
    expect(await storedTrades(session)).toBe(0);

    // The first tab's save reaches the second trader's journal's program.
    await save.release();
    const reply = await answered;
    expect(reply.status()).toBe(409);
    // (Its text is the core's; the page is on its way to loading again.)
    expect(reply.headers()['x-journal-changed']).toBe('1');
    expect(await storedTrades(session)).toBe(0);
    await expect.poll(() => journalOfPage(session).catch(() => before), { timeout: 30_000 }).not.toBe(before);
    expect(await storedTrades(session)).toBe(0);
  });
});
