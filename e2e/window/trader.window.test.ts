// A new trader's first session in the real window: sign-up with the code the
// sign-in service printed, the first-run setup, a chart pasted from the
// desktop's clipboard, a trade with a screenshot that the timeline then
// shows, and the support details copied to the clipboard.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { localAuthService } from '../auth_service';
import { clipboardText, copyFiles, copyImage } from './desktop';
import { Keys, type ElementRef, type Session } from './webdriver';
import { keepScreenshot, openWindow, type Window } from './window';

// A 2×2 PNG, as a chart program would save one.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGM4oaEhtyCKAUIBAB92BGG+10ipAAAAAElFTkSuQmCC',
  'base64',
);

const heading = (text: string) => `[...document.querySelectorAll('h1, h2')].some((h) => h.textContent.trim() === ${JSON.stringify(text)})`;
const dialogTitled = (text: string) =>
  `[...document.querySelectorAll('[role=dialog]')].find((d) => d.textContent.includes(${JSON.stringify(text)}))`;

function inputLabelled(session: Session, label: string): Promise<ElementRef> {
  const find = `[...document.querySelectorAll('label.vk-field')].find((l) => l.querySelector('.vk-field__label')?.textContent.trim().startsWith(${JSON.stringify(label)}))?.querySelector('input')`;
  return session.waitFor(find).then(() => session.execute<ElementRef>(`return ${find};`));
}

describe('a trader in the window', () => {
  let win: Window;
  let s: Session;
  let files: string;
  beforeAll(async () => {
    win = await openWindow();
    s = win.session;
    files = mkdtempSync(join(tmpdir(), 'vantorell-charts-'));
  });
  // The window as it was when a step failed, for a person to look at.
  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail') await keepScreenshot(s, `failed-${ctx.task.name.replace(/\W+/g, '-')}`).catch(() => undefined);
  });
  afterAll(async () => {
    await win?.close();
    rmSync(files, { recursive: true, force: true });
  });

  test('signs up with the printed code and reaches the dashboard through the first-run setup', async () => {
    const auth = await localAuthService();
    const email = `window.${process.pid}@example.com`;
    await s.clickText('a', 'Create an account');
    await s.waitFor(heading('Create your account'));
    await s.type(await s.find('input[autocomplete=name]'), 'Rina Trader');
    await s.type(await s.find('input[type=email]'), email);
    await s.type(await s.find('input[type=password]'), 'Sunrise42!');
    await s.click(await s.find('.va-consent__box'));
    await s.clickText('button', 'Create Account');

    await s.waitFor(heading('Check your email'));
    // The first box has the focus; each digit moves it on.
    await s.waitFor(`document.activeElement?.getAttribute('aria-label') === 'Digit 1'`);
    await s.keys(await auth.code(email));

    await s.waitFor(heading('Welcome, Rina. Let’s set up Vantorell.'));
    await s.clickText('button', 'Skip setup');
    await s.waitFor(heading('Dashboard'));
    await keepScreenshot(s, 'dashboard');
  });

  test.each([
    ['a picture copied from a program', () => copyImage(join(files, 'chart.png')), 'Drag an image here'],
    ['a chart file copied in a file manager', () => copyFiles(join(files, 'XAUUSD_2026-03-02_09-30-00.png')), 'Detected from file name · XAUUSD_2026-03-02_09-30-00.png'],
  ])('pasting %s with Ctrl+V opens the upload dialog with it', async (_, copy, says) => {
    writeFileSync(join(files, 'chart.png'), PNG);
    writeFileSync(join(files, 'XAUUSD_2026-03-02_09-30-00.png'), PNG);
    const held = await copy();
    try {
      await s.press(Keys.Control, 'v');
      await s.waitFor(dialogTitled('Add Screenshot'));
      await s.waitFor(`${dialogTitled('Add Screenshot')}.textContent.includes(${JSON.stringify(says)}) === ${JSON.stringify(says !== 'Drag an image here')}`);
      // The preview shows the pasted picture itself.
      await s.waitFor(`${dialogTitled('Add Screenshot')}.querySelector('img')?.naturalWidth === 2`);
      await keepScreenshot(s, 'pasted');
      await s.press(Keys.Escape);
      await s.waitFor(`!${dialogTitled('Add Screenshot')}`);
    } finally {
      await held.stop();
    }
  });

  test('logs a trade with a screenshot and finds the screenshot on the timeline', async () => {
    writeFileSync(join(files, 'entry.png'), PNG);
    await s.execute(`location.hash = '#/journal/new';`);
    // The rules arrive after the dialog.
    await s.waitFor(`${dialogTitled('Pre-Trade Checklist')}?.querySelectorAll('input[type=checkbox]').length > 0`);
    const boxes = await s.execute<ElementRef[]>(`return [...${dialogTitled('Pre-Trade Checklist')}.querySelectorAll('input[type=checkbox]')];`);
    for (const box of boxes) await s.click(box);
    await s.waitFor(`${dialogTitled('Pre-Trade Checklist')}.textContent.includes('6 of 6 rules met')`);
    await s.clickText('button', 'Continue to Log Trade');
    await s.waitFor(heading('Log Trade'));
    await s.type(await inputLabelled(s, 'Entry'), '2350.5');
    await s.type(await inputLabelled(s, 'Stop Loss'), '2345');
    await s.type(await s.find('[data-testid="trade-files"]'), join(files, 'entry.png'));
    await s.waitFor(`document.querySelectorAll('[data-shot-key]').length === 1`);
    await s.clickText('button', 'Save Entry');
    await s.waitFor(`location.hash === '#/journal'`);

    await s.execute(`location.hash = '#/timeline';`);
    // Drawn from the screenshots folder through the window's own scheme.
    await s.waitFor(`[...document.querySelectorAll('.vt-thumb__img')].some((img) => img.complete && img.naturalWidth === 2)`);
    await keepScreenshot(s, 'timeline');
  });

  test('Copy Details puts the support report on the clipboard', async () => {
    await s.execute(`location.hash = '#/settings?section=about';`);
    await s.clickText('button', 'Copy Details');
    await s.findByText('button', 'Copied');
    const copied = await clipboardText();
    expect(copied).toMatch(/^support@vantorell\.com\n\nVantorell 1\.9\.0 \(Test\)\nLinux /);
    expect(copied).toContain('Page: /settings');
  });
});
