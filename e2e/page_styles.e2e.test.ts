// Every page and section, opened first after a start with no other page
// visited before it, must bring the styles of what it draws. Each page loads
// its own style sheet with its code, so a control whose styles live in
// another page's sheet is drawn with the browser's defaults until that other
// page has been visited once. The check: every class an element of the page
// carries that some sheet of the interface styles is styled by a sheet the
// page has loaded. (Classes no sheet names are hooks, not looks.)
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addTrade, answerSessionAsSignedIn, coreCall, openSession, sql, storeSetting, type Session } from './harness';
import { borrowed, contrast, pageClasses, selectorPattern, styledAnywhere, textsOnGround } from './styles';

async function borrowedClasses(page: Page, styled: ReadonlySet<string>): Promise<string[]> {
  return borrowed(await page.evaluate(pageClasses, selectorPattern), styled);
}

/** Opens `path` as the first page of a fresh start and waits until it is drawn. */
async function openFirst(s: Session, path: string, ready: (p: Page) => Locator): Promise<void> {
  await s.page.goto(`${s.core.url}#${path}`);
  await s.page.reload();
  await ready(s.page).waitFor();
  await expect.poll(() => s.page.locator('.vk-skel:visible').count()).toBe(0);
}

const heading = (name: string, level?: number) => (p: Page) => p.getByRole('heading', { name, exact: true, level });

interface Case {
  path: string;
  ready: (p: Page) => Locator;
  /** Brings out what the page shows only on request (a panel, a dialog). */
  open?: (p: Page) => Promise<unknown>;
}

const HOUR = 3600;
const START = Date.UTC(2026, 0, 5) / 1000;

let s: Session;
let tradeId = 0;
const styled = styledAnywhere();

beforeAll(async () => {
  s = await openSession();
  await answerSessionAsSignedIn(s.page);
  // Enough candles for the searches and readings to draw their full pages.
  const closes = Array.from({ length: 400 }, (_, i) => 2300 + 12 * Math.sin(i / 7) + 0.05 * i);
  await sql(
    s.core,
    `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ${closes
      .map((_, i) => `('XAUUSD', 'H1', $${i * 5 + 1}, $${i * 5 + 2}, $${i * 5 + 3}, $${i * 5 + 4}, $${i * 5 + 5})`)
      .join(', ')}`,
    closes.flatMap((close, i) => {
      const open = i === 0 ? close : closes[i - 1];
      return [START + i * HOUR, open, Math.max(open, close) + 1, Math.min(open, close) - 1, close];
    }),
  );
  await addTrade(s.core, '2026-01-20T09:30', { entry: 2300, stopLoss: 2290, takeProfit: 2320, outcome: 'WIN' });
  await sql(s.core, "INSERT INTO setups (name) VALUES ('Breakout')").catch(() => undefined);
  tradeId = (await sql<{ id: number }>(s.core, 'SELECT id FROM trades'))[0].id;
  // One in this month too, so the journal opens on a row.
  const now = new Date();
  await addTrade(s.core, `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-01T09:30`, { outcome: 'LOSS' });
  await storeSetting(s.core, 'active_pair', 'XAUUSD');
});
afterAll(async () => {
  await s.close();
});

const signedIn: Case[] = [
  { path: '/', ready: heading('Dashboard', 1) },
  { path: '/timeline', ready: heading('Timeline Chart', 1) },
  { path: '/patterns', ready: (p) => p.getByRole('region', { name: 'Average move', exact: true }) },
  { path: '/ai', ready: heading('AI Analysis', 1) },
  { path: '/chat', ready: heading('AI Chat', 1) },
  { path: '/journal', ready: heading('Journal', 1), open: (p) => p.getByRole('button', { name: /^Filters/ }).click() },
  { path: '/rules', ready: heading('Checklist & Rules', 1) },
  { path: '/market-data', ready: heading('Market Data', 1) },
  {
    path: '/journal/new',
    ready: (p) => p.getByRole('dialog', { name: 'Pre-Trade Checklist' }),
    open: async (p) => {
      const checklist = p.getByRole('dialog', { name: 'Pre-Trade Checklist' });
      await expect.poll(() => checklist.getByRole('checkbox').count()).toBeGreaterThan(0);
      for (const box of await checklist.getByRole('checkbox').all()) await box.check();
      await checklist.getByRole('button', { name: 'Continue to Log Trade' }).click();
      await heading('Log Trade', 1)(p).waitFor();
    },
  },
  { path: '/journal/:id', ready: heading('Edit Trade', 1) },
  { path: '/settings?section=trading', ready: heading('Trading', 2) },
  { path: '/settings?section=display', ready: heading('Display', 2) },
  { path: '/settings?section=data', ready: heading('Data & Storage', 2) },
  { path: '/settings?section=mt5', ready: heading('MetaTrader 5', 2) },
  { path: '/settings?section=ai', ready: heading('AI Provider', 2) },
  {
    path: '/settings?section=account',
    ready: heading('Account', 2),
    open: async (p) => {
      await p.getByRole('button', { name: 'Delete Account' }).click();
      await p.getByRole('dialog', { name: 'Delete your account?' }).waitFor();
    },
  },
  { path: '/settings?section=about', ready: heading('About & Updates', 2) },
  { path: '/welcome/1', ready: heading('Welcome, Test. Let’s set up Vantorell.', 1) },
  { path: '/welcome/2', ready: heading('How do you trade?', 1) },
  { path: '/welcome/3', ready: heading('Bring in your candles', 1) },
  { path: '/welcome/4', ready: heading('Choose your AI assistant', 1) },
  { path: '/welcome/5', ready: heading('You’re all set, Test.', 1) },
];

