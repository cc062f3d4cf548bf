// The interface shell in a real browser against the real core: the journal
// gate, the sign-in guard and the appearance applied at start.
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { configureBridge, invoke } from '../ui/bridge';
import { startCore, type Core } from '../ui/test/core';
import { answerSessionAsSignedIn, openSession, type Session } from './harness';
import { drawnWhole, startScreenFrame, type StartFrame } from './styles';
import { startReleaseSite, type ReleaseSite } from './release_site';

let session: Session | null = null;
let site: ReleaseSite | null = null;
afterEach(async () => {
  await session?.close();
  session = null;
  await site?.close();
  site = null;
});

/** Writes to the journal through the core, as the page would, then stops that core. */
async function prepareJournal(statements: Array<[string, unknown[]]>): Promise<string> {
  const home = mkdtempSync(join(tmpdir(), 'vantorell-e2e-'));
  const core: Core = await startCore({ home });
  try {
    configureBridge({ baseUrl: core.baseUrl, key: core.key });
    const db = await invoke<string>('plugin:sql|load', { db: 'sqlite:vantorell.db' });
    for (const [query, values] of statements) await invoke('plugin:sql|execute', { db, query, values });
    // Everything into the main file, so its bytes can be compared later.
    await invoke('plugin:sql|select', { db, query: 'PRAGMA wal_checkpoint(TRUNCATE)', values: [] });
  } finally {
    await core.stop();
  }
  return home;
}

const setting = (key: string, value: string): [string, unknown[]] => [
  'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
  [key, value],
];

/** Every frame from the document's first, recorded just before it is painted. */
const START_SCREEN_PROBE = `(() => {
  const frames = [];
  window.__startFrames = frames;
  const frame = ${startScreenFrame.toString()};
  const tick = () => {
    if (document.documentElement) frames.push(frame());
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
})()`;

/** Each time the start screen went or came back, frame by frame. */
const changesOf = (frames: StartFrame[]) => frames.filter((f, i) => i > 0 && f.shown !== frames[i - 1].shown).map((f) => (f.shown ? 'back' : 'gone'));

const policyViolations = (s: Session) => s.consoleErrors.filter((e) => /Content Security Policy|Refused/i.test(e));

describe('journal gate', () => {
  it('names a journal from a newer version, offers the update check and leaves the file untouched', async () => {
    const home = await prepareJournal([
      [
        'INSERT INTO _migrations (version, description, success, checksum, execution_time) VALUES (99, $1, 1, $2, 0)',
        ['from a newer version', 'x'],
      ],
    ]);
    const file = join(home, '.local', 'share', 'com.vantorell.journal.test', 'vantorell.db');
    const before = createHash('sha256').update(readFileSync(file)).digest('hex');

    site = await startReleaseSite();
    site.setManifest({
      platforms: { 'linux-x64': { version: '1.9.0', date: '2026-12-01', url: `${site.origin}/downloads/` } },
    });
    session = await openSession({ home, env: { VANTORELL_RELEASES_URL: site.manifestUrl } });
    const { page } = session;
    const alert = page.getByRole('alert');
    await expect.poll(() => alert.locator('h1').textContent()).toBe('Vantorell couldn’t open your journal');
    // The appearance could not be read either; the page shows itself all the same.
    await expect.poll(() => alert.isVisible()).toBe(true);
    expect(await alert.locator('p').first().textContent()).toBe(
      'Your trades and screenshots are safe on this computer. Your journal was last opened by a newer version of Vantorell. Install the latest version to open it.',
    );
    await alert.getByText('Error details').click();
    expect(await alert.locator('pre').textContent()).toBe(
      'Vantorell 1.9.0\nmigration 99 was previously applied but is missing in the resolved migrations',
    );

    // The release site offers nothing newer than this build.
    await alert.getByRole('button', { name: 'Check for Updates' }).click();
    await expect.poll(() => alert.getByText('You’re on the latest version.').count()).toBe(1);

    expect(policyViolations(session)).toEqual([]);
    await session.close();
    session = null;
    expect(createHash('sha256').update(readFileSync(file)).digest('hex')).toBe(before);
  });
});

describe('sign-in guard', () => {
  it.each([
    ['', '/'],
    ['#/journal', '/journal'],
    ['#/no-such-page', '/no-such-page'],
  ])('sends a signed-out visitor of "%s" to /sign-in with from %s', async (hash, from) => {
    session = await openSession();
    const { page } = session;
    if (hash) await page.goto(`${session.core.url}${hash}`);
    await expect.poll(() => page.evaluate(() => window.location.hash)).toBe('#/sign-in');
    expect(await page.evaluate(() => (window.history.state as { usr?: { from?: string } }).usr?.from)).toBe(from);
    expect(policyViolations(session)).toEqual([]);
  });
});

