// The pages against a big journal, in headless Chromium against the real core,
// each figure beside a baseline measured in the same run:
// - the dashboard, the journal and the timeline until shown, a 100k journal
//   (trades, screenshots, links) beside a 1k one, and the core's resident
//   memory while they load beside the same core idle;
// - the timeline's list query beside a plain indexed read of the same page;
// - "Load older" page by page, and the page's element count as the list grows;
// - a candle import through the market page's dialog beside SQLite's C API
//   writing the same number of rows, and the longest task it holds the
//   page's thread for beside the longest of opening the market page;
// - start to first content on an empty journal beside a static page;
// - a 1 MB chat reply on the chat page beside the core's own time for it.
// The import and the reply send megabytes from the page, so their page side
// runs in a browser no test tool watches (plainChromium.ts explains why).
// Both journals put one trade and one screenshot every two hours back from
// now, so the recent days, which the pages show, are alike; the 100k journal
// only reaches further back.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { answerSessionAsSignedIn, coreCall, openSession, storeSetting, type Session } from '../e2e/harness';
import { configureBridge } from '../ui/bridge';
import type { Core } from '../ui/test/core';
import { getDb } from '../ui/db';
import { listScreenshots } from '../ui/screenshots/api';
import { m5Export, rawSqliteRate } from './m5Export';
import { PlainPage } from './plainChromium';

const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };
const RUNS = 3;
// A reply's time swings more from run to run than a page's.
const CHAT_RUNS = 9;
const PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const spread = (xs: number[]) => `${Math.min(...xs).toFixed(0)}–${Math.max(...xs).toFixed(0)}`;
const mib = (kib: number) => (kib / 1024).toFixed(0);

/** A field of /proc/<pid>/status in KiB (VmRSS now, VmHWM the peak). */
function memory(core: Core, field: 'VmRSS' | 'VmHWM'): number {
  const status = readFileSync(`/proc/${core.process.pid}/status`, 'utf8');
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)![1]);
}

/**
 * A signed-in core, a folder for the export files and the page at `hash` in
 * a browser no test tool watches (an import sends megabytes; see
 * plainChromium.ts), all closed after `run`.
 */
async function withImportPage(hash: string, run: (ctx: { core: Core; files: string; plain: PlainPage }) => Promise<void>): Promise<void> {
  const session = await openSession();
  const files = mkdtempSync(join(tmpdir(), 'vantorell-import-'));
  let plain: PlainPage | undefined;
  try {
    await answerSessionAsSignedIn(session.page);
    plain = await PlainPage.open(`${session.core.url}${hash}`);
    await run({ core: session.core, files, plain });
  } finally {
    await plain?.close();
    await session.close();
    rmSync(files, { recursive: true, force: true });
  }
}

async function sql(core: Core, query: string, values: unknown[] = []): Promise<void> {
  const db = await coreCall<string>(core, 'plugin:sql|load', { db: 'sqlite:vantorell.db' });
  await coreCall(core, 'plugin:sql|execute', { db, query, values });
}