describe('styles of a page opened first', () => {
  it.each(signedIn)('$path draws with its own styles', async ({ path, ready, open }) => {
    await openFirst(s, path.replace(':id', String(tradeId)), ready);
    await open?.(s.page);
    expect(await borrowedClasses(s.page, styled)).toEqual([]);
  });

  it('loads every page without an error in the console', () => {
    expect(s.consoleErrors).toEqual([]);
  });

  it.each([
    { path: '/sign-in', ready: heading('Welcome back', 1) },
    { path: '/sign-up', ready: heading('Create your account', 1) },
    { path: '/forgot-password', ready: heading('Reset your password', 1) },
  ])('$path draws with its own styles for a guest', async ({ path, ready }) => {
    await coreCall(s.core, 'auth_sign_out');
    await openFirst(s, path, ready);
    expect(await borrowedClasses(s.page, styled)).toEqual([]);
  });
});

// Every text colour of the theme against every surface it is drawn on, and
// the fills that carry white text, measured as the browser resolves them.
// A token that drops under its minimum fails here, whichever page uses it.
const SURFACES = ['--bg-app', '--bg-surface', '--bg-elevated', '--bg-sidebar'];
const TEXT_COLOURS = ['--fg', '--fg-secondary', '--fg-muted', '--primary', '--accent', '--bull', '--bear', '--warn', '--lit'];
const TEXT = 4.5;
const CONTROL = 3;
const pairs: [text: string, ground: string, minimum: number][] = [
  ...TEXT_COLOURS.flatMap((fg) => SURFACES.map((bg): [string, string, number] => [fg, bg, TEXT])),
  // Badges and notices: a tone on its own subtle fill.
  ...['accent', 'bull', 'bear', 'warn'].map((tone): [string, string, number] => [`--${tone}`, `--${tone}-subtle`, TEXT]),
  // The orange badge: its tone on itself at 15 % over a card.
  ['--lit', 'color-mix(in srgb, var(--lit) 15%, var(--bg-surface))', TEXT],
  ['--fg-on-accent', '--primary-fill', TEXT],
  ['--fg-on-accent', '--bear-fill', TEXT],
  ['--fg-on-accent', '--bull-fill', TEXT],
  // Focus rings, filled buttons and the edges of fields stand out from the
  // page around them.
  ...['--bg-app', '--bg-surface'].flatMap((bg): [string, string, number][] => [
    ['--primary', bg, CONTROL],
    ['--primary-fill', bg, CONTROL],
    ['--line-control', bg, CONTROL],
  ]),
  ['--line-control', '--bg-elevated', CONTROL],
];

/** Runs in the page: the contrast of each pair with the theme as it stands. */
function measureContrast(list: [string, string, number][]): { pair: string; ratio: number }[] {
  const probe = document.createElement('div');
  document.body.append(probe);
  const resolve = (value: string): number[] => {
    probe.style.color = value.startsWith('--') ? `var(${value})` : value;
    const css = getComputedStyle(probe).color;
    const n = (css.match(/[\d.]+/g) ?? []).map(Number);
    return css.startsWith('color(') ? n.slice(0, 3).map((x) => x * 255) : n.slice(0, 3);
  };
  const luminance = (c: number[]) =>
    c
      .map((v) => v / 255)
      .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const out = list.map(([fg, bg]) => {
    const [hi, lo] = [luminance(resolve(fg)), luminance(resolve(bg))].sort((a, b) => b - a);
    return { pair: `${fg} on ${bg}`, ratio: Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100 };
  });
  probe.remove();
  return out;
}

describe('contrast of the theme colours', () => {
  it.each([
    { theme: 'light', scheme: 'light' as const },
    { theme: 'dark', scheme: 'light' as const },
    // No stored choice on a system that prefers dark: the media query's set.
    { theme: null, scheme: 'dark' as const },
  ])('reads in the $theme theme ($scheme system)', async ({ theme, scheme }) => {
    const context = await s.browser.newContext({ colorScheme: scheme });
    try {
      const page = await context.newPage();
      await page.goto(s.core.url);
      await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--fg').trim() !== '');
      await page.evaluate((t) => {
        if (t === null) document.documentElement.removeAttribute('data-theme');
        else document.documentElement.setAttribute('data-theme', t);
      }, theme);
      const measured = await page.evaluate(measureContrast, pairs);
      const below = measured.filter((m, i) => m.ratio < pairs[i][2]).map((m) => `${m.pair} ${m.ratio}:1`);
      expect(below).toEqual([]);
      // The fields themselves are drawn with that edge, on a card.
      const edges = await page.evaluate(() =>
        ['input', 'select', 'textarea'].map((tag) => {
          const field = document.createElement(tag);
          field.className = 'vk-input';
          document.body.append(field);
          const colour = getComputedStyle(field).borderTopColor;
          field.remove();
          return colour;
        }),
      );
      const fieldPairs = edges.map((c): [string, string, number] => [c, '--bg-surface', CONTROL]);
      expect((await page.evaluate(measureContrast, fieldPairs)).filter((m) => m.ratio < CONTROL)).toEqual([]);
      // The dark set really applied (a light set measured twice would pass too).
      const ground = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
      expect(ground).toBe(theme === 'light' ? 'rgb(255, 255, 255)' : 'rgb(11, 14, 20)');
    } finally {
      await context.close();
    }
  });
});

