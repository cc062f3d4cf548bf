// The signed-in frame: main layout, sidebar and settings page, signed in for
// real against the local sign-in service.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { configureBridge, invoke } from '../ui/shell/bridge';
import { openSignedInOnSettings, type Session } from './harness';

let s: Session;

async function storedSetting(key: string): Promise<string | null> {
  configureBridge({ baseUrl: s.core.baseUrl, key: s.core.key });
  const db = await invoke<string>('plugin:sql|load', { db: 'sqlite:vantorell.db' });
  const rows = await invoke<{ value: string }[]>('plugin:sql|select', {
    db,
    query: 'SELECT value FROM settings WHERE key = $1',
    values: [key],
  });
  return rows[0]?.value ?? null;
}

beforeAll(async () => {
  s = await openSignedInOnSettings();
});
afterAll(() => s.close());

const status = (id: string) => s.page.locator(`[data-section-status="${id}"]`).textContent();

describe('settings page', () => {
  it('shows every section with its status line', async () => {
    await expect.poll(() => status('about')).toBe('Version 1.9.0');
    expect(await status('trading')).toBe('Last used pair · H1');
    expect(await status('display')).toBe('English · System');
    expect(await status('data')).toBe('No backup yet');
    expect(await status('mt5')).toBe('Not connected');
    expect(await status('ai')).toBe('Not set up');
    expect(await status('account')).toBe('');
  });

  it('switches sections without showing the page skeleton again', async () => {
    await s.page.getByRole('button', { name: /^Display/ }).click();
    expect(await s.page.getByText('Loading page…').count()).toBe(0);
    await s.page.getByRole('heading', { name: 'Display', level: 2, exact: true }).waitFor();
    expect(await s.page.getByText('Loading page…').count()).toBe(0);
  });

  it('applies and stores a theme and a text size at once', async () => {
    await s.page.getByRole('button', { name: /^Display/ }).click();
    await s.page.getByRole('radio', { name: 'Dark' }).click();
    expect(await s.page.evaluate(() => document.documentElement.getAttribute('data-theme'))).toBe('dark');
    await s.page.getByRole('radio', { name: 'Larger' }).click();
    await expect.poll(() => s.page.evaluate(() => document.documentElement.style.getPropertyValue('zoom'))).toBe('1.25');
    await expect.poll(() => storedSetting('ui_zoom')).toBe('1.25');
    expect(await storedSetting('theme')).toBe('dark');
    expect(s.page.url()).toContain('#/settings?section=display');
    await s.page.getByRole('radio', { name: 'Default' }).click();
  });

  it('stores an empty session selection as []', async () => {
    await s.page.getByRole('button', { name: /^Trading/ }).click();
    for (const name of ['London', 'New York']) {
      const chip = s.page.getByRole('button', { name, exact: true });
      if ((await chip.getAttribute('aria-pressed')) === 'true') await chip.click();
    }
    await expect.poll(() => storedSetting('active_sessions')).toBe('[]');
  });

  it('opens About from the version link although another section is remembered', async () => {
    await s.page.getByRole('button', { name: 'Version 1.9.0', exact: true }).click();
    await expect
      .poll(() => s.page.locator('[aria-current="page"]').filter({ hasText: 'About & Updates' }).count())
      .toBe(1);
  });

  it('opens the section named in the address, else the remembered one', async () => {
    await s.page.goto(`${s.core.url}#/settings?section=ai`);
    await s.page.getByRole('heading', { name: 'AI Provider', level: 2, exact: true }).waitFor();
    await s.page.goto(`${s.core.url}#/settings?section=foo`);
    // The last pick in this run was Trading.
    await s.page.getByRole('heading', { name: 'Trading', level: 2, exact: true }).waitFor();
  });
});

describe('main layout', () => {
  it('shows "Page not found" beside the sidebar for an unknown path', async () => {
    await s.page.goto(`${s.core.url}#/no-such-page`);
    await expect.poll(() => s.page.getByRole('alert').locator('h1').textContent()).toBe('Page not found');
    expect(await s.page.getByRole('link', { name: 'Settings' }).count()).toBe(1);
    // The release site is out of reach in tests, so the connectivity probe reads offline.
    await s.page.getByRole('status').filter({ hasText: /^Offline$/ }).waitFor();
  });

  it('builds the support report for the current page', async () => {
    await s.page.goto(`${s.core.url}#/settings`);
    await s.page.getByRole('button', { name: 'Contact Support' }).click();
    const dialog = s.page.getByRole('dialog', { name: 'Contact Support' });
    await expect.poll(() => dialog.locator('pre').textContent()).toMatch(/^Vantorell 1\.9\.0 \(Test\)\n.+ · .+\nLanguage: en\nPage: \/settings$/);
    expect(await dialog.getByRole('button', { name: 'Email Support' }).isEnabled()).toBe(true);
    // A press that starts in the dialog and ends on the layer leaves it open.
    const box = (await dialog.boundingBox())!;
    await s.page.mouse.move(box.x + 40, box.y + box.height / 2);
    await s.page.mouse.down();
    await s.page.mouse.move(5, 5);
    await s.page.mouse.up();
    expect(await dialog.count()).toBe(1);
    await s.page.keyboard.press('Escape');
    expect(await dialog.count()).toBe(0);
  });

  it('raised no policy violations', () => {
    expect(s.consoleErrors.filter((e) => /Content Security Policy|Refused/i.test(e))).toEqual([]);
  });
});
