// In the window too, a page opened first after a start draws with styles it
// loads itself: the window's scheme serves each page's sheet with its code,
// and no control borrows its look from a page not yet visited.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { startReleaseSite, type ReleaseSite } from '../release_site';
import {
  borrowed,
  COMPOSITED,
  drawnWhole,
  endlessAnimations,
  LIVE_DOT_GLOW,
  pageClasses,
  selectorPattern,
  startScreenFrame,
  styledAnywhere,
  type EndlessAnimation,
  type PageClasses,
  type StartFrame,
} from '../styles';
import type { Session } from './webdriver';
import { heading, keepScreenshot, openWindow, signUpToDashboard, type Window } from './window';

const drawn = (text: string) => `${heading(text)} && ![...document.querySelectorAll('.vk-skel')].some((e) => e.checkVisibility())`;

async function openFirst(s: Session, path: string, title: string): Promise<void> {
  // The old document is marked, so nothing it still shows can pass for the new one.
  await s.execute(`window.stale = true; setTimeout(() => { location.hash = ${JSON.stringify(path)}; location.reload(); });`);
  const fresh = `!window.stale && location.hash === ${JSON.stringify(`#${path}`)} && ${drawn(title)}`;
  await s.waitFor(fresh);
}

describe('styles of a page opened first in the window', () => {
  let win: Window;
  let s: Session;
  const styled = styledAnywhere();
  beforeAll(async () => {
    win = await openWindow();
    s = win.session;
    await signUpToDashboard(s, `styles.${process.pid}@example.com`);
  });
  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail') await keepScreenshot(s, `failed-${ctx.task.name.replace(/\W+/g, '-')}`).catch(() => undefined);
  });
  afterAll(async () => {
    await win?.close();
  });

  test.each([
    ['/welcome/2', 'How do you trade?'],
    ['/', 'Dashboard'],
    ['/journal', 'Journal'],
    ['/settings?section=trading', 'Trading'],
  ])('%s draws with its own styles', async (path, title) => {
    await openFirst(s, path, title);
    const classes = await s.execute<PageClasses>(`return (${pageClasses.toString()})(arguments[0]);`, selectorPattern);
    expect(borrowed(classes, styled)).toEqual([]);
  });
});

describe('the start screen in the window', () => {
  let win: Window;
  afterAll(async () => {
    await win?.close();
  });

  // The window cannot hold a sheet back, so it takes every later one away:
  // the entry page's markup, as the scheme serves it, drawn with the first
  // sheet the page loads and nothing else.
  test('is drawn whole by the first sheet the page loads', async () => {
    win = await openWindow();
    const s = win.session;
    await s.waitFor(`document.querySelector('button[type=submit]')`);
    const frame = await s.executeAsync<StartFrame | string>(`
      const done = arguments[arguments.length - 1];
      fetch('/').then((r) => r.text()).then((html) => {
        const entry = new DOMParser().parseFromString(html, 'text/html');
        const first = entry.querySelector('link[rel=stylesheet]');
        if (!first) return done('the entry page loads no style sheet');
        const href = new URL(first.getAttribute('href'), location.href).href;
        for (const sheet of [...document.styleSheets]) sheet.disabled = sheet.href !== href;
        if (![...document.styleSheets].some((sheet) => sheet.href === href && !sheet.disabled)) return done('the first sheet is not in the page');
        // Before the root, where the rule that hides it behind a drawn root does not reach.
        const screen = entry.querySelector('.vk-start-screen');
        document.body.prepend(document.importNode(screen, true));
        // The sign-in form's focused field would keep the page scrolled to it, below the screen.
        document.activeElement?.blur();
        document.body.scrollTop = 0;
        requestAnimationFrame(() => done((${startScreenFrame.toString()})()));
      }, (e) => done(String(e)));`);
    expect(typeof frame === 'string' ? frame : drawnWhole(frame) || frame).toBe(true);
    await keepScreenshot(s, 'start-screen-first-sheet');
  });
});

describe('the online dot in the window', () => {
  let win: Window;
  let site: ReleaseSite;
  afterAll(async () => {
    await win?.close();
    await site?.close();
  });

  test('glows on the compositor alone, as in the browser', async () => {
    // A release site that answers, so the window reads online.
    site = await startReleaseSite();
    win = await openWindow({ env: { VANTORELL_RELEASES_URL: site.manifestUrl } });
    const s = win.session;
    await signUpToDashboard(s, `online.${process.pid}@example.com`);
    await s.waitFor(`[...document.querySelectorAll('[role=status]')].some((e) => e.textContent.trim() === 'Online')`);
    const endless = await s.execute<EndlessAnimation[]>(`return (${endlessAnimations.toString()})();`);
    expect(endless.filter((a) => a.on.includes('vl-live-dot'))).toEqual(LIVE_DOT_GLOW);
    for (const a of endless) expect(a.properties.filter((p) => !COMPOSITED.includes(p)), a.on).toEqual([]);
    // Held at the widest ring, for a person to look at.
    await s.execute(`document.getAnimations().forEach((a) => { a.pause(); a.currentTime = 1000; });`);
    await keepScreenshot(s, 'online-dot');
  });
});