// The colours real controls paint with, read from the page as drawn: a token
// measured alone would not notice a control that takes the wrong one (a
// filled button on the lighter tone of its hue, muted text on a hover fill or
// on the danger card's tint).
interface ControlCase {
  name: string;
  path: string;
  ready: (p: Page) => Locator;
  /** The controls whose every text is measured on its ground, after `hover` (when given) is under the pointer. */
  measure: (p: Page) => Locator;
  hover?: (p: Page) => Locator;
}

const controls: ControlCase[] = [
  {
    name: 'the primary button',
    path: '/journal',
    ready: heading('Journal', 1),
    measure: (p) => p.locator('.vk-btn--primary').first(),
  },
  {
    name: 'a hovered journal row',
    path: '/journal',
    ready: heading('Journal', 1),
    hover: (p) => p.locator('.vj-table tbody tr').first(),
    measure: (p) => p.locator('.vj-table tbody tr').first(),
  },
  {
    name: 'a hovered settings section with its status line',
    path: '/settings?section=trading',
    ready: heading('Trading', 2),
    hover: (p) => p.locator('.st-nav__item:not(.st-nav__item--selected)').filter({ hasText: 'Display' }),
    measure: (p) => p.locator('.st-nav__item:not(.st-nav__item--selected)').filter({ hasText: 'Display' }),
  },
  {
    name: 'the danger zone and its button',
    path: '/settings?section=account',
    ready: heading('Account', 2),
    measure: (p) => p.locator('.vk-card--danger'),
  },
];

describe('contrast of the controls as drawn', () => {
  // The guest pages above signed the trader out.
  beforeAll(() => answerSessionAsSignedIn(s.page));

  it.each(['light', 'dark'].flatMap((theme) => controls.map((c) => ({ ...c, theme }))))('$name reads in the $theme theme', async ({ path, ready, hover, measure, theme }) => {
    await openFirst(s, path, ready);
    await s.page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    if (hover) await hover(s.page).hover();
    else await s.page.mouse.move(0, 0);
    const target = measure(s.page);
    await target.waitFor();
    const texts = await target.evaluate(textsOnGround);
    expect(texts.length).toBeGreaterThan(0);
    const below = texts.filter((x) => contrast(x.colour, x.ground) < TEXT).map((x) => `${x.text}: ${x.colour} on ${x.ground} ${contrast(x.colour, x.ground).toFixed(2)}:1`);
    expect(below).toEqual([]);
    // The hover really applied: the row's ground is the hover fill.
    if (hover) {
      const fill = await s.page.evaluate(() => {
        const probe = document.createElement('div');
        probe.style.background = 'var(--bg-hover)';
        document.body.append(probe);
        const c = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return c;
      });
      expect(texts.map((x) => x.ground)).toContain(fill);
    }
  });
});

describe('keyboard focus on text fields', () => {
  beforeAll(() => answerSessionAsSignedIn(s.page));

  it.each(['light', 'dark'])('shows a ring that stands out in the %s theme', async (theme) => {
    await openFirst(s, `/journal/${tradeId}`, heading('Edit Trade', 1));
    await s.page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme);
    const field = s.page.getByLabel('Entry', { exact: true });
    // Left with Tab and come back to with Shift+Tab, as a keyboard would.
    await field.focus();
    await s.page.keyboard.press('Tab');
    await s.page.keyboard.press('Shift+Tab');
    expect(await field.evaluate((el) => el === document.activeElement && el.matches(':focus-visible'))).toBe(true);
    const ring = await field.evaluate((el) => {
      const style = getComputedStyle(el);
      let ground = 'rgba(0, 0, 0, 0)';
      for (let at = el.parentElement; at && /rgba\(.*, 0\)$/.test(ground); at = at.parentElement) ground = getComputedStyle(at).backgroundColor;
      return { style: style.outlineStyle, width: parseFloat(style.outlineWidth), colour: style.outlineColor, field: style.backgroundColor, ground };
    });
    expect(ring.style).not.toBe('none');
    expect(ring.width).toBeGreaterThanOrEqual(2);
    // Against the page around the field and the field's own fill.
    expect(contrast(ring.colour, ring.ground)).toBeGreaterThanOrEqual(CONTROL);
    expect(contrast(ring.colour, ring.field)).toBeGreaterThanOrEqual(CONTROL);
  });
});
