// The account against the real core and the local sign-in service: the
// account section of the settings page driven by the keyboard alone, the
// deletion that erases this account's data and nothing of anyone else's, and
// the switch to another account's journal when a second account signs in.
import type { Page } from 'playwright-core';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { Core } from '../ui/test/core';
import { expectDialogKeyboardRoundTrip, focused } from './focus';
import { answerSessionAsSignedIn, coreCall, hold, openSession, signInTrader, signUpTrader, sql, type Session } from './harness';

const OTHER = 'aaaaaaaa-1111-2222-3333-444444444444';

let s: Session | undefined;
afterEach(async () => {
  await s?.close();
  s = undefined;
});

async function journal(core: Core) {
  return {
    execute: (query: string, values: unknown[] = []) => sql(core, query, values),
    tags: async () => (await sql<{ name: string }>(core, 'SELECT name FROM tags ORDER BY name')).map((r) => r.name),
    settingKeys: async () => (await sql<{ key: string }>(core, 'SELECT key FROM settings')).map((r) => r.key),
  };
}

const backupsRoot = (core: Core) => join(core.home, 'Documents', 'Vantorell Test Backups');

/** A backup folder as backup making leaves it, labelled with an account or not. */
function makeBackup(core: Core, name: string, owner?: string): string {
  const dir = join(backupsRoot(core), name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, 'vantorell.db'), 'not opened by this test');
  if (owner) writeFileSync(join(dir, '.account'), owner);
  return dir;
}

async function openAccountSection(page: Page, core: Core): Promise<void> {
  await page.goto(`${core.url}#/settings?section=account`);
  await page.getByRole('heading', { name: 'Account details', level: 2 }).waitFor();
}

const deleteButton = (page: Page) => page.getByRole('button', { name: 'Delete Account', exact: true });
const dialog = (page: Page) => page.getByRole('dialog', { name: 'Delete your account?' });
const onSignIn = (page: Page) => page.waitForURL((url) => url.hash.startsWith('#/sign-in'));

/** Opens the deletion dialog with Enter and types the confirm word, all by keyboard. */
async function typeDeletion(page: Page): Promise<void> {
  await deleteButton(page).focus();
  await page.keyboard.press('Enter');
  await dialog(page).waitFor();
  await expect.poll(() => focused(page)).toEqual({ where: 'dialog', name: 'DELETE' });
  await page.keyboard.type('  delete ');
}

describe('account section', () => {
  it('signs out and deletes the account with the keyboard alone; the deletion erases only this account’s data', async () => {
    s = await openSession();
    const { page, core } = s;
    // Another account's parked journal and backup, and a backup from before accounts existed.
    const parked = join(core.dataDir, 'accounts', OTHER);
    mkdirSync(parked, { recursive: true });
    writeFileSync(join(parked, 'vantorell.db'), 'the other journal');
    const othersBackup = makeBackup(core, '2026-01-02 other', OTHER);
    const unlabelled = makeBackup(core, '2025-12-30 before accounts');

    await answerSessionAsSignedIn(page);
    const me = (await coreCall<{ id: string; email: string }>(core, 'auth_session'))!;
    const db = await journal(core);
    await db.execute("INSERT INTO tags (name) VALUES ('mine')");
    await db.execute("INSERT INTO settings (key, value) VALUES ('custom_pairs', '[\"BTCUSD\"]')");

    await openAccountSection(page, core);
    expect(await page.locator('[data-account-name]').textContent()).toBe('Test Trader');
    await page.getByText(`${me.email} · signed in with email`).waitFor();

    // A sign-out the keyring refuses says why and can be tried again; then sign out, and back in as the same trader.
    const signOut = page.getByRole('button', { name: 'Sign Out', exact: true });
    await page.route('**/ipc/auth_sign_out', (r) =>
      r.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'keychain', message: 'locked' }) }), { times: 1 });
    await signOut.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('alert').filter({ hasText: 'Vantorell couldn’t use the system keyring. Allow access when Linux asks, then try again.' }).waitFor();
    await expect.poll(async () => (await focused(page)).name).toBe('Sign Out');
    await page.keyboard.press('Enter');
    await onSignIn(page);
    expect(await coreCall(core, 'auth_session')).toBeNull();
    await answerSessionAsSignedIn(page);
    await openAccountSection(page, core);

    // The dialog takes the focus, holds it and gives it back.
    await expectDialogKeyboardRoundTrip(page, deleteButton(page), dialog(page), 5);

    // Offline: the error shows in the dialog, the trader stays signed in, nothing is erased.
    await page.route('**/ipc/auth_delete_account', (r) =>
      r.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'offline', message: 'no route' }) }), { times: 1 });
    await typeDeletion(page);
    await page.keyboard.press('Enter');
    await dialog(page).getByRole('alert').filter({ hasText: 'Can’t reach Vantorell’s servers. Check your internet connection.' }).waitFor();
    await expect.poll(async () => (await focused(page)).name).toBe('DELETE');
    expect((await coreCall<{ id: string }>(core, 'auth_session'))?.id).toBe(me.id);
    expect(await db.tags()).toEqual(['mine']);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog(page).count()).toBe(0);

    // The real deletion, held on its way so the busy dialog can be tried.
    const held = await hold(page, 'auth_delete_account');
    await typeDeletion(page);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    expect(await focused(page)).toEqual({ where: 'dialog', name: 'Delete Account' });
    await page.keyboard.press('Enter');
    await held.arrived;
    await page.keyboard.press('Escape');
    expect(await dialog(page).count()).toBe(1);
    expect(await dialog(page).getByRole('textbox').isDisabled()).toBe(true);
    await held.release();
    await onSignIn(page);

    // This account's journal is emptied and its labelled backups are gone …
    expect(await db.tags()).toEqual([]);
    expect((await db.settingKeys()).sort()).not.toContain('custom_pairs');
    expect(existsSync(unlabelled)).toBe(false);
    expect(existsSync(join(core.dataDir, 'account-owner'))).toBe(false);
    // … the other account's journal and backup are untouched …
    expect(readFileSync(join(parked, 'vantorell.db'), 'utf8')).toBe('the other journal');
    expect(readFileSync(join(othersBackup, '.account'), 'utf8')).toBe(OTHER);
    // … and the account is gone on the service.
    await expect(signInTrader(core, me.email)).rejects.toThrow(/invalidCredentials/);
    expect(s.consoleErrors.filter((e) => e.includes('Could not'))).toEqual([]);
  });

  it('a deletion after a failed claim forgets the account but leaves the open journal, which may be another account’s', async () => {
    s = await openSession();
    const { page, core } = s;
    // The journal here belongs to another account, and the claim cannot write its switch marker.
    writeFileSync(join(core.dataDir, 'account-owner'), OTHER);
    mkdirSync(join(core.dataDir, 'account-switch', 'in-the-way'), { recursive: true });
    const db = await journal(core);
    await db.execute("INSERT INTO tags (name) VALUES ('theirs')");

    // An account without a name: the section names it by its e-mail.
    const email = await signUpTrader(core, '');
    await page.reload();
    await openAccountSection(page, core);
    expect(await page.locator('[data-account-name]').textContent()).toBe(email);
    expect(s.consoleErrors.some((e) => e.includes('Could not check whose journal is here'))).toBe(true);

    await typeDeletion(page);
    await page.keyboard.press('Enter');
    await onSignIn(page);
    expect(await coreCall(core, 'auth_session')).toBeNull();
    expect(await db.tags()).toEqual(['theirs']);
    expect(readFileSync(join(core.dataDir, 'account-owner'), 'utf8')).toBe(OTHER);
  });
});