describe('appearance at start', () => {
  it('applies the stored theme, font, weight, zoom and language', async () => {
    const home = await prepareJournal([
      setting('theme', 'dark'),
      setting('font_family', 'poppins'),
      setting('font_weight', 'thick'),
      setting('ui_zoom', '1.25'),
      setting('language', 'id'),
    ]);
    session = await openSession({ home });
    const { page } = session;
    const root = () =>
      page.evaluate(() => {
        const el = document.documentElement;
        return {
          theme: el.getAttribute('data-theme'),
          font: el.style.getPropertyValue('--app-font'),
          stroke: el.style.getPropertyValue('--app-text-stroke'),
          zoom: el.style.getPropertyValue('zoom'),
          lang: el.lang,
          background: getComputedStyle(document.body).backgroundColor,
          poppinsSheets: [...document.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')].filter((l) => /\/assets\/[4-7]00-[^/]*\.css$/.test(l.href)).length,
        };
      });
    // The font sheets and the zoom call settle in either order: wait for all of it.
    await expect
      .poll(root)
      .toMatchObject({
        font: 'Poppins, ui-sans-serif, system-ui, sans-serif',
        theme: 'dark',
        stroke: '0.3px',
        zoom: '1.25',
        lang: 'id',
        background: 'rgb(11, 14, 20)',
      });
    const seen = await root();
    // The four Poppins weights.
    expect(seen.poppinsSheets).toBe(4);
    // A visible text in Indonesian: the title of the sign-in page a guest is sent to.
    await page.getByRole('heading', { level: 1, name: 'Selamat datang kembali' }).waitFor();
    expect(policyViolations(session)).toEqual([]);
  });

  it('paints no frame in other colours or at another size on six starts', async () => {
    const home = await prepareJournal([setting('theme', 'dark'), setting('ui_zoom', '1.25')]);
    // Every frame from the document's first, recorded just before it is painted.
    const probe = `(() => {
      const frames = [];
      window.__frames = frames;
      const tick = () => {
        const el = document.documentElement;
        if (el) {
          frames.push({
            hidden: getComputedStyle(el).visibility === 'hidden',
            theme: el.getAttribute('data-theme'),
            // The zoom in effect, whoever set it (the entry page or the interface).
            zoom: getComputedStyle(el).zoom,
            background: document.body ? getComputedStyle(document.body).backgroundColor : 'rgba(0, 0, 0, 0)',
          });
        }
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    })()`;
    session = await openSession({
      home,
      context: { colorScheme: 'light' },
      beforeLoad: async (page) => {
        await page.addInitScript(probe);
      },
    });
    const { page } = session;
    type Frame = { hidden: boolean; theme: string | null; zoom: string; background: string };
    for (let start = 1; start <= 6; start++) {
      if (start > 1) await page.reload();
      await page.waitForFunction(() => (window as unknown as { __frames: Frame[] }).__frames.filter((f) => !f.hidden).length >= 3);
      const frames = await page.evaluate(() => (window as unknown as { __frames: Frame[] }).__frames);
      // A hidden frame paints nothing, not even a background; a shown one is dark at 125 %.
      const wrong = frames.filter((f) =>
        f.hidden ? f.background !== 'rgba(0, 0, 0, 0)' : f.theme !== 'dark' || f.zoom !== '1.25' || f.background !== 'rgb(11, 14, 20)',
      );
      expect(wrong, `start ${start}`).toEqual([]);
    }
  });

  it('draws nothing of the start screen while its style sheet is on its way', async () => {
    session = await openSession();
    const { page } = session;
    let release!: () => void;
    const released = new Promise<void>((r) => (release = r));
    await page.route('**/assets/index-*.css', async (route) => {
      await released;
      await route.continue().catch(() => undefined);
    });
    await page.reload({ waitUntil: 'commit' });
    // Without its sheet the screen would lay out as plain markup: the logo
    // at its own size, the name as body text.
    const shown = () =>
      page.evaluate(() => {
        const screen = document.querySelector('.vk-start-screen');
        const logo = document.querySelector<HTMLImageElement>('.vk-start-screen img');
        return { screen: screen?.checkVisibility() ?? null, logoWidth: logo?.getBoundingClientRect().width ?? null };
      });
    // Polled by the clock: no frame is drawn while the sheet is held.
    await page.waitForFunction(() => document.querySelector('.vk-start-screen img') !== null, null, { polling: 50 });
    expect(await shown()).toEqual({ screen: false, logoWidth: 0 });
    release();
    await page.getByRole('heading', { level: 1, name: 'Welcome back' }).waitFor();
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(255, 255, 255)');
  });

  it('draws the start screen whole in every frame while each later sheet is on its way, and takes it away once', async () => {
    // The sheets a start loads after the entry page's own, learnt from one start.
    session = await openSession({ beforeLoad: async (page) => {
        await page.addInitScript(START_SCREEN_PROBE);
      }, });
    const { page } = session;
    const later = new Set<string>();
    page.on('request', (r) => {
      if (r.resourceType() === 'stylesheet' && !/\/assets\/index-[^/]*\.css$/.test(r.url())) later.add(new URL(r.url()).pathname);
    });
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Welcome back' }).waitFor();
    expect(later.size).toBeGreaterThan(0);

    // Each later sheet held back alone, then all of them at once.
    for (const held of [...[...later].map((p) => [p]), [...later]]) {
      let release!: () => void;
      const released = new Promise<void>((r) => (release = r));
      const asked = new Set<string>();
      const allAsked = new Promise<void>((resolve) =>
        page.route(
          (url) => held.includes(url.pathname),
          async (route) => {
            asked.add(new URL(route.request().url()).pathname);
            if (asked.size === held.length) resolve();
            await released;
            await route.continue().catch(() => undefined);
          },
        ),
      );
      await page.reload({ waitUntil: 'commit' });
      await allAsked;
      release();
      await page.getByRole('heading', { level: 1, name: 'Welcome back' }).waitFor();
      await page.unrouteAll({ behavior: 'wait' });
      const frames = await page.evaluate(() => (window as unknown as { __startFrames: StartFrame[] }).__startFrames);
      const what = `held ${held.join(', ')}`;
      const shown = frames.filter((f) => f.shown);
      expect(shown.length, what).toBeGreaterThan(0);
      // Drawn as the interface draws its own logo and skeleton, in every frame.
      expect(shown.filter((f) => !drawnWhole(f)), what).toEqual([]);
      // Shown, then gone for good: never back after it first went.
      expect(changesOf(frames), what).toEqual(['gone']);
    }

    // A signed-in start empties the root while it checks whose journal is
    // open (held here until that empty root has been drawn): the start
    // screen, gone once, stays gone.
    await answerSessionAsSignedIn(page);
    let answer!: () => void;
    const answered = new Promise<void>((r) => (answer = r));
    const claimAsked = new Promise<void>((resolve) =>
      page.route('**/ipc/local_data_claim', async (route) => {
        resolve();
        await answered;
        await route.continue().catch(() => undefined);
      }),
    );
    await page.goto(`${session.core.url}#/settings`);
    await page.reload({ waitUntil: 'commit' });
    await claimAsked;
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    answer();
    await page.getByRole('heading', { level: 1, name: 'Settings' }).waitFor();
    await page.unrouteAll({ behavior: 'wait' });
    const frames = await page.evaluate(() => (window as unknown as { __startFrames: StartFrame[] }).__startFrames);
    expect(frames.filter((f) => f.shown).length).toBeGreaterThan(0);
    expect(changesOf(frames)).toEqual(['gone']);
  });

  it('shows the start screen dark and at 125 % before the interface has run', async () => {
    const home = await prepareJournal([setting('theme', 'dark'), setting('ui_zoom', '1.25')]);
    session = await openSession({
      home,
      context: { colorScheme: 'light' },
      // The interface's code never arrives: what shows is the entry page alone.
      beforeLoad: async (page) => {
        await page.route('**/assets/index-*.js', (route) => route.abort());
      },
    });
    const { page } = session;
    await page.getByText('Vantorell', { exact: true }).waitFor();
    const look = await page.evaluate(() => {
      const el = document.documentElement;
      return {
        visibility: getComputedStyle(el).visibility,
        zoom: getComputedStyle(el).zoom,
        background: getComputedStyle(document.body).backgroundColor,
      };
    });
    expect(look).toMatchObject({ visibility: 'visible', zoom: '1.25', background: 'rgb(11, 14, 20)' });
    // The logo as drawn, not the picture's own size.
    const frame = await page.evaluate(startScreenFrame);
    expect(drawnWhole(frame, 1.25) || frame).toBe(true);

    // Once the interface runs, its own screen takes over and the start screen goes.
    await page.unrouteAll();
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Welcome back' }).waitFor();
    expect(await page.locator('.vk-start-screen').isVisible()).toBe(false);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(11, 14, 20)');
  });

  it('treats values outside the choices as no choice', async () => {
    const home = await prepareJournal([
      setting('theme', 'blue'),
      setting('font_family', 'comic'),
      setting('font_weight', 'heavy'),
      setting('ui_zoom', '2'),
      setting('language', 'fr'),
    ]);
    session = await openSession({ home });
    const { page } = session;
    await expect.poll(() => page.evaluate(() => document.documentElement.style.getPropertyValue('zoom'))).toBe('1');
    const seen = await page.evaluate(() => {
      const el = document.documentElement;
      return {
        hasTheme: el.hasAttribute('data-theme'),
        font: el.style.getPropertyValue('--app-font'),
        stroke: el.style.getPropertyValue('--app-text-stroke'),
        lang: el.lang,
      };
    });
    expect(seen).toEqual({ hasTheme: false, font: '', stroke: '', lang: 'en' });
    await page.getByRole('heading', { level: 1, name: 'Welcome back' }).waitFor();
  });
});
