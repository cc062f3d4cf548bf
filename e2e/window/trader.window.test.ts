// A new trader's first session in the real window: sign-up with the code the
// sign-in service printed, the first-run setup, a chart pasted from the
// desktop's clipboard, a trade with a screenshot that the timeline then
// shows, the support details copied to the clipboard, and a chat reply
// streamed to the page as events.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import { clipboardText, copyBytes, copyFiles, copyImage } from './desktop';
import { Keys, type ElementRef, type Session } from './webdriver';
import { heading, keepScreenshot, openWindow, selectInWindow, signUpToDashboard, storeSettings, type Window } from './window';

// A 2×2 PNG, as a chart program would save one.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGM4oaEhtyCKAUIBAB92BGG+10ipAAAAAElFTkSuQmCC',
  'base64',
);

// A PNG and a JPEG as chart programs keep them, each with a comment that a
// decoded and encoded-again picture would not carry.
const PNG_AS_SAVED = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAHnRFWHRDb21tZW50AGNoYXJ0IGNvcGllZCBhcyBpdCB3YXNLSt1nAAAAEElEQVR42mPgqjgBRAwQCgAhLgUpt9aQegAAAABJRU5ErkJggg==',
  'base64',
);
const JPEG_AS_SAVED = Buffer.from(
  '/9j/4AAQSkZJRgABAQAAAQABAAD//gAYY2hhcnQgY29waWVkIGFzIGl0IHdhc//bAEMAAwICAwICAwMDAwQDAwQFCAUFBAQFCgcHBggMCgwMCwoLCw0OEhANDhEOCwsQFhARExQVFRUMDxcYFhQYEhQVFP/bAEMBAwQEBQQFCQUFCRQNCw0UFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFP/AABEIAAIAAgMBIgACEQEDEQH/xAAfAAABBQEBAQEBAQAAAAAAAAAAAQIDBAUGBwgJCgv/xAC1EAACAQMDAgQDBQUEBAAAAX0BAgMABBEFEiExQQYTUWEHInEUMoGRoQgjQrHBFVLR8CQzYnKCCQoWFxgZGiUmJygpKjQ1Njc4OTpDREVGR0hJSlNUVVZXWFlaY2RlZmdoaWpzdHV2d3h5eoOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX2Nna4eLj5OXm5+jp6vHy8/T19vf4+fr/xAAfAQADAQEBAQEBAQEBAAAAAAAAAQIDBAUGBwgJCgv/xAC1EQACAQIEBAMEBwUEBAABAncAAQIDEQQFITEGEkFRB2FxEyIygQgUQpGhscEJIzNS8BVictEKFiQ04SXxFxgZGiYnKCkqNTY3ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqCg4SFhoeIiYqSk5SVlpeYmZqio6Slpqeoqaqys7S1tre4ubrCw8TFxsfIycrS09TV1tfY2dri4+Tl5ufo6ery8/T19vf4+fr/2gAMAwEAAhEDEQA/AF8P/wDIB03/AK9ov/QBRRRX87Vfjl6s/mXOf+Rniv8Ar5P/ANKZ/9k=',
  'base64',
);

/** A text as an SQL literal. */
const sqlText = (text: string) => `'${text.replaceAll("'", "''")}'`;

const dialogTitled = (text: string) =>
  `[...document.querySelectorAll('[role=dialog]')].find((d) => d.textContent.includes(${JSON.stringify(text)}))`;

function inputLabelled(session: Session, label: string): Promise<ElementRef> {
  const find = `[...document.querySelectorAll('label.vk-field')].find((l) => l.querySelector('.vk-field__label')?.textContent.trim().startsWith(${JSON.stringify(label)}))?.querySelector('input')`;
  return session.waitFor(find).then(() => session.execute<ElementRef>(`return ${find};`));
}