describe('the session at start', () => {
  it('a session the keyring refuses to give starts signed out on the sign-in page, not on an error screen', async () => {
    s = await openSession();
    const { page } = s;
    await answerSessionAsSignedIn(page);
    await page.route('**/ipc/auth_session', (r) =>
      r.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify({ code: 'keychain', message: 'locked' }) }));
    await page.goto(`${s.core.url}#/journal`);
    await page.reload();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    expect(page.url()).toContain('#/sign-in');
    expect(s.consoleErrors.some((e) => e.includes('Could not read the session'))).toBe(true);
  });
});

describe('a second account on this computer', () => {
  it('shows the switching screen, restarts into its own journal, and the first account’s journal comes back with it', async () => {
    s = await openSession();
    const { page } = s;
    await answerSessionAsSignedIn(page);
    const first = (await coreCall<{ id: string; email: string }>(s.core, 'auth_session'))!;
    await (await journal(s.core)).execute("INSERT INTO tags (name) VALUES ('first only')");

    /** Signs `email` in on `core`, reloads, and waits for the switch screen and the restarted core. */
    const switchTo = async (core: Core, email: string): Promise<Core> => {
      const restarted = core.restarted();
      await page.reload();
      const screen = page.getByRole('status').filter({ hasText: 'Opening this account’s journal…' });
      await screen.waitFor();
      expect(await screen.textContent()).toContain(`Signed in as ${email}`);
      // In the sign-in frame, not the journal's.
      expect(await page.getByRole('navigation').count()).toBe(0);
      expect(await page.getByRole('complementary').getByRole('button', { name: 'Terms' }).count()).toBe(1);
      return restarted;
    };

    const secondEmail = await signUpTrader(s.core);
    const second = (await coreCall<{ id: string }>(s.core, 'auth_session'))!;
    let core = await switchTo(s.core, secondEmail);
    expect(readFileSync(join(core.dataDir, 'account-owner'), 'utf8')).toBe(second.id);
    expect(existsSync(join(core.dataDir, 'accounts', first.id, 'vantorell.db'))).toBe(true);

    // The restarted core has no session in memory; the second account signs in again and sees its own, empty journal.
    await signInTrader(core, secondEmail);
    await page.goto(core.url);
    // A journal of its own, new: the first-run set-up opens.
    await page.waitForURL((url) => url.hash.startsWith('#/welcome'));
    expect(await (await journal(core)).tags()).toEqual([]);

    // The first account signs in again: its journal is brought back.
    await signInTrader(core, first.email);
    core = await switchTo(core, first.email);
    expect(readFileSync(join(core.dataDir, 'account-owner'), 'utf8')).toBe(first.id);
    expect(existsSync(join(core.dataDir, 'accounts', second.id, 'vantorell.db'))).toBe(true);
    expect(await (await journal(core)).tags()).toEqual(['first only']);
  });
});
