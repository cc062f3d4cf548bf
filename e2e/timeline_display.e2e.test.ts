// How the timeline lays out what it shows: the strip opens on the newest
// day, a one-chart day among fuller ones keeps its thumbnail in line with the
// others, and a screenshot whose file is gone shows only the viewer's
// message, not the browser's broken image.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { journal, storeScreenshotFile } from './charts';
import { answerSessionAsSignedIn, openSession, type Session } from './harness';

// A 1×1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';
const day = (offset: number) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);

let s: Session;

beforeAll(async () => {
  s = await openSession({ context: { timezoneId: 'UTC' } });
  await answerSessionAsSignedIn(s.page);
  const execute = await journal(s.core);
  const path = await storeScreenshotFile(s.core, Buffer.from(PNG, 'base64'));
  // More days than the strip has room for, so each day is squeezed to its narrowest.
  const shots: Array<[string, string]> = [
    ...Array.from({ length: 10 }, (_, k) => [9, 10, 11].map((h): [string, string] => [path, `${day(k - 11)}T${h}:00`])).flat(),
    [path, `${day(-1)}T09:00`],
    [path, `${day(0)}T00:10`],
    // The newest, selected on arrival: its file is gone.
    ['2026/01/gone.png', `${day(0)}T00:20`],
  ];
  for (const [file, time] of shots) {
    await execute("INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, $2, 'H1', 'XAUUSD')", [file, time]);
  }
  await s.page.clock.install();
  await s.page.goto(`${s.core.url}#/timeline`);
  await s.page.reload();
  await s.page.locator('.vt-strip').waitFor();
  const go = (route: string) => s.page.evaluate((hash) => void (location.hash = hash), route);
  await go('#/settings');
  await s.page.getByRole('heading', { name: 'Settings' }).waitFor();
  // Back on the timeline, its list arrives while the page is still hidden
  // behind the loading skeleton, as on a busy computer: the page's clock is
  // let run only in short steps, and never to the skeleton's end, until the
  // strip is in the page.
  await s.page.clock.pauseAt(Date.now() + 1000);
  await go('#/timeline');
  const selected = s.page.locator('.vt-strip .vt-thumb--on');
  // (The skeleton stays at least 500 ms.)
  for (let ms = 0; ms < 450; ms += 10) {
    if (await selected.waitFor({ state: 'attached', timeout: 250 }).then(() => true, () => false)) break;
    await s.page.clock.runFor(10);
  }
  await selected.waitFor({ state: 'attached' });
  expect(await s.page.locator('.vt-strip').isVisible()).toBe(false);
  await s.page.clock.resume();
});
afterAll(() => s.close());

describe('the timeline on screen', () => {
  it('keeps a one-chart day, named in full on one line, in line with the other days', async () => {
    const label = s.page.locator('.vt-strip__daylabel', { hasText: 'YESTERDAY · ' });
    await label.waitFor();
    // Read in one go: the strip draws only the thumbnails near its visible part, and scrolls to the newest.
    const tops = await s.page.evaluate(() => {
      const yesterday = [...document.querySelectorAll('.vt-strip__day')].find((d) => d.textContent?.includes('YESTERDAY · '));
      const top = (e: Element) => e.getBoundingClientRect().top;
      return { yesterday: yesterday ? top(yesterday.querySelector('.vt-thumb')!) : null, all: [...document.querySelectorAll('.vt-thumb')].map(top) };
    });
    expect(tops.all.length).toBeGreaterThan(3);
    expect(new Set([tops.yesterday, ...tops.all]).size, `thumbnail tops ${tops.yesterday} and ${tops.all.join(', ')}`).toBe(1);
    // One line, as high as the count under it.
    const count = label.locator('xpath=following-sibling::*[1]');
    expect((await label.boundingBox())!.height).toBeLessThanOrEqual((await count.boundingBox())!.height + 1);
  });

  it('shows a missing image as the message alone', async () => {
    const view = s.page.locator('.vt-view__frame');
    await view.getByText('This screenshot could not be opened.').waitFor();
    expect(await view.locator('img.vt-view__img').isVisible()).toBe(false);
  });
});
