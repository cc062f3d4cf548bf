// A trade saved while the program restarts (another account's journal, an
// update): the call that stores it is answered with what it did, or refused
// by the restart with nothing stored, never reported failed yet stored.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { answerSessionAsSignedIn, coreCall, hold, openSession, sql, type Session } from './harness';

let s: Session;

beforeAll(async () => {
  s = await openSession();
  await answerSessionAsSignedIn(s.page);
});
afterAll(() => s.close());

async function storedTrades(): Promise<number> {
  return (await sql<{ n: number }>(s.core, 'SELECT count(*) AS n FROM trades'))[0].n;
}

// Another writer keeps the journal busy for a moment: the save waits for it.
const BUSY_WRITE =
  "INSERT INTO settings (key, value) SELECT 'busy', count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1500000) SELECT x FROM c) " +
  'WHERE true ON CONFLICT (key) DO UPDATE SET value = excluded.value';

async function fillNewTrade(): Promise<void> {
  await s.page.goto(`${s.core.url}#/settings`);
  await s.page.goto(`${s.core.url}#/journal/new`);
  const checklist = s.page.getByRole('dialog', { name: 'Pre-Trade Checklist' });
  await checklist.waitFor();
  await expect.poll(() => checklist.getByRole('checkbox').count()).toBeGreaterThan(0);
  for (const box of await checklist.getByRole('checkbox').all()) await box.check();
  await checklist.getByRole('button', { name: 'Continue to Log Trade' }).click();
  await s.page.getByRole('heading', { name: 'Log Trade', level: 1 }).waitFor();
  await s.page.getByRole('textbox', { name: /^Entry/ }).fill('2350.5');
  await s.page.getByRole('textbox', { name: /^Stop Loss/ }).fill('2345');
  await s.page.getByRole('textbox', { name: /^Take Profit/ }).fill('2361.5');
}

const saveButton = () => s.page.getByRole('button', { name: 'Save Entry' });

describe('saving a trade while the program restarts', () => {
  it('stores it once, and its call says so exactly when it did', async () => {
    await fillNewTrade();
    expect(await storedTrades()).toBe(0);

    // The journal is opened first so the write is already running when the save arrives.
    const db = await coreCall<string>(s.core, 'plugin:sql|load', { db: 'sqlite:vantorell.db' });
    const busy = coreCall(s.core, 'plugin:sql|execute', { db, query: BUSY_WRITE, values: [] });
    const save = await hold(s.page, 'db_transaction');
    const answered = s.page.waitForResponse((r) => r.url().endsWith('/ipc/db_transaction'), { timeout: 0 });
    await saveButton().click();
    await save.arrived;
    const restarted = s.core.restarted();
    await save.release();
    // The restart's own call is never answered with a result.
    const restart = coreCall(s.core, 'local_data_restart').catch(() => 'ended with the restart');
    await restarted;
    await Promise.allSettled([busy, restart]);

    // The call that stores the trade: answered with what it did (by the
    // program it reached), or refused by the restart with nothing stored.
    const reply = await answered;
    const stored = await storedTrades();
    if (reply.headers()['x-restarting']) expect(stored).toBe(0);
    else expect({ status: reply.status(), stored }).toEqual({ status: 200, stored: 1 });
    expect(stored).toBeLessThanOrEqual(1);
  });
});
