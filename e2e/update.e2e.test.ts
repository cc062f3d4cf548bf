// Updates in a real browser against the real core and a stand-in release
// site: the sidebar badge and its dialog, the progress dialog of an install
// that fails its signature check, an install that succeeds and restarts the
// program under the page, and the About section of the settings page.
import { copyFileSync, mkdtempSync, readFileSync, readlinkSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { corePath } from '../ui/test/core';
import { openSession, type Session, answerSessionAsSignedIn } from './harness';
import { minisignKey, startReleaseSite, type ReleaseSite } from './release_site';

let s: Session;
let site: ReleaseSite;

const offer = (version: string, updater: unknown) =>
  site.setManifest({
    platforms: { 'linux-x64': { version, date: '2026-12-01', url: `${site.origin}/downloads/`, updater } },
  });

beforeAll(async () => {
  site = await startReleaseSite();
  // Signed with nothing the program trusts: the install must fail its check.
  offer('2.0.0', { url: site.packageUrl, signature: 'not a signature' });
  site.setPackage(Buffer.alloc(4000, 7), true);
  s = await openSession({ env: { VANTORELL_RELEASES_URL: site.manifestUrl } });
  await answerSessionAsSignedIn(s.page);
  await s.page.goto(`${s.core.url}#/settings?section=trading`);
});
afterAll(async () => {
  await s.close();
  await site.close();
});

describe('update badge and dialogs', () => {
  it('offers the update, shows the install as it runs and falls back to the download after a failure', async () => {
    const { page } = s;
    const badge = page.getByRole('button', { name: /New version available/ });
    await badge.waitFor();
    expect(await badge.textContent()).toContain('Version 2.0.0 is ready');

    await badge.click();
    const dialog = page.getByRole('dialog', { name: 'Update to Vantorell 2.0.0?' });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('Vantorell downloads, verifies and installs the update');
    expect(await dialog.textContent()).toContain('Your trades, screenshots, candles and settings stay on this computer.');
    // What's New leads to the notes on the site: it reads as a link, not as a heading over nothing.
    const whatsNew = dialog.getByRole('button', { name: 'What’s New' });
    const linkColour = await page.evaluate(() => {
      const probe = document.body.appendChild(document.createElement('span'));
      probe.style.color = 'var(--primary)';
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    });
    expect(await whatsNew.evaluate((el) => getComputedStyle(el).color)).toBe(linkColour);
    // The keyboard lands on the dialog's main action.
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe('Update & Restart');
    await page.keyboard.press('Enter');

    // Half the package has arrived; the rest is held back by the site.
    const progress = page.getByRole('dialog', { name: 'Updating Vantorell' });
    await progress.waitFor();
    await expect.poll(() => progress.getByRole('status').textContent()).toBe('Downloading the update…50%');
    expect(await progress.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('50');
    expect(await dialog.count()).toBe(0);
    await page.keyboard.press('Escape');
    expect(await progress.isVisible()).toBe(true);

    site.letGo();
    await expect.poll(() => progress.count()).toBe(0);
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('Couldn’t install the update. Download the installer to update manually.');
    expect(await dialog.textContent()).not.toContain('Vantorell downloads, verifies');
    await dialog.getByRole('button', { name: 'Download Update' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
    // Later, by keyboard: Escape closes the dialog and the focus returns to the badge.
    await badge.click();
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toBe('vl-update-badge');
  });

  it('shows the version and the available update in the About section', async () => {
    const { page } = s;
    await page.goto(`${s.core.url}#/settings?section=about`);
    const card = page.locator('.up-about');
    await expect.poll(() => card.getByRole('status').first().textContent()).toBe('Update available');
    expect(await card.textContent()).toContain('Vantorell 1.9.0 (Test)');
    expect(await card.textContent()).toContain('Version 2.0.0 is available · released');
    expect(await card.getByRole('button', { name: 'Update & Restart' }).count()).toBe(1);

    // Withdrawn: checking again, offered beside the update, finds nothing newer, and the badge goes away.
    offer('1.9.0', null);
    await card.getByRole('button', { name: 'Check for Updates' }).click();
    await expect.poll(() => card.getByRole('status').first().textContent()).toBe('Up to date');
    expect(await card.textContent()).toMatch(/You’re on the latest version · checked \d\d:\d\d/);
    expect(await page.getByRole('button', { name: /New version available/ }).count()).toBe(0);

    // The site answers with a server error: a problem on our side, not the connection.
    site.setManifest('not a manifest');
    await card.getByRole('button', { name: 'Check for Updates' }).click();
    await expect.poll(() => card.getByRole('status').first().textContent()).toBe('Not checked');
    expect(await card.textContent()).toContain('Couldn’t read the update information.');
  });
});

describe('a release site that does not answer', () => {
  it('says so in the About section and logs nothing on any page', async () => {
    // A port that was just free and is closed again: nothing answers there.
    const closed = createServer();
    await new Promise<void>((r) => closed.listen(0, '127.0.0.1', r));
    const port = (closed.address() as AddressInfo).port;
    await new Promise((r) => closed.close(r));
    const quiet = await openSession({ env: { VANTORELL_RELEASES_URL: `http://127.0.0.1:${port}/releases/latest.json` } });
    const lines: string[] = [];
    quiet.page.on('console', (m) => {
      if (m.type() === 'error' || m.type() === 'warning') lines.push(`${m.type()}: ${m.text()}`);
    });
    try {
      await answerSessionAsSignedIn(quiet.page);
      const page = quiet.page;
      await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
      await page.getByRole('status').filter({ hasText: 'Offline' }).waitFor();
      await page.goto(`${quiet.core.url}#/settings?section=about`);
      const card = page.locator('.up-about');
      await card.getByText('Couldn’t check for updates — check your internet connection.', { exact: false }).waitFor();
      await card.getByRole('button', { name: 'Check for Updates' }).click();
      await card.getByText('Couldn’t check for updates — check your internet connection.', { exact: false }).waitFor();
      await page.reload();
      await page.getByRole('heading', { name: 'About & Updates', level: 2 }).waitFor();
      await card.getByText('Couldn’t check for updates — check your internet connection.', { exact: false }).waitFor();
      expect([...lines, ...quiet.consoleErrors]).toEqual([]);
    } finally {
      await quiet.close();
    }
  });
});

describe('a successful install', () => {
  it('reloads the page from the restarted program and never reports a failure', async () => {
    // A copy of the program the install may replace; the package is the same
    // program again, so the page can come back to it.
    const dir = mkdtempSync(join(tmpdir(), 'vantorell-installed-'));
    const program = join(dir, 'vantorell');
    copyFileSync(corePath, program);
    const key = minisignKey();
    const bytes = readFileSync(program);
    const own = await startReleaseSite();
    own.setManifest({
      platforms: {
        'linux-x64': {
          version: '2.0.0',
          date: '2026-12-01',
          url: `${own.origin}/downloads/`,
          updater: { url: own.packageUrl, signature: key.sign(bytes, 'timestamp:1\tfile:Vantorell-linux-x64\tversion:2.0.0') },
        },
      },
    });
    own.setPackage(bytes);
    const session = await openSession({
      program,
      env: { VANTORELL_RELEASES_URL: own.manifestUrl, VANTORELL_UPDATER_PUBKEY: key.publicKey },
    });
    try {
      const { page, core } = session;
      await answerSessionAsSignedIn(page);
      const badge = page.getByRole('button', { name: /New version available/ });
      await badge.click();
      await page.getByRole('dialog', { name: 'Update to Vantorell 2.0.0?' }).waitFor();
      // Kept across the reload: whether the page ever said the install failed.
      await page.evaluate(() => {
        new MutationObserver(() => {
          if (document.body.textContent?.includes('Couldn’t install the update')) sessionStorage.setItem('sawFailure', '1');
        }).observe(document.body, { subtree: true, childList: true, characterData: true });
      });
      const restarted = core.restarted();
      const reloaded = page.waitForEvent('load');
      await page.keyboard.press('Enter');
      await restarted;
      await reloaded;

      // The new program runs in the same process, from the installed file.
      expect(readlinkSync(`/proc/${core.process.pid}/exe`)).toBe(program);
      // The reloaded page works against it (signed out, as the session was
      // kept in this run's memory only): it finds the update still offered.
      await page.getByText('Version 2.0.0 is available').waitFor();
      expect(await page.getByRole('dialog', { name: 'Updating Vantorell' }).count()).toBe(0);
      expect(await page.evaluate(() => sessionStorage.getItem('sawFailure'))).toBeNull();
    } finally {
      await session.close();
      await own.close();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