// An OpenAI-compatible stand-in that streams the first sentence of its reply,
// then holds the rest until the journey lets it go.
function streamingProvider(first: string, rest: string) {
  let release!: () => void;
  const held = new Promise<void>((r) => (release = r));
  const server: Server = createServer((req, res) => {
    req.resume();
    if (req.method !== 'POST' || req.url !== '/v1/chat/completions') return void res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    const piece = (text: string) => res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: text } }] })}\n\n`);
    piece(first);
    void held.then(() => {
      for (const word of rest.split(/(?<= )/)) piece(word);
      res.end('data: [DONE]\n\n');
    });
  });
  const base = new Promise<string>((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`)),
  );
  return { base, release, close: () => new Promise<void>((done) => server.close(() => done())) };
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
    await signUpToDashboard(s, `window.${process.pid}@example.com`);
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

  test.each([
    ['PNG', 'image/png', 'png', PNG_AS_SAVED],
    ['JPEG', 'image/jpeg', 'jpg', JPEG_AS_SAVED],
  ])('a %s pasted from a program reaches the journal byte for byte', async (_, type, ext, bytes) => {
    const file = join(files, `copied.${ext}`);
    writeFileSync(file, bytes);
    // Whatever an earlier step left open is closed: a paste into an open
    // dialog would not open a new one.
    await s.press(Keys.Escape);
    await s.waitFor(`!${dialogTitled('Add Screenshot')}`);
    const held = await copyBytes(type, file);
    try {
      await s.press(Keys.Control, 'v');
      await s.waitFor(`${dialogTitled('Add Screenshot')}?.querySelector('img')?.naturalWidth === 2`);
      await s.clickText('button', 'Save to Timeline');
      await s.waitFor(`!${dialogTitled('Add Screenshot')}`);
    } finally {
      await held.stop();
    }
    // The page stores the picture it was handed, as it was handed.
    const [stored] = await selectInWindow<{ file_path: string }[]>(s, 'SELECT file_path FROM screenshots ORDER BY id DESC LIMIT 1');
    const saved = join(win.home, '.local', 'share', 'com.vantorell.journal.test', 'screenshots', stored.file_path);
    expect(readFileSync(saved).toString('base64')).toBe(bytes.toString('base64'));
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
    // The window's chooser also hands over a name it cannot read (a typed
    // path to nothing): the trader is told at once, and nothing is attached.
    mkdirSync(join(files, 'gone.png'));
    await s.type(await s.find('[data-testid="trade-files"]'), join(files, 'gone.png'));
    await s.waitFor(`document.body.textContent.includes('This file can’t be read.')`);
    expect(await s.execute<number>(`return document.querySelectorAll('[data-shot-key]').length;`)).toBe(0);
    await s.type(await s.find('[data-testid="trade-files"]'), join(files, 'entry.png'));
    await s.waitFor(`document.querySelectorAll('[data-shot-key]').length === 1`);
    await s.clickText('button', 'Save Entry');
    await s.waitFor(`location.hash === '#/journal'`);

    await s.execute(`location.hash = '#/timeline';`);
    // Drawn from the screenshots folder through the window's own scheme.
    await s.waitFor(`[...document.querySelectorAll('.vt-thumb__img')].some((img) => img.complete && img.naturalWidth === 2)`);
    await keepScreenshot(s, 'timeline');
  });

  test('imports a MetaTrader export of several slices through the import dialog', async () => {
    // 1,000 M5 bars from Monday 11 March 2024; each bar's tick volume is its
    // place in the file, so the stored newest bar shows the last slice won.
    const pad = (n: number) => String(n).padStart(2, '0');
    const lines = ['<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>'];
    for (let i = 0; i < 1000; i++) {
      const d = new Date(Date.UTC(2024, 2, 11) + i * 300_000);
      lines.push(`2024.03.${pad(d.getUTCDate())}\t${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:00\t1.1\t1.2\t1.0\t1.15\t${i}\t0\t8`);
    }
    writeFileSync(join(files, 'EURUSD_M5_202403.csv'), lines.join('\r\n'));
    await s.execute(`location.hash = '#/market-data';`);
    await s.typeInto('input[type=file]', join(files, 'EURUSD_M5_202403.csv'));
    await s.clickText('button', 'Import 1,000 candles');
    await s.waitFor(`document.body.textContent.includes('Imported 1,000 new candles (1,000 in the file) for EURUSD M5.')`);
    const stored = await selectInWindow(
      s,
      "SELECT COUNT(*) AS n, (SELECT tick_volume FROM candles WHERE symbol = 'EURUSD' ORDER BY ts DESC LIMIT 1) AS last FROM candles WHERE symbol = 'EURUSD' AND timeframe = 'M5'",
    );
    expect(stored).toEqual([{ n: 1000, last: 999 }]);
  });

  test('Copy Details puts the support report on the clipboard, and a failed update check says why', async () => {
    await s.execute(`location.hash = '#/settings?section=about';`);
    await s.clickText('button', 'Copy Details');
    await s.findByText('button', 'Copied');
    const copied = await clipboardText();
    expect(copied).toMatch(/^support@vantorell\.com\n\nVantorell 1\.9\.0 \(Test\)\nLinux /);
    expect(copied).toContain('Page: /settings');
    // The release site cannot be reached here: the section says so, beside
    // the pill of a check that did not happen.
    await s.waitFor(`document.body.textContent.includes('Couldn’t check for updates — check your internet connection. The app keeps working offline.')`);
    expect(await s.execute<boolean>(`return document.body.textContent.includes('Not checked');`)).toBe(true);
  });

  test('a chat reply streams into the page in order while the provider is still writing, and is stored whole', async () => {
    const first = 'The range held between 2340.5 and 2362.0 — a 21.5 € move. ';
    // Long enough that the page hands its save to the window as a blob.
    const rest = Array.from({ length: 1500 }, (_, i) => `Price sits in the middle, näher an der Mitte ${i}.`).join(' ');
    const provider = streamingProvider(first, rest);
    try {
      await storeSettings(s, { ai_provider: 'local', ai_model: 'qwen3', ai_base_url: await provider.base });
      await s.execute(`location.hash = '#/chat';`);
      await s.waitFor(heading('Ask your analyst'));
      // The box takes questions once the page has found its provider.
      await s.typeInto('textarea:not(:disabled)', 'Describe my journal');
      await s.press(Keys.Enter);
      // Only events can have brought the first sentence: the call is still out.
      await s.waitFor(`document.querySelector('[data-role="pending"]')?.textContent.includes(${JSON.stringify(first.trim())})`);
      expect(await s.execute<string>(`return document.querySelector('[data-role="pending"]').textContent;`)).not.toContain('Price');
      provider.release();
      // Compared in the page: the driver does not carry back a reply this long.
      const whole = JSON.stringify(first + rest);
      expect((first + rest).length).toBeGreaterThan(64 * 1024);
      await s.waitFor(`document.querySelector('[data-role="assistant"]')`);
      expect(await s.execute<boolean>(`return document.querySelector('[data-role="assistant"] .vc-markdown').textContent === ${whole};`)).toBe(true);
      // The page stores the picture it was handed, as it was handed.
    const [stored] = await selectInWindow<{ same: number }[]>(
        s,
        `SELECT content = ${sqlText(first + rest)} AS same FROM chat_messages WHERE role = 'assistant' ORDER BY id DESC LIMIT 1`,
      );
      expect(stored).toEqual({ same: 1 });
      // The view settles on the reply's last line once its parts have their
      // real heights: also when the conversation is opened again, all of it
      // drawn at once and laid out only near the end.
      const endShown = `(() => {
        const view = document.querySelector('.vc-view').getBoundingClientRect();
        const parts = document.querySelectorAll('[data-role="assistant"] .vc-markdown__part');
        const last = parts[parts.length - 1]?.getBoundingClientRect();
        return parts.length > 10 && last.bottom > view.top && last.bottom <= view.bottom;
      })()`;
      await s.waitFor(endShown);
      await s.clickText('button', 'New chat');
      await s.waitFor(`!document.querySelector('[data-role="assistant"]')`);
      await s.click(await s.find('.vc-entry__open'));
      await s.waitFor(endShown);
      await keepScreenshot(s, 'chat');
    } finally {
      await provider.close();
    }
  });
});