/** Fills a new signed-in journal with `n` trades, screenshots and links, then starts its core afresh. */
async function journalOf(n: number): Promise<Session> {
  const home = mkdtempSync(join(tmpdir(), 'vantorell-pages-'));
  const first = await openSession({ home, onboarded: true });
  await answerSessionAsSignedIn(first.page);
  const { core } = first;
  const res = await fetch(`${core.baseUrl}/ipc/save_screenshot`, {
    method: 'POST',
    headers: { 'X-Invoke-Key': core.key, 'Content-Type': 'application/octet-stream', 'x-ext': 'png', 'x-month': '2026/01' },
    body: Buffer.from(PNG, 'base64'),
  });
  const path = (await res.json()) as string;
  const steps = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${n})`;
  const at = "strftime('%Y-%m-%dT%H:%M', 'now', 'localtime', '-' || (i * 2) || ' hours')";
  await sql(
    core,
    `${steps} INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, outcome, followed_plan, notes)
     SELECT ${at}, 'XAUUSD', CASE i % 2 WHEN 0 THEN 'BUY' ELSE 'SELL' END, 2350, 2340, 2370,
            CASE i % 3 WHEN 0 THEN 'WIN' WHEN 1 THEN 'LOSS' ELSE 'BE' END, i % 4 <> 0, 'trade ' || i FROM n`,
  );
  await sql(
    core,
    `${steps} INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, note) SELECT $1, ${at}, 'H1', 'XAUUSD', 'chart ' || i FROM n`,
    [path],
  );
  await sql(core, "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) SELECT id, id, 'BEFORE' FROM trades");
  await storeSetting(core, 'active_pair', 'XAUUSD');
  await first.browser.close();
  await core.stop();
  // The core that serves the pages starts on the filled journal, as after a restart.
  const session = await openSession({ home, onboarded: true });
  await session.page.goto('about:blank');
  await answerSessionAsSignedIn(session.page);
  const close = session.close;
  session.close = async () => {
    await close();
    rmSync(home, { recursive: true, force: true });
  };
  return session;
}

const pages = {
  dashboard: { hash: '#/', shown: (p: Page) => p.locator('.vd-recent__row').nth(4).waitFor() },
  journal: { hash: '#/journal', shown: (p: Page) => p.locator('.vj-table-card tbody tr').first().waitFor() },
  timeline: { hash: '#/timeline', shown: (p: Page) => p.locator('.vt-thumb[aria-pressed="true"]').waitFor() },
} as const;
type PageName = keyof typeof pages;

/** Milliseconds from opening the page in a fresh tab until it shows its content. */
async function untilShown(browser: Browser, core: Core, name: PageName): Promise<number> {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const page = await context.newPage();
  const t0 = performance.now();
  await page.goto(`${core.url}${pages[name].hash}`);
  await pages[name].shown(page);
  const ms = performance.now() - t0;
  await context.close();
  return ms;
}

/**
 * Milliseconds of each call of `a` and `b`, taken in turns (each round starts
 * with the other one) after a warm-up, so both meet the same moments of a
 * busy machine and the same warm connection and caches.
 */
async function timeInTurns(a: () => Promise<unknown>, b: () => Promise<unknown>, rounds = 41): Promise<[number[], number[]]> {
  for (let i = 0; i < 10; i++) {
    await a();
    await b();
  }
  const times: [number[], number[]] = [[], []];
  const calls = [a, b];
  for (let r = 0; r < rounds; r++) {
    for (const k of r % 2 ? [1, 0] : [0, 1]) {
      const t0 = performance.now();
      await calls[k]();
      times[k].push(performance.now() - t0);
    }
  }
  return times;
}

interface JournalFigures {
  shown: Record<PageName, number[]>;
  idleKiB: number;
  peakKiB: number;
  list: number[];
  indexed: number[];
}

async function measureJournal(session: Session): Promise<JournalFigures> {
  const { core, browser } = session;
  const idleKiB = memory(core, 'VmRSS');
  const shown = { dashboard: [], journal: [], timeline: [] } as Record<PageName, number[]>;
  for (let run = 0; run < RUNS; run++) {
    for (const name of Object.keys(pages) as PageName[]) shown[name].push(await untilShown(browser, core, name));
  }
  const peakKiB = memory(core, 'VmHWM');
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
  const db = await getDb();
  const untilDay = new Date().toISOString().slice(0, 10);
  // Both go over the one kept-alive connection of this process, as the
  // page's calls go over its own.
  const [list, indexed] = await timeInTurns(
    () => listScreenshots({ untilDay: '9999-12-31', symbol: 'XAUUSD' }),
    () =>
      db.select(
        `SELECT id, file_path, chart_time, timeframe, symbol, source, note FROM screenshots
         WHERE chart_time <= $1 ORDER BY chart_time DESC, id DESC LIMIT 201`,
        [`${untilDay}Z`],
      ),
  );
  return { shown, idleKiB, peakKiB, list, indexed };
}

/** Milliseconds of each "Load older" until its page is drawn, and the page's element count after each. */
async function loadOlderPages(session: Session, pagesToLoad: number): Promise<{ ms: number[]; nodes: number[] }> {
  const page = session.page;
  await page.goto(`${session.core.url}#/timeline`);
  await pages.timeline.shown(page);
  const ms: number[] = [];
  const nodes: number[] = [];
  for (let k = 0; k < pagesToLoad; k++) {
    const button = page.getByRole('button', { name: 'Load older' });
    await button.scrollIntoViewIfNeeded();
    const listed = page.waitForResponse((r) => r.url().includes('/ipc/plugin%3Asql%7Cselect') && (r.request().postData() ?? '').includes('trade_ids'));
    const t0 = performance.now();
    await button.click();
    await listed;
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    ms.push(performance.now() - t0);
    nodes.push(await page.evaluate(() => document.getElementsByTagName('*').length));
  }
  return { ms, nodes };
}

