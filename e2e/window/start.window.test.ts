// The first page a trader meets in the window is drawn with the interface's
// own style sheets, exactly as a browser draws it, and the window's scheme
// answers files it does not have as missing, not with the entry page.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { openSession, type Session as BrowserSession } from '../harness';
import { keepScreenshot, openWindow, type Window } from './window';

// Kit elements of the sign-in page and what their style sheet sets on them.
const PROBES: Record<string, string[]> = {
  body: ['background-color', 'color', 'font-size', '-webkit-user-select', 'font-variant-numeric'],
  'button[type=submit]': ['background-color', 'color', 'border-radius', 'height', 'font-weight', 'display'],
  'input[type=email]': ['border-radius', 'height', 'font-size', 'background-color'],
  h1: ['font-size', 'font-weight', 'line-height'],
  'img[src*="logo-mark"]': ['height'],
};

type Probed = Record<string, Record<string, string> | null>;

function probe(probes: Record<string, string[]>): Probed {
  const out: Probed = {};
  for (const [selector, props] of Object.entries(probes)) {
    const el = document.querySelector(selector);
    if (!el) {
      out[selector] = null;
      continue;
    }
    const style = getComputedStyle(el);
    // Engines round fractions of a pixel differently.
    const value = (p: string) => style.getPropertyValue(p).replace(/\d+\.\d+px/g, (n) => `${Math.round(parseFloat(n) * 10) / 10}px`);
    out[selector] = Object.fromEntries(props.map((p) => [p, value(p)]));
  }
  return out;
}

const SIGN_IN_SHOWN = `document.querySelector('button[type=submit]') && document.fonts.status === 'loaded'`;

describe('the window at start', () => {
  let win: Window;
  let browser: BrowserSession;
  beforeAll(async () => {
    [win, browser] = await Promise.all([openWindow(), openSession({ onboarded: false })]);
  });
  afterAll(async () => {
    await win?.close();
    await browser?.close();
  });

  test('the sign-in page is styled as in the browser', async () => {
    await win.session.waitFor(SIGN_IN_SHOWN);
    const inWindow = await win.session.execute<Probed>(`return (${probe.toString()})(arguments[0]);`, PROBES);
    // The style sheet itself, not only the browser's defaults.
    expect(inWindow['button[type=submit]']).toMatchObject({ 'border-radius': '8px', height: '40px', 'font-weight': '600' });
    expect(inWindow['img[src*="logo-mark"]']).toEqual({ height: '18px' });

    await browser.page.waitForFunction(() => document.querySelector('button[type=submit]') && document.fonts.status === 'loaded');
    const inBrowser = await browser.page.evaluate(probe, PROBES);
    expect(inWindow).toEqual(inBrowser);

    const file = await keepScreenshot(win.session, 'sign-in');
    await browser.page.screenshot({ path: file.replace(/\.png$/, '.chromium.png') });
  });

  test('a missing file is not found, a route is the entry page', async () => {
    const answers = await win.session.executeAsync<Array<[number, string]>>(`
      const done = arguments[arguments.length - 1];
      Promise.all(['/assets/missing-abc.js', '/assets/index-old.css', '/favicon.ico', '/settings'].map((p) =>
        fetch(p).then((r) => [r.status, r.headers.get('Content-Type') || ''], (e) => [0, String(e)])))
        .then(done);`);
    expect(answers.slice(0, 3).map(([status]) => status)).toEqual([404, 404, 404]);
    expect(answers[3][0]).toBe(200);
    expect(answers[3][1]).toMatch(/^text\/html/);
  });
});
