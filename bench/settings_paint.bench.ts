// First contentful paint of the settings page in headless Chromium, beside a
// static page served over loopback to the same browser in the same run.
// The settings page is opened the way a trader opens it: a fresh page load
// straight onto #/settings, signed in (through the local sign-in service,
// as the end-to-end journeys do).
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { chromium, type Browser, type Page } from 'playwright-core';
import { bench, describe } from 'vitest';
import { answerSessionAsSignedIn, openSession, type Session } from '../e2e/harness';

const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };
const RUNS = 7;

const STATIC_PAGE =
  '<!doctype html><html><head><meta charset="utf-8"><title>static</title></head>' +
  '<body><h1>Settings</h1><p>A static page with some text.</p></body></html>';

async function firstContentfulPaint(page: Page): Promise<number> {
  return page.evaluate(
    () =>
      new Promise<number>((resolve) => {
        const seen = performance.getEntriesByName('first-contentful-paint')[0];
        if (seen) return resolve(seen.startTime);
        new PerformanceObserver((list) => {
          const entry = list.getEntriesByName('first-contentful-paint')[0];
          if (entry) resolve(entry.startTime);
        }).observe({ type: 'paint', buffered: true });
      }),
  );
}

async function medianPaint(browser: Browser, open: (page: Page) => Promise<void>): Promise<number> {
  const times: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    await open(page);
    times.push(await firstContentfulPaint(page));
    await context.close();
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}


describe('settings page', () => {
  bench(
    'first contentful paint against a static page',
    async () => {
      // Bench mode runs no hooks and its workers end without an exit event,
      // so everything started here is stopped here.
      const session: Session = await openSession();
      const server: Server = createServer((_req, res) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(STATIC_PAGE);
      });
      await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
      const staticUrl = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
      const { browser, core } = session;
      try {
        // Signed in once (the core keeps the session), and one load first, so
        // the database is created and migrated before the pages are timed, as
        // on every start but the very first.
        await answerSessionAsSignedIn(session.page);
        await session.page.goto(`${core.url}#/settings`);
        await session.page.getByRole('heading', { name: 'Trading', level: 2, exact: true }).waitFor();

        const settings = await medianPaint(browser, async (page) => {
          await page.goto(`${core.url}#/settings`);
        });
        const staticPaint = await medianPaint(browser, async (page) => {
          await page.goto(staticUrl);
        });
        console.log(
          `settings page first contentful paint: ${settings.toFixed(0)} ms, static page ${staticPaint.toFixed(0)} ms, ` +
            `ratio ${(settings / staticPaint).toFixed(2)} (goal <= 3)`,
        );
      } finally {
        server.close();
        await session.close();
      }
    },
    once,
  );
});
