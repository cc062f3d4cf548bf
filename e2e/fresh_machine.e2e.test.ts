// A fresh machine as `make run` meets it: no desktop session, so no Secret
// Service, and browser mode. The core runs under the wrapper `make run` uses,
// which brings a private keyring for the run. A new trader signs up with the
// printed code and goes through the first-run setup; a second account's
// sign-in then restarts the program into that account's journal while the
// open page follows by itself, on the same address, still signed in.
import type { Page } from 'playwright-core';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { localAuthService } from './auth_service';
import { coreCall, openSession, signInTrader, signUpTrader, sql, type Session } from './harness';

const repo = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');

let s: Session | null = null;
let home: string | null = null;
afterEach(async () => {
  await s?.close();
  if (home) rmSync(home, { recursive: true, force: true });
  s = home = null;
});

const reach = (page: Page, path: string) => page.waitForFunction((h) => window.location.hash === h, `#${path}`);
const welcome = (page: Page, name: string) => page.getByRole('heading', { name: `Welcome, ${name}. Let’s set up Vantorell.` });
const dashboard = (page: Page) => page.getByRole('heading', { name: 'Dashboard', level: 1 });

describe('a fresh machine without a desktop keyring', () => {
  it('signs up, sets up, and follows an account switch to the other journal by itself', async () => {
    const auth = await localAuthService();
    home = mkdtempSync(join(tmpdir(), 'vantorell-fresh-'));
    s = await openSession({
      home,
      onboarded: false,
      launcher: [join(repo, 'tools', 'with_secret_service.sh')],
      env: {
        // Nothing answers on the session bus, and secrets go to the real store.
        DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, 'no-bus')}`,
        VANTORELL_SECRET_STORE: '',
        // The private keyring's folder goes with this test's home.
        TMPDIR: home,
      },
    });
    const { page, core } = s;
    const email = `fresh.${process.pid}@example.com`;

    await page.getByRole('link', { name: 'Create an account' }).click();
    await page.getByLabel('Full name').fill('Dewi Trader');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Password', { exact: true }).fill('Sunrise42!');
    await page.getByRole('checkbox').focus();
    await page.keyboard.press('Space');
    await page.getByRole('button', { name: 'Create Account' }).click();
    await reach(page, '/verify');
    await page.getByRole('group', { name: '6-digit code' }).getByRole('textbox').first().focus();
    await page.keyboard.type(await auth.code(email));

    // Stored in the private keyring: the first-run setup, then the dashboard.
    await welcome(page, 'Dewi').waitFor();
    await page.getByRole('button', { name: 'Skip setup' }).click();
    await dashboard(page).waitFor();
    const first = (await coreCall<{ id: string }>(core, 'auth_session'))!;

    // A second account signs in on this computer: its journal is opened by a
    // restart, which the page rides out on its own.
    const restarted = core.restarted();
    const secondEmail = await signUpTrader(core, 'Sari Trader');
    await page.reload();
    await page.getByRole('status').filter({ hasText: 'Opening this account’s journal…' }).waitFor();
    const again = await restarted;
    expect(again.url).toBe(core.url);
    // A journal of its own, new; the saved session came through the restart.
    await welcome(page, 'Sari').waitFor();
    expect(new URL(page.url()).origin).toBe(core.baseUrl);
    expect(await coreCall<{ email: string }>(again, 'auth_session')).toMatchObject({ email: secondEmail });

    // The first account back: the page, still on the set-up step, greets it,
    // and its journal, already set up, is the one open.
    const back = again.restarted();
    await signInTrader(again, email);
    await page.reload();
    await back;
    await welcome(page, 'Dewi').waitFor();
    expect(await coreCall<{ id: string }>(again, 'auth_session')).toMatchObject({ id: first.id });
    expect(await sql(again, "SELECT value FROM settings WHERE key = 'onboarding_done'")).toEqual([{ value: 'true' }]);
  });
});
