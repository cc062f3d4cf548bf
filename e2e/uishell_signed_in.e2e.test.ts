// The signed-in frame: main layout, sidebar and settings page, signed in for
// real against the local sign-in service.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { focused } from './focus';
import { openSignedInOnSettings, sql, type Session } from './harness';
import { COMPOSITED, endlessAnimations, LIVE_DOT_GLOW } from './styles';

let s: Session;

async function storedSetting(key: string): Promise<string | null> {
  return (await sql<{ value: string }>(s.core, 'SELECT value FROM settings WHERE key = $1', [key]))[0]?.value ?? null;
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
    // The section's status line follows the choice without a reload or another section.
    await expect.poll(() => status('display')).toBe('English · Dark');
    await s.page.getByRole('radio', { name: 'Larger' }).click();
    await expect.poll(() => s.page.evaluate(() => document.documentElement.style.getPropertyValue('zoom'))).toBe('1.25');
    await expect.poll(() => storedSetting('ui_zoom')).toBe('1.25');
    expect(await storedSetting('theme')).toBe('dark');
    expect(s.page.url()).toContain('#/settings?section=display');
    await s.page.getByRole('radio', { name: 'Default' }).click();
  });

  it('draws muted text in the dark theme at a contrast that reads (4.5:1)', async () => {
    await s.page.getByRole('button', { name: /^Display/ }).click();
    await s.page.getByRole('radio', { name: 'Dark' }).click();
    await s.page.getByRole('button', { name: /^Trading/ }).click();
    await s.page.getByRole('heading', { name: 'Trading', level: 2, exact: true }).waitFor();
    const worst = await s.page.evaluate(() => {
      // Colours as the browser computes them: rgb()/rgba() or color(srgb …).
      const rgba = (css: string): number[] => {
        const n = (css.match(/[\d.]+/g) ?? []).map(Number);
        const v = css.startsWith('color(') ? n.slice(0, 3).map((x) => x * 255) : n.slice(0, 3);
        return [...v, n[3] ?? 1];
      };
      const background = (el: Element | null): number[] => {
        if (!el) return [255, 255, 255];
        const [r, g, b, a] = rgba(getComputedStyle(el).backgroundColor);
        if (a >= 1) return [r, g, b];
        const under = background(el.parentElement);
        return [r, g, b].map((c, i) => c * a + under[i] * (1 - a));
      };
      const lum = (c: number[]) =>
        c.map((v) => v / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4)).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
      const ratios = Array.from(document.querySelectorAll('.text-fg-muted'))
        .filter((el) => el.checkVisibility() && (el.textContent ?? '').trim() !== '')
        .map((el) => {
          const [l1, l2] = [lum(rgba(getComputedStyle(el).color).slice(0, 3)), lum(background(el))].sort((x, y) => y - x);
          return (l1 + 0.05) / (l2 + 0.05);
        });
      return ratios.length === 0 ? 0 : Math.min(...ratios);
    });
    expect(worst).toBeGreaterThanOrEqual(4.5);
    await s.page.getByRole('button', { name: /^Display/ }).click();
    await s.page.getByRole('radio', { name: 'System' }).click();
  });

  it('stores an empty session selection as []', async () => {
    await s.page.getByRole('button', { name: /^Trading/ }).click();
    for (const name of ['London', 'New York']) {
      const chip = s.page.getByRole('button', { name, exact: true });
      if ((await chip.getAttribute('aria-pressed')) === 'true') await chip.click();
    }
    await expect.poll(() => storedSetting('active_sessions')).toBe('[]');
  });

  it('stores the last of two quick changes even when the core would finish them out of order', async () => {
    await s.page.getByRole('button', { name: /^Trading/ }).click();
    // The first write is held back until the second has been answered, or a
    // moment has passed when the page waits for the first before sending the second.
    let secondAnswered!: () => void;
    const second = new Promise<void>((resolve) => (secondAnswered = resolve));
    let writes = 0;
    let answered = 0;
    await s.page.route('**/ipc/plugin%3Asql%7Cexecute', async (route) => {
      if (!(route.request().postData() ?? '').includes('active_sessions')) return route.continue();
      const n = ++writes;
      if (n === 1) await Promise.race([second, new Promise((resolve) => setTimeout(resolve, 500))]);
      await route.fulfill({ response: await route.fetch() });
      answered += 1;
      if (n === 2) secondAnswered();
    });
    try {
      expect(await storedSetting('active_sessions')).toBe('[]');
      await s.page.getByRole('button', { name: 'London', exact: true }).click();
      await s.page.getByRole('button', { name: 'New York', exact: true }).click();
      await expect.poll(() => answered).toBe(2);
      expect(await storedSetting('active_sessions')).toBe('["LONDON","NEW_YORK"]');
      await s.page.getByRole('button', { name: /^Display/ }).click();
      await s.page.getByRole('button', { name: /^Trading/ }).click();
      for (const name of ['London', 'New York']) {
        expect(await s.page.getByRole('button', { name, exact: true }).getAttribute('aria-pressed')).toBe('true');
      }
    } finally {
      await s.page.unrouteAll({ behavior: 'wait' });
    }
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
    // The tests' release site answers, so the connectivity probe reads online.
    await s.page.getByRole('status').filter({ hasText: /^Online$/ }).waitFor();
  });

  it('keeps the online dot glowing without having the page repainted on every frame', async () => {
    await s.page.goto(`${s.core.url}#/`);
    await s.page.getByRole('status').filter({ hasText: /^Online$/ }).waitFor();
    const endless = await s.page.evaluate(endlessAnimations);
    expect(endless.filter((a) => a.on.includes('vl-live-dot'))).toEqual(LIVE_DOT_GLOW);
    for (const a of endless) expect(a.properties.filter((p) => !COMPOSITED.includes(p)), a.on).toEqual([]);
    // The ring ends 4 px outside the 7 px dot, as the glow did.
    const ring = await s.page.locator('.vl-live-dot').evaluate((el) => {
      const before = getComputedStyle(el, '::before');
      return { scale: Number(getComputedStyle(el).getPropertyValue('--live-glow-scale')), width: before.width };
    });
    expect(ring.scale * 7).toBeCloseTo(15);
    expect(ring.width).toBe('7px');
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

  it('opens Help & Docs and a page’s help in a new tab of the browser itself, by keyboard', async () => {
    // The site is answered here: tests reach nothing outside this computer.
    await s.page.context().route('https://vantorell.com/**', (r) => r.fulfill({ contentType: 'text/html', body: '<title>docs</title>' }));
    await s.page.goto(`${s.core.url}#/settings`);
    const cases = [
      { open: () => s.page.getByRole('button', { name: 'Help & Docs' }), url: 'https://vantorell.com/docs' },
      { open: () => s.page.getByRole('button', { name: 'How this page works' }), url: 'https://vantorell.com/docs/settings/overview' },
    ];
    for (const c of cases) {
      await c.open().focus();
      const [tab] = await Promise.all([s.page.waitForEvent('popup'), s.page.keyboard.press('Enter')]);
      await tab.waitForLoadState();
      expect(tab.url()).toBe(c.url);
      // The site gets no handle on the journal's page.
      expect(await tab.evaluate(() => window.opener)).toBeNull();
      await tab.close();
    }
  });

  it('says so, with the address, when the browser refuses the new tab, and the keyboard goes back', async () => {
    await s.page.goto(`${s.core.url}#/settings`);
    // What a browser that blocks the tab answers.
    await s.page.evaluate(() => {
      window.open = () => null;
    });
    const help = s.page.getByRole('button', { name: 'Help & Docs' });
    await help.focus();
    await s.page.keyboard.press('Enter');
    const notice = s.page.getByRole('alert').filter({ hasText: 'new tab' });
    await notice.waitFor();
    expect(await notice.textContent()).toContain('Your browser didn’t open a new tab. Open https://vantorell.com/docs yourself.');
    await expect.poll(() => focused(s.page)).toMatchObject({ name: 'Dismiss' });
    await s.page.keyboard.press('Enter');
    await notice.waitFor({ state: 'detached' });
    expect(await help.evaluate((el) => el === document.activeElement)).toBe(true);
    await s.page.reload();
  });

  it('raised no policy violations', () => {
    expect(s.consoleErrors.filter((e) => /Content Security Policy|Refused/i.test(e))).toEqual([]);
  });
});