const STATIC_PAGE =
  '<!doctype html><html><head><meta charset="utf-8"><title>static</title></head>' +
  '<body><h1>Dashboard</h1><p>A static page with some text.</p></body></html>';

/**
 * Start to first content in a fresh tab, beside a static page served over
 * loopback: the browser's first contentful paint, and the empty dashboard's
 * own text.
 */
async function startToFirstContent(session: Session): Promise<void> {
  const server: Server = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(STATIC_PAGE);
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const staticUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  // The moment the text is first drawn, told by the page itself at the frame
  // it appears in (a poll from outside would add its own interval).
  const open = async (url: string, text: string) => {
    const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    let shownAt = 0;
    let tell!: () => void;
    const shown = new Promise<void>((done) => (tell = done));
    await page.exposeFunction('__benchShown', () => {
      shownAt = performance.now();
      tell();
    });
    await page.addInitScript((wanted: string) => {
      const w = window as unknown as { __benchShown: () => void };
      let asked = false;
      let told = false;
      const check = () => {
        asked = false;
        if (told || !document.body?.innerText.includes(wanted)) return;
        told = true;
        // The frame lays the text out after this call: the time is taken once it has.
        const after = new MessageChannel();
        after.port1.onmessage = () => w.__benchShown();
        after.port2.postMessage(null);
      };
      new MutationObserver(() => {
        if (!asked) requestAnimationFrame(check);
        asked = true;
      }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
    }, text);
    const t0 = performance.now();
    await page.goto(url);
    await shown;
    const ms = shownAt - t0;
    // The browser's own first contentful paint, from the start of the navigation.
    const firstPaint = await page.evaluate(
      () =>
        new Promise<number>((done) =>
          new PerformanceObserver((list) => {
            const entry = list.getEntriesByName('first-contentful-paint')[0];
            if (entry) done(entry.startTime);
          }).observe({ type: 'paint', buffered: true }),
        ),
    );
    await context.close();
    return { ms, firstPaint };
  };
  const app: { ms: number; firstPaint: number }[] = [];
  const plain: { ms: number; firstPaint: number }[] = [];
  try {
    for (let run = 0; run < 5; run++) {
      app.push(await open(session.core.url, 'No trades logged yet.'));
      plain.push(await open(staticUrl, 'A static page with some text.'));
    }
  } finally {
    server.close();
  }
  const paints = [app.map((r) => r.firstPaint), plain.map((r) => r.firstPaint)];
  const texts = [app.map((r) => r.ms), plain.map((r) => r.ms)];
  console.log(
    `start to first content (first contentful paint), empty journal: ${median(paints[0]).toFixed(0)} ms (${spread(paints[0])}), ` +
      `static page ${median(paints[1]).toFixed(0)} ms (${spread(paints[1])}); ratio ${(median(paints[0]) / median(paints[1])).toFixed(2)} (goal <= 5)`,
  );
  console.log(
    `start to the dashboard's own text, empty journal: ${median(texts[0]).toFixed(0)} ms (${spread(texts[0])}), ` +
      `static page's text ${median(texts[1]).toFixed(0)} ms (${spread(texts[1])}); ratio ${(median(texts[0]) / median(texts[1])).toFixed(2)} ` +
      `(the first page keeps its skeleton for 500 ms from the start screen's paint)`,
  );
}

describe('pages against a big journal', () => {
  bench(
    'dashboard, journal and timeline: 100k beside 1k',
    async () => {
      const small = await journalOf(1_000);
      let big: Session | null = null;
      try {
        const a = await measureJournal(small);
        await small.close();
        big = await journalOf(100_000);
        const b = await measureJournal(big);
        for (const name of Object.keys(pages) as PageName[]) {
          console.log(
            `${name} until shown: 100k ${median(b.shown[name]).toFixed(0)} ms (${spread(b.shown[name])}), ` +
              `1k ${median(a.shown[name]).toFixed(0)} ms (${spread(a.shown[name])}); ratio ${(median(b.shown[name]) / median(a.shown[name])).toFixed(2)} (goal <= 1.5)`,
          );
        }
        console.log(
          `core resident: 100k idle ${mib(b.idleKiB)} MiB, peak while the pages loaded ${mib(b.peakKiB)} MiB, ` +
            `+${mib(b.peakKiB - b.idleKiB)} MiB (goal <= 20); 1k +${mib(a.peakKiB - a.idleKiB)} MiB`,
        );
        for (const [label, f] of [['1k', a], ['100k', b]] as const) {
          console.log(
            `timeline list query, ${label} screenshots and links: ${median(f.list).toFixed(1)} ms (${spread(f.list)}), ` +
              `indexed read ${median(f.indexed).toFixed(1)} ms; ratio ${(median(f.list) / median(f.indexed)).toFixed(2)} (goal <= 2)`,
          );
        }
        console.log(
          `timeline list query 100k beside 1k links: ratio ${(median(b.list) / median(a.list)).toFixed(2)} (goal: flat, about 1)`,
        );
        const older = await loadOlderPages(big, 13);
        console.log(
          `timeline "Load older", 13 pages of 200: first ${older.ms[0].toFixed(0)} ms, last ${older.ms[older.ms.length - 1].toFixed(0)} ms ` +
            `(${older.ms.map((x) => x.toFixed(0)).join(' ')}); ratio last/first ${(older.ms[older.ms.length - 1] / older.ms[0]).toFixed(2)} (goal about 1); ` +
            `elements ${older.nodes[0]} after the first, ${older.nodes[older.nodes.length - 1]} after the last (goal: bounded)`,
        );
      } finally {
        await small.close().catch(() => undefined);
        await big?.close();
      }
    },
    once,
  );

  bench(
    'candle import through the market page dialog',
    () =>
      withImportPage('#/market-data', async ({ core, files, plain }) => {
        const text = m5Export(500_000);
        // Each run imports a series of its own (the pair comes from the file's
        // name), so each writes 500,000 new candles; the baseline is taken
        // right after each run, under the same load.
        const rates: number[] = [];
        const raws: number[] = [];
        for (const pair of ['EURUSD', 'GBPUSD', 'USDJPY']) {
          const file = join(files, `${pair}_M5.csv`);
          writeFileSync(file, text);
          await plain.waitFor(() => document.querySelector('input[type="file"]') !== null);
          await plain.setInputFile('input[type="file"]', file);
          await plain.waitFor(() =>
            [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].some(
              (b) => /^Import [\d,]+ candles$/.test(b.textContent ?? '') && !b.disabled,
            ),
          );
          // Timed by the page, from the click to the frame after the dialog has gone.
          const ms = await plain.evaluate(
            () =>
              new Promise<number>((done) => {
                const button = [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((b) =>
                  /^Import [\d,]+ candles$/.test(b.textContent ?? ''),
                )!;
                const t0 = performance.now();
                button.click();
                const step = () => (document.querySelector('[role="dialog"]') ? requestAnimationFrame(step) : done(performance.now() - t0));
                requestAnimationFrame(step);
              }),
          );
          rates.push(500_000 / (ms / 1000));
          raws.push(rawSqliteRate(500_000));
        }
        // Every run stored its whole file.
        const db = await coreCall<string>(core, 'plugin:sql|load', { db: 'sqlite:vantorell.db' });
        const stored = await coreCall<{ symbol: string; n: number }[]>(core, 'plugin:sql|select', {
          db,
          query: 'SELECT symbol, COUNT(*) AS n FROM candles GROUP BY symbol',
          values: [],
        });
        if (stored.length !== 3 || stored.some((r) => r.n !== 500_000)) throw new Error(`imports stored ${JSON.stringify(stored)}`);
        const ratios = rates.map((r, i) => r / raws[i]);
        console.log(
          `candle import through the page, 500000 candles: ${Math.round(median(rates))} candles/s (${spread(rates)}); ` +
            `SQLite C API ${Math.round(median(raws))} rows/s (${spread(raws)}); ratio ${median(ratios).toFixed(2)} ` +
            `(${ratios.map((x) => x.toFixed(2)).join(' ')}) (goal >= 0.30)`,
        );
      }),
    once,
  );

  bench(
    'the longest main-thread task while a 500,000-bar export is previewed and imported',
    () =>
      withImportPage('#/settings', async ({ files, plain }) => {
        const file = join(files, 'AUDUSD_M5.csv');
        writeFileSync(file, m5Export(500_000));
        await plain.waitFor(() => document.querySelector('h1') !== null);
        // Tasks over 50 ms, as the browser reports them; none counts as 50.
        const watch = () =>
          plain.evaluate(() => {
            const w = window as unknown as { longest: number };
            w.longest = 50;
            new PerformanceObserver((list) => {
              for (const e of list.getEntries()) w.longest = Math.max(w.longest, e.duration);
            }).observe({ type: 'longtask' });
          });
        const longest = () => plain.evaluate(() => (window as unknown as { longest: number }).longest);
        // Baseline: the same page opening the market page, in the same run.
        await watch();
        await plain.evaluate(() => (location.hash = '#/market-data'));
        await plain.waitFor(
          () =>
            document.querySelector('h1')?.textContent === 'Market Data' &&
            document.querySelector('input[type="file"]') !== null &&
            [...document.querySelectorAll('.vk-skel')].every((e) => !e.checkVisibility()),
        );
        const opening = await longest();
        await watch();
        await plain.setInputFile('input[type="file"]', file);
        await plain.waitFor(() =>
          [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].some(
            (b) => /^Import [\d,]+ candles$/.test(b.textContent ?? '') && !b.disabled,
          ),
        );
        const preview = await longest();
        await plain.evaluate(() =>
          [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find((b) => /^Import [\d,]+ candles$/.test(b.textContent ?? ''))!.click(),
        );
        await plain.waitFor(() => document.querySelector('[role="dialog"]') === null);
        const whole = await longest();
        console.log(
          `longest main-thread task, 500000-bar import: ${preview.toFixed(0)} ms choosing the file to the preview, ` +
            `${whole.toFixed(0)} ms through the import; opening the market page ${opening.toFixed(0)} ms; ` +
            `ratio ${(whole / opening).toFixed(2)} (goal about 1; 50 ms stands for no task over 50 ms)`,
        );
      }),
    once,
  );

  bench(
    'start to first content, and a 1 MB chat reply on the chat page',
    async () => {
      // About 18,000 sentences, streamed in pieces of about 1 KB.
      const sentence = (i: number) => `Price held the level number ${i} of the day. `;
      const pieces: string[] = [];
      let reply = '';
      for (let i = 0; reply.length < 1_000_000; i++) reply += sentence(i);
      for (let k = 0; k < reply.length; k += 1024) pieces.push(reply.slice(k, k + 1024));
      const server: Server = createServer((req, res) => {
        req.resume();
        req.on('end', () => {
          res.writeHead(200, { 'Content-Type': 'text/event-stream' });
          for (const p of pieces) res.write(`data: ${JSON.stringify({ choices: [{ index: 0, delta: { content: p } }] })}\n\n`);
          res.end('data: [DONE]\n\n');
        });
      });
      await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
      const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`;
      const session = await openSession();
      let plain: PlainPage | undefined;
      try {
        const { page, core } = session;
        await answerSessionAsSignedIn(page);
        await startToFirstContent(session);
        for (const [key, value] of [['ai_provider', 'local'], ['ai_model', 'qwen3'], ['ai_base_url', base]]) await storeSetting(core, key, value);
        // The page's side runs in a browser no tool watches (see plainChromium.ts).
        plain = await PlainPage.open(`${core.url}#/chat`);
        const coreTimes: number[] = [];
        const pageTimes: number[] = [];
        // Each run takes the core alone and then the page, so both meet the same moments of a busy machine.
        for (let run = 0; run < CHAT_RUNS; run++) {
          const t0 = performance.now();
          await coreCall(core, 'chat_send', {
            request: {
              config: { kind: 'local', model: 'qwen3', baseUrl: base, language: 'en' },
              requestId: `bench-${run}`,
              messages: [{ role: 'user', content: 'Tell me everything' }],
              context: null,
            },
          });
          coreTimes.push(performance.now() - t0);

          // Each reply starts a conversation of its own, so every run draws the
          // same page, loaded afresh.
          await sql(core, 'DELETE FROM chat_messages');
          await sql(core, 'DELETE FROM chat_conversations');
          await plain.goto(`${core.url}#/chat`);
          await plain.waitFor(() => {
            const input = document.querySelector<HTMLTextAreaElement>('textarea.vc-input');
            // Shown (the page stays behind its skeleton for a moment) and ready.
            return input !== null && input.checkVisibility() && !input.disabled;
          });
          await plain.evaluate(() => document.querySelector<HTMLTextAreaElement>('textarea.vc-input')!.focus());
          await plain.insertText('Tell me everything');
          // Timed by the page itself, from the key press to the frame that
          // draws the finished reply: a wait from outside polls at intervals
          // of its own and would add them.
          await plain.evaluate(() => {
            const w = window as unknown as { replyDrawn: Promise<number> };
            w.replyDrawn = new Promise<number>((done) => {
              let pressed = 0;
              document.addEventListener('keydown', (e) => e.key === 'Enter' && (pressed ||= performance.now()), { capture: true });
              let asked = false;
              const observer = new MutationObserver(() => {
                if (asked) return;
                asked = true;
                requestAnimationFrame(() => {
                  asked = false;
                  if (!document.querySelector('[data-role="assistant"]')) return;
                  observer.disconnect();
                  // The frame lays the reply out after this call: the time is taken once it has.
                  const after = new MessageChannel();
                  after.port1.onmessage = () => done(performance.now() - pressed);
                  after.port2.postMessage(null);
                });
              });
              observer.observe(document.body, { subtree: true, childList: true });
            });
          });
          await plain.pressEnter();
          pageTimes.push(await plain.evaluate(() => (window as unknown as { replyDrawn: Promise<number> }).replyDrawn));
        }
        console.log(
          `1 MB chat reply: on the page ${median(pageTimes).toFixed(0)} ms (${spread(pageTimes)}), ` +
            `the core alone ${median(coreTimes).toFixed(0)} ms (${spread(coreTimes)}); ratio ${(median(pageTimes) / median(coreTimes)).toFixed(2)} (goal <= 2)`,
        );
      } finally {
        await plain?.close();
        await session.close();
        server.closeAllConnections();
        server.close();
      }
    },
    once,
  );
});
