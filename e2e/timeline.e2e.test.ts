// The timeline page in the browser: paging through many screenshots, editing,
// filtering, following links to trades and deleting screenshots, a
// pasted image, arriving on one screenshot from the market page, and reading
// a chart's price axis and candles from its pixels with the shipped OCR
// engine, nothing leaving the machine. The session read is answered at the
// network edge; every other call meets the real core.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { storeScreenshotFile, swingingChartPng } from './charts';
import { expectDialogKeyboardRoundTrip } from './focus';
import { answerSessionAsSignedIn, openSession, sql, type Session } from './harness';

// A 1×1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

async function openTimeline(s: Session): Promise<void> {
  await s.page.goto(`${s.core.url}#/settings`);
  await s.page.goto(`${s.core.url}#/timeline`);
  await s.page.getByRole('heading', { name: 'Timeline Chart', level: 1 }).waitFor();
}

const thumbs = (s: Session) => s.page.locator('.vt-thumb');
const strip = (s: Session) => s.page.getByRole('list').filter({ has: s.page.locator('.vt-thumb') });
const selectedId = (s: Session) => s.page.locator('.vt-thumb[aria-pressed="true"]').getAttribute('data-shot-id');

describe('browsing and adding screenshots', () => {
  let s: Session;

  beforeAll(async () => {
    s = await openSession();
    await answerSessionAsSignedIn(s.page);
    const path = await storeScreenshotFile(s.core, Buffer.from(PNG, 'base64'), '2026/03');
    // 201 charts five minutes apart, oldest first (ids 1 … 201).
    await sql(
      s.core,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 201)
       INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, note)
       SELECT $1, strftime('%Y-%m-%dT%H:%M', '2026-03-02 00:00', '+' || (i * 5) || ' minutes'), 'M5', 'XAUUSD', 'chart ' || i FROM n`,
      [path],
    );
  });
  afterAll(() => s.close());

  it('opens with the newest chart in view at once, not after gliding across the whole strip', async () => {
    await s.page.addInitScript(() => {
      const w = window as unknown as { stripScrolls: number[] };
      w.stripScrolls = [];
      // Scroll events do not bubble, but they pass the document on their way in.
      document.addEventListener('scroll', (e) => (e.target as HTMLElement).classList?.contains('vt-strip') && w.stripScrolls.push((e.target as HTMLElement).scrollLeft), true);
    });
    await s.page.goto(`${s.core.url}#/settings`);
    await s.page.reload();
    await s.page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    await s.page.goto(`${s.core.url}#/timeline`);
    const newest = s.page.locator('.vt-thumb[data-shot-id="201"]');
    await newest.waitFor();
    // In view within the strip's box…
    await expect
      .poll(() =>
        newest.evaluate((thumb) => {
          const box = thumb.closest('.vt-strip')!.getBoundingClientRect();
          const r = thumb.getBoundingClientRect();
          return r.left >= box.left && r.right <= box.right;
        }),
        // Generous: the count of scroll steps below is what tells a jump from a glide.
        { timeout: 30_000 },
      )
      .toBe(true);
    // …reached in a step or two, where gliding 24,000 px takes dozens of frames.
    const scrolls = await s.page.evaluate(() => (window as unknown as { stripScrolls: number[] }).stripScrolls);
    expect(scrolls.length).toBeGreaterThan(0);
    expect(scrolls.length).toBeLessThanOrEqual(3);
  });

  it('moves the keyboard with the selection, so Enter stays on the chart the arrows chose', async () => {
    await openTimeline(s);
    await expect.poll(() => selectedId(s)).toBe('201');
    const focusedShot = () => s.page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.shotId ?? null);
    await s.page.locator('.vt-thumb[data-shot-id="201"]').focus();
    await s.page.keyboard.press('ArrowLeft');
    await s.page.keyboard.press('ArrowLeft');
    await expect.poll(() => selectedId(s)).toBe('199');
    expect(await focusedShot()).toBe('199');
    await s.page.keyboard.press('Enter');
    expect(await selectedId(s)).toBe('199');
    await s.page.keyboard.press('ArrowRight');
    await expect.poll(() => selectedId(s)).toBe('200');
    expect(await focusedShot()).toBe('200');
    await s.page.keyboard.press('ArrowRight');
    await expect.poll(() => selectedId(s)).toBe('201');
  });

  it('shows the newest 200, loads the rest with the left arrow at the oldest, and keeps the arrows out of the notes', async () => {
    await openTimeline(s);
    // All 201 share one day, whose heading counts what the strip holds.
    await s.page.getByText('200 charts').waitFor();
    expect(await selectedId(s)).toBe('201');
    await s.page.getByRole('button', { name: 'Load older' }).waitFor();

    // Only the thumbnails near the visible part are drawn: the oldest appears
    // once the strip is scrolled to the far left.
    expect(await thumbs(s).count()).toBeLessThan(60);
    await strip(s).evaluate((e) => (e.scrollLeft = 0));
    await s.page.locator('.vt-thumb[data-shot-id="2"]').click();
    expect(await selectedId(s)).toBe('2');
    await s.page.keyboard.press('ArrowLeft');
    await s.page.getByText('201 charts').waitFor();
    expect(await s.page.getByRole('button', { name: 'Load older' }).count()).toBe(0);
    await s.page.keyboard.press('ArrowLeft');
    await expect.poll(() => selectedId(s)).toBe('1');
    await s.page.keyboard.press('ArrowRight');
    await expect.poll(() => selectedId(s)).toBe('2');

    await s.page.getByRole('textbox', { name: 'Notes', exact: true }).click();
    await s.page.keyboard.press('ArrowRight');
    await s.page.keyboard.press('ArrowRight');
    expect(await selectedId(s)).toBe('2');
  });

  it('saves a note of blanks as none, and only when it changed', async () => {
    const notes = s.page.getByRole('textbox', { name: 'Notes', exact: true });
    await notes.fill('   ');
    await s.page.getByRole('heading', { name: 'Timeline Chart' }).click();
    await expect.poll(async () => (await sql<{ note: string | null }>(s.core, 'SELECT note FROM screenshots WHERE id = 2'))[0].note).toBeNull();
  });

  it('is one stop in the Tab order, on the selected chart, while drawing only what is near the visible part', async () => {
    await s.page.locator('.vt-thumb[data-shot-id="2"]').click();
    const focusedShot = () => s.page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.shotId ?? null);
    expect(await focusedShot()).toBe('2');
    for (let id = 3; id <= 90; id++) {
      await s.page.keyboard.press('ArrowRight');
      await expect.poll(focusedShot).toBe(String(id));
    }
    expect(await thumbs(s).count()).toBeLessThan(60);
    // Tab leaves the strip, whose other charts are no stops of their own, and
    // Shift+Tab comes back to the selected one.
    await s.page.keyboard.press('Tab');
    expect(await focusedShot()).toBeNull();
    await s.page.keyboard.press('Shift+Tab');
    expect(await focusedShot()).toBe('90');
    await s.page.keyboard.press('Shift+Tab');
    expect(await focusedShot()).toBeNull();
    await s.page.keyboard.press('Tab');
    expect(await focusedShot()).toBe('90');
    for (let id = 89; id >= 70; id--) {
      await s.page.keyboard.press('ArrowLeft');
      await expect.poll(focusedShot).toBe(String(id));
    }
    await s.page.keyboard.press('Enter');
    await expect.poll(() => selectedId(s)).toBe('70');
  });

  it('opens the upload dialog on a pasted image, not on pasted text, and selects the saved screenshot', async () => {
    const paste = (withImage: boolean) =>
      s.page.evaluate(
        ([b64, image]) => {
          const dt = new DataTransfer();
          if (image) {
            const bytes = Uint8Array.from(atob(b64 as string), (ch) => ch.charCodeAt(0));
            dt.items.add(new File([bytes], 'image.png', { type: 'image/png' }));
          } else dt.setData('text/plain', 'just words');
          document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));
        },
        [PNG, withImage] as const,
      );
    await s.page.getByRole('heading', { name: 'Timeline Chart' }).click();
    await paste(false);
    expect(await s.page.getByRole('dialog').count()).toBe(0);

    await paste(true);
    const dialog = s.page.getByRole('dialog', { name: 'Add Screenshot' });
    await dialog.waitFor();
    await dialog.getByRole('img', { name: 'Screenshot preview' }).waitFor();
    await dialog.getByRole('button', { name: 'Save to Timeline' }).click();
    await dialog.waitFor({ state: 'detached' });

    const rows = await sql<{ id: number; timeframe: string; symbol: string }>(s.core, 'SELECT id, timeframe, symbol FROM screenshots WHERE id > 201');
    expect(rows).toEqual([{ id: 202, timeframe: 'H1', symbol: 'XAUUSD' }]);
    await expect.poll(() => selectedId(s)).toBe('202');
  });

  it('opens on the screenshot chosen in the market page and keeps every pair when all are shown', async () => {
    const path = await storeScreenshotFile(s.core, Buffer.from(PNG, 'base64'), '2025/11');
    await sql(s.core, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, '2025-11-12T09:30', 'M15', 'EURUSD')", [path]);
    // A few older candles of the pair, so the market page shows its coverage.
    await sql(
      s.core,
      "INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ('EURUSD', 'M15', 1759309200, 1.1, 1.2, 1.0, 1.1), ('EURUSD', 'M15', 1759310100, 1.1, 1.2, 1.0, 1.1)",
    );
    await sql(s.core, "INSERT INTO settings (key, value) VALUES ('active_pair', 'ALL') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    await s.page.goto(`${s.core.url}#/settings`);
    await s.page.reload();
    await s.page.goto(`${s.core.url}#/market-data`);
    const reviewButton = s.page.getByRole('button', { name: /^Review \d+/ });
    const review = s.page.getByRole('dialog');
    await expectDialogKeyboardRoundTrip(s.page, reviewButton, review, 3);
    await reviewButton.click();
    await review.locator('.mk-review__shot', { hasText: 'M15' }).getByRole('button', { name: 'Open in Timeline →' }).click();

    await s.page.getByRole('heading', { name: 'EURUSD · M15 — 09:30' }).waitFor();
    expect(await selectedId(s)).toBe('203');
    // Only screenshots up to that day are listed, of every pair.
    expect(await s.page.locator('.vt-thumb[data-shot-id="202"]').count()).toBe(0);
    expect(await sql(s.core, 'SELECT value FROM settings WHERE key = $1', ['active_pair'])).toEqual([{ value: 'ALL' }]);
    // The focus is not kept in the history entry, so a reload starts afresh.
    expect(await s.page.evaluate(() => (history.state as { usr?: unknown } | null)?.usr ?? null)).toBeNull();
  });
});

describe('loading older screenshots while the list is being read again', () => {
  let s: Session;
  let path: string;

  beforeAll(async () => {
    s = await openSession();
    await answerSessionAsSignedIn(s.page);
    path = await storeScreenshotFile(s.core, Buffer.from(PNG, 'base64'), '2026/03');
  });
  afterAll(() => s.close());

  /** Screenshots with ids `from` … `to`, five minutes apart in id order, all on one day. */
  const insertShots = (from: number, to: number) =>
    sql(
      s.core,
      `WITH RECURSIVE n(i) AS (SELECT $2 UNION ALL SELECT i + 1 FROM n WHERE i < $3)
       INSERT INTO screenshots (id, file_path, chart_time, timeframe, symbol, note)
       SELECT i, $1, strftime('%Y-%m-%dT%H:%M', '2026-03-02 00:00', '+' || (i * 5) || ' minutes'), 'M5', 'XAUUSD', 'chart ' || i FROM n`,
      [path, from, to],
    );
  const dayCount = () => s.page.getByText(/^\d+ charts$/).textContent();

  // Each change reads the list again; "Load older" is clicked while that read
  // is held, and the older page, if the page asks for one then, only answers
  // once the fresh list is on screen.
  const cases: { name: string; change: () => Promise<void>; listed: () => Promise<void>; shown: string }[] = [
    {
      name: 'a deleted screenshot',
      change: async () => {
        await s.page.locator('aside', { hasText: 'Details' }).getByRole('button', { name: 'Delete screenshot' }).click();
        await s.page.getByRole('dialog', { name: 'Delete this screenshot?' }).getByRole('button', { name: 'Delete Screenshot' }).click();
      },
      listed: () => s.page.getByRole('button', { name: 'Load older' }).waitFor({ state: 'detached' }),
      shown: '200 charts',
    },
    {
      name: 'a newer screenshot and a filter',
      change: async () => {
        await insertShots(202, 202);
        await s.page.getByRole('radiogroup', { name: 'Timeframe filter' }).getByRole('radio', { name: 'M5' }).click();
      },
      // The strip is at its oldest end, where the fresh list stops one sooner.
      listed: () => s.page.locator('.vt-thumb[data-shot-id="2"]').waitFor({ state: 'detached' }),
      shown: '202 charts',
    },
  ];

  for (const c of cases) {
    it(`adds the older page to the list on screen after ${c.name}, each screenshot once`, async () => {
      await sql(s.core, 'DELETE FROM screenshots');
      await insertShots(1, 201);
      await openTimeline(s);
      await s.page.getByText('200 charts').waitFor();
      expect(await selectedId(s)).toBe('201');

      const held: import('playwright-core').Route[] = [];
      const arrivals: (() => void)[] = [];
      let holding = true;
      const pending = new Set<import('playwright-core').Request>();
      const isList = (r: import('playwright-core').Request) => (r.postData() ?? '').includes('group_concat(ts.trade_id');
      const isSelect = (url: URL) => decodeURIComponent(url.pathname) === '/ipc/plugin:sql|select';
      const onRoute = async (route: import('playwright-core').Route) => {
        if (!isList(route.request())) return route.fallback();
        pending.add(route.request());
        if (!holding) return route.continue();
        held.push(route);
        arrivals.splice(0).forEach((f) => f());
      };
      const settle = (r: import('playwright-core').Request) => void pending.delete(r);
      s.page.on('requestfinished', settle);
      s.page.on('requestfailed', settle);
      const arrived = async (n: number) => {
        while (held.length < n) await new Promise<void>((r) => arrivals.push(r));
      };
      await s.page.route(isSelect, onRoute);
      try {
        await c.change();
        await arrived(1);
        await s.page.getByRole('button', { name: 'Load older' }).click();
        await held[0].continue();
        await c.listed();
        // Whatever was asked for meanwhile answers now, and later reads pass.
        holding = false;
        await Promise.all(held.slice(1).map((r) => r.continue()));
        await expect.poll(() => pending.size).toBe(0);
        // Two frames: the last answer is drawn.
        await s.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      } finally {
        await s.page.unroute(isSelect, onRoute);
        s.page.off('requestfinished', settle);
        s.page.off('requestfailed', settle);
      }
      await expect.poll(dayCount).toBe(c.shown);
      const ids = await sql<{ id: number }>(s.core, 'SELECT id FROM screenshots ORDER BY chart_time DESC, id DESC');
      expect(c.shown).toBe(`${ids.length} charts`);
    });
  }
});

describe('editing, linking and deleting screenshots', () => {
  let s: Session;
  const detail = () => s.page.locator('aside', { hasText: 'Details' });

  beforeAll(async () => {
    s = await openSession();
    await answerSessionAsSignedIn(s.page);
    const path = await storeScreenshotFile(s.core, Buffer.from(PNG, 'base64'), '2026/03');
    // Four charts an hour apart: the second is tagged, drawn on, analysed and linked to a trade.
    await sql(
      s.core,
      `INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, note) VALUES
       ($1, '2026-03-02T10:00', 'H1', 'XAUUSD', 'asian range'), ($1, '2026-03-02T11:00', 'H1', 'XAUUSD', 'london sweep'), ($1, '2026-03-02T12:00', 'H1', 'XAUUSD', NULL), ($1, '2026-03-02T13:00', 'H1', 'XAUUSD', NULL)`,
      [path],
    );
    await sql(s.core, "INSERT INTO tags (name) VALUES ('A+ setup')");
    await sql(s.core, 'INSERT INTO screenshot_tags (screenshot_id, tag_id) VALUES (2, 1)');
    await sql(s.core, `INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES (2, '{"shapes":[{"id":"z1","kind":"zone","y1":0,"y2":1,"tone":"support","source":"manual"}]}')`);
    await sql(
      s.core,
      "INSERT INTO ai_analyses (screenshot_id, provider, model, bias, confidence, result_json) VALUES (2, 'openai', 'gpt-4o', 'bullish', 'high', '{}')",
    );
    await sql(
      s.core,
      "INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit, outcome) VALUES ('2026-03-02T11:20', 'XAUUSD', 'BUY', 2900, 2890, 2930, 'WIN')",
    );
    await sql(s.core, "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (1, 2, 'BEFORE')");
    await sql(s.core, "INSERT INTO settings (key, value) VALUES ('active_pair', 'XAUUSD') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    await s.page.goto(`${s.core.url}#/settings`);
    await s.page.reload();
  });
  afterAll(() => s.close());

  it('saves the timeframe and source chosen in the details', async () => {
    await openTimeline(s);
    await expect.poll(() => thumbs(s).count()).toBe(4);
    await s.page.locator('.vt-thumb[data-shot-id="1"]').click();
    await detail().getByRole('radiogroup', { name: 'Timeframe' }).getByRole('radio', { name: 'H4' }).click();
    await detail().getByRole('combobox', { name: 'Source' }).selectOption('MT5');
    await expect
      .poll(() => sql(s.core, 'SELECT timeframe, source FROM screenshots WHERE id = 1'))
      .toEqual([{ timeframe: 'H4', source: 'MT5' }]);
    await detail().getByRole('combobox', { name: 'Source' }).selectOption('');
    await expect.poll(() => sql(s.core, 'SELECT source FROM screenshots WHERE id = 1')).toEqual([{ source: null }]);
  });

  it('opens and leaves the upload dialog and the full-screen viewer with the keyboard alone', async () => {
    await expectDialogKeyboardRoundTrip(s.page, s.page.getByRole('button', { name: 'Upload', exact: true }), s.page.getByRole('dialog', { name: 'Add Screenshot' }), 4);
    await expectDialogKeyboardRoundTrip(
      s.page,
      s.page.getByRole('button', { name: 'Full screen', exact: true }),
      s.page.getByRole('dialog', { name: /^XAUUSD · H4 — / }),
      4,
    );
  });

  it('filters by tag, notes and timeframe, and clears what matches nothing', async () => {
    const tag = s.page.getByRole('combobox', { name: 'Tag filter' });
    await tag.selectOption('A+ setup');
    await expect.poll(() => thumbs(s).count()).toBe(1);
    expect(await selectedId(s)).toBe('2');
    await tag.selectOption('');

    const search = s.page.getByRole('textbox', { name: 'Search notes' });
    await search.fill('  sweep ');
    await expect.poll(() => thumbs(s).evaluateAll((els) => els.map((e) => e.getAttribute('data-shot-id')))).toEqual(['2']);
    await search.fill('no such note');
    await s.page.getByRole('heading', { name: 'No screenshots match these filters' }).waitFor();
    await s.page.getByRole('button', { name: 'Clear Filters' }).click();
    await expect.poll(() => thumbs(s).count()).toBe(4);
    expect(await search.inputValue()).toBe('');

    const timeframes = s.page.getByRole('radiogroup', { name: 'Timeframe filter' });
    await timeframes.getByRole('radio', { name: 'M5' }).click();
    await s.page.getByRole('heading', { name: 'No XAUUSD M5 screenshots up to this date' }).waitFor();
    await timeframes.getByRole('radio', { name: 'All' }).click();
    await expect.poll(() => thumbs(s).count()).toBe(4);
  });

  it('lists the trades a screenshot is linked to and opens one in the Journal', async () => {
    await s.page.locator('.vt-thumb[data-shot-id="2"]').click();
    const row = detail().getByRole('button', { name: /BUY.*XAUUSD.*Before.*Win/ });
    await row.waitFor();
    expect(await row.getAttribute('title')).toBe('Open this trade in the Journal');
    await row.click();
    await expect.poll(() => s.page.evaluate(() => location.hash)).toBe('#/journal/1');
    expect(await s.page.evaluate(() => (history.state as { usr?: unknown } | null)?.usr ?? null)).toEqual({ returnTo: '/timeline' });
    // Its Cancel leads back to the timeline, still on the same screenshot.
    await s.page.getByRole('button', { name: 'Cancel' }).click();
    await s.page.getByRole('heading', { name: 'Timeline Chart', level: 1 }).waitFor();
    await expect.poll(() => selectedId(s)).toBe('2');
  });

  it('deletes after naming what goes with it, then selects the older neighbour, drops a tag filter whose tag went, and ends empty', async () => {
    const tag = s.page.getByRole('combobox', { name: 'Tag filter' });
    await tag.selectOption('A+ setup');
    await expect.poll(() => thumbs(s).count()).toBe(1);
    const opener = detail().getByRole('button', { name: 'Delete screenshot' });
    const dialog = s.page.getByRole('dialog', { name: 'Delete this screenshot?' });
    await expectDialogKeyboardRoundTrip(s.page, opener, dialog, 3);

    await opener.click();
    const goes = dialog.locator('li');
    await expect
      .poll(() => goes.allTextContents())
      .toEqual(['Its link to 1 trade in your Journal', '1 saved AI analysis', 'The levels and lines drawn on it', 'Its 1 tag']);
    await dialog.getByText('The trades themselves stay in your Journal.').waitFor();
    await dialog.getByRole('button', { name: 'Delete Screenshot' }).click();
    await dialog.waitFor({ state: 'detached' });

    // Its tag went with it, so the filter lets every screenshot back in.
    await expect.poll(() => tag.inputValue()).toBe('');
    await expect.poll(() => thumbs(s).count()).toBe(3);
    expect(await tag.isDisabled()).toBe(true);
    expect(await sql(s.core, 'SELECT COUNT(*) AS n FROM screenshots WHERE id = 2')).toEqual([{ n: 0 }]);
    expect(await sql(s.core, 'SELECT id, outcome FROM trades')).toEqual([{ id: 1, outcome: 'WIN' }]);
    expect(await sql(s.core, 'SELECT COUNT(*) AS n FROM trade_screenshots')).toEqual([{ n: 0 }]);

    // Then the older neighbour is selected, the newer one when there is none older, and the last leaves the page empty.
    const remove = async (id: string, left: number) => {
      await s.page.locator(`.vt-thumb[data-shot-id="${id}"]`).click();
      await detail().getByRole('button', { name: 'Delete screenshot' }).click();
      await dialog.getByRole('button', { name: 'Delete Screenshot' }).click();
      await dialog.waitFor({ state: 'detached' });
      await expect.poll(() => thumbs(s).count()).toBe(left);
    };
    await remove('3', 2);
    expect(await selectedId(s)).toBe('1');
    await remove('1', 1);
    expect(await selectedId(s)).toBe('4');
    await remove('4', 0);
    await s.page.getByRole('heading', { name: 'No XAUUSD screenshots up to this date' }).waitFor();
  });

  it('arriving on a screenshot of another pair switches away from a third active pair', async () => {
    const path = await storeScreenshotFile(s.core, Buffer.from(PNG, 'base64'), '2026/03');
    await sql(s.core, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, '2026-03-01T09:30', 'M15', 'EURUSD')", [path]);
    const [{ id }] = await sql<{ id: number }>(s.core, "SELECT id FROM screenshots WHERE symbol = 'EURUSD'");
    // The router's own history entry, as another page's navigation leaves it.
    await s.page.goto(`${s.core.url}#/settings`);
    await s.page.getByRole('heading', { level: 1 }).waitFor();
    await s.page.evaluate((focus) => {
      history.pushState({ usr: { focus }, key: 'focus', idx: (history.state?.idx ?? 0) + 1 }, '', '#/timeline');
      window.dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
    }, { id, chartTime: '2026-03-01T09:30', symbol: 'EURUSD' });
    await s.page.getByRole('heading', { name: 'EURUSD · M15 — 09:30' }).waitFor();
    await expect.poll(() => sql(s.core, 'SELECT value FROM settings WHERE key = $1', ['active_pair'])).toEqual([{ value: 'EURUSD' }]);
    expect(await selectedId(s)).toBe(String(id));
  });
});

describe('reading a chart from its pixels', () => {
  let s: Session;
  const foreign: string[] = [];
  const engineFiles: string[] = [];

  beforeAll(async () => {
    s = await openSession();
    await answerSessionAsSignedIn(s.page);
    const origin = new URL(s.core.url).origin;
    await s.page.context().route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(origin)) {
        if (url.includes('/tesseract/')) engineFiles.push(new URL(url).pathname);
        return route.fallback();
      }
      foreign.push(url);
      return route.abort();
    });
    await answerSessionAsSignedIn(s.page);

    // Six axis labels 2,650.00 … 2,600.00 on rows 100 … 600, and 80 candles swinging between them.
    const png = await swingingChartPng(s.page);
    const path = await storeScreenshotFile(s.core, Uint8Array.from(png), '2026/02');
    await sql(s.core, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, '2026-02-10T10:00', 'H1', 'XAUUSD')", [path]);
  });
  afterAll(() => s.close());

  const drawing = async () => {
    const rows = await sql<{ data_json: string }>(s.core, 'SELECT data_json FROM screenshot_drawings WHERE screenshot_id = 1');
    return rows.length ? JSON.parse(rows[0].data_json) : null;
  };

  it('calibrates the price axis by OCR on entering drawing mode, with the engine served by the program itself', async () => {
    await openTimeline(s);
    await s.page.getByRole('button', { name: 'Draw', exact: true }).click();
    await s.page.getByRole('status').filter({ hasText: 'Reading the price axis…' }).or(s.page.getByText(/Price axis read from/)).first().waitFor();
    await s.page.getByText('Price axis read from 6 labels').waitFor({ timeout: 90000 });
    // The status shows at once; the save follows.
    await expect.poll(async () => (await drawing())?.calibration?.source).toBe('ocr');
    const { calibration: c } = await drawing();
    const slope = (c.p2 - c.p1) / (c.y2 - c.y1);
    const priceAt = (y: number) => c.p1 + (y - c.y1) * slope;
    expect(c.source).toBe('ocr');
    expect(slope).toBeCloseTo(-0.1, 2);
    expect(priceAt(100)).toBeCloseTo(2650, 0);
    expect(priceAt(600)).toBeCloseTo(2600, 0);
    // The plot reaches 0.6 label spacings past the outer labels, and ends just left of them.
    expect(Math.abs(c.plot.y0 - (c.y1 - 60))).toBeLessThan(2);
    expect(Math.abs(c.plot.y1 - (c.y2 + 60))).toBeLessThan(2);
    expect(c.plot.x1).toBeGreaterThan(1080);
    expect(c.plot.x1).toBeLessThan(1092);

    expect(foreign).toEqual([]);
    expect(engineFiles).toContain('/tesseract/worker.min.js');
    expect(engineFiles).toContain('/tesseract/eng.traineddata.gz');
    expect(engineFiles.some((p) => /^\/tesseract\/tesseract-core-.*lstm\.wasm\.js$/.test(p))).toBe(true);
  });

  it('finds the zones on the image when the journal holds no candles for it', async () => {
    await s.page.getByRole('button', { name: 'Auto levels' }).click();
    await s.page.getByText(/^Auto levels: \d+ zones?$/).waitFor();
    await expect.poll(async () => (await drawing())?.trend?.source).toBe('image');
    const doc = await drawing();
    expect(doc.trend).toMatchObject({ tf: 'H1', source: 'image' });
    const zones = doc.shapes.filter((z: { kind: string }) => z.kind === 'zone');
    expect(zones.length).toBeGreaterThan(0);
    expect(zones.every((z: { source: string }) => z.source === 'image')).toBe(true);
    // The swing tops sit at row 350 − 150 − 24 = 176 and the bottoms at 524.
    const rows = zones.flatMap((z: { y1: number; y2: number }) => [z.y1, z.y2]);
    expect(rows.some((y: number) => Math.abs(y - 176) < 12) || rows.some((y: number) => Math.abs(y - 524) < 12)).toBe(true);
    expect(s.page.url()).not.toContain('error');
  });

  it('sets the calibration by hand from two clicked labels', async () => {
    await s.page.getByRole('button', { name: 'Recalibrate' }).click();
    await s.page.getByText('Calibrate: click price label 1 of 2 on the chart').waitFor();
    const surface = s.page.getByTestId('drawing-surface');
    const box = (await surface.boundingBox())!;
    const clickRow = (row: number) => surface.click({ position: { x: box.width / 2, y: (row / 700) * box.height } });
    await clickRow(200);
    await s.page.getByRole('textbox', { name: 'Price at point 1' }).fill('2640');
    await s.page.getByRole('button', { name: 'Set' }).click();
    await clickRow(500);
    await s.page.getByRole('textbox', { name: 'Price at point 2' }).fill('2610');
    await s.page.getByRole('button', { name: 'Set' }).click();
    await s.page.getByText('Price axis set').waitFor();
    await expect.poll(async () => (await drawing()).calibration.source).toBe('manual');
    const { calibration: c } = await drawing();
    expect(c.source).toBe('manual');
    expect(c.p1).toBe(2640);
    expect(c.p2).toBe(2610);
    expect(Math.abs(c.y1 - 200)).toBeLessThan(2);
    expect(Math.abs(c.y2 - 500)).toBeLessThan(2);
    // The plot the OCR found stays.
    expect(c.plot.x1).toBeGreaterThan(1080);
  });
});

describe('drawing on a screenshot', () => {
  let s: Session;

  beforeAll(async () => {
    s = await openSession();
    await answerSessionAsSignedIn(s.page);
    const png = await s.page.evaluate(async () => {
      const c = document.createElement('canvas');
      c.width = 1000;
      c.height = 600;
      const g = c.getContext('2d')!;
      g.fillStyle = '#f4f4f4';
      g.fillRect(0, 0, 1000, 600);
      const blob: Blob = await new Promise((resolve) => c.toBlob((b) => resolve(b!), 'image/png'));
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    });
    const path = await storeScreenshotFile(s.core, Uint8Array.from(png), '2026/01');
    await sql(s.core, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, '2026-01-20T14:00', 'H4', 'EURUSD')", [path]);
    await sql(s.core, "INSERT INTO settings (key, value) VALUES ('active_pair', 'EURUSD') ON CONFLICT (key) DO UPDATE SET value = excluded.value");
  });
  afterAll(() => s.close());

  const stored = async () => {
    const rows = await sql<{ data_json: string }>(s.core, 'SELECT data_json FROM screenshot_drawings WHERE screenshot_id = 1');
    return rows.length ? JSON.parse(rows[0].data_json) : null;
  };
  const surface = () => s.page.getByTestId('drawing-surface');
  /** Drags on the surface between two points given in screen pixels from its top-left corner. */
  const dragOn = async (from: [number, number], to: [number, number]) => {
    // The toolbar may wrap and push the picture's lower part past the window's edge.
    await surface().scrollIntoViewIfNeeded();
    const box = (await surface().boundingBox())!;
    await s.page.mouse.move(box.x + from[0], box.y + from[1]);
    await s.page.mouse.down();
    await s.page.mouse.move(box.x + (from[0] + to[0]) / 2, box.y + (from[1] + to[1]) / 2);
    await s.page.mouse.move(box.x + to[0], box.y + to[1]);
    await s.page.mouse.up();
  };
  const tool = (name: string) => s.page.getByRole('group', { name: 'Tools' }).getByRole('button', { name });

  it('keeps a drawing that could not be read out of reach until it reads, and never saves over it', async () => {
    const kept = { shapes: [{ id: 'kept0001', kind: 'zone', y1: 100, y2: 140, tone: 'support', source: 'manual' }], calibration: null, trend: null, note: null };
    await sql(s.core, 'INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES (1, $1)', [JSON.stringify(kept)]);
    const failRead = async (route: import('playwright-core').Route) => {
      if ((route.request().postData() ?? '').includes('screenshot_drawings')) {
        await route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('database is locked') });
      } else await route.fallback();
    };
    const isSelect = (url: URL) => decodeURIComponent(url.pathname) === '/ipc/plugin:sql|select';
    await s.page.route(isSelect, failRead);
    await openTimeline(s);
    await s.page.getByRole('button', { name: 'Draw', exact: true }).click();
    await s.page.getByText('The drawing of this screenshot could not be read, so it cannot be changed now.').waitFor();
    expect(await tool('Zone').isDisabled()).toBe(true);
    expect(await s.page.getByRole('button', { name: 'Auto levels' }).isDisabled()).toBe(true);
    expect(await s.page.getByRole('button', { name: 'Clear' }).isDisabled()).toBe(true);
    await dragOn([100, 300], [100, 360]);
    expect(await stored()).toEqual(kept);

    await s.page.unroute(isSelect, failRead);
    await s.page.getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => tool('Zone').isDisabled()).toBe(false);
    expect(await s.page.locator('[data-shape="kept0001"]').count()).toBe(1);
    expect(await stored()).toEqual(kept);
  });

  it('draws zones, lines and arrows with the mouse, moves and deletes them, and drops the row when the last goes', async () => {
    // The drawing mode's own OCR found no axis on the blank image.
    await s.page.getByText('The price axis could not be read. Use Calibrate to set it from two labels.').waitFor({ timeout: 90000 });
    await s.page.locator('[data-shape="kept0001"]').click();
    await s.page.keyboard.press('Delete');
    await expect.poll(stored).toBeNull();

    await tool('Zone').click();
    await s.page.getByRole('group', { name: 'Colour' }).getByRole('button', { name: 'Resistance' }).click();
    await dragOn([200, 100], [200, 105]);
    expect(await s.page.locator('[data-shape]').count()).toBe(0);
    await dragOn([200, 100], [200, 160]);
    await expect.poll(async () => (await stored())?.shapes.length).toBe(1);
    const zone = (await stored()).shapes[0];
    expect(zone).toMatchObject({ kind: 'zone', tone: 'resistance', source: 'manual' });
    expect(zone.id).toMatch(/^[0-9a-z]{8}$/);

    await tool('Line').click();
    await dragOn([100, 400], [400, 300]);
    await tool('Arrow').click();
    await dragOn([450, 420], [600, 380]);
    await expect.poll(async () => (await stored())?.shapes.map((x: { kind: string }) => x.kind)).toEqual(['zone', 'line', 'arrow']);

    // Move the zone down by 40 screen pixels; it moves as one, the same height.
    await tool('Select').click();
    const before = (await stored()).shapes[0];
    await dragOn([500, 130], [500, 170]);
    await expect.poll(async () => (await stored()).shapes[0].y1).not.toBe(before.y1);
    const after = (await stored()).shapes[0];
    expect(after.y2 - after.y1).toBeCloseTo(before.y2 - before.y1, 6);
    expect(after.y1).toBeGreaterThan(before.y1);

    // A zone pushed above the image stops at its top edge.
    await dragOn([500, 170], [500, -400]);
    await expect.poll(async () => Math.min((await stored()).shapes[0].y1, (await stored()).shapes[0].y2)).toBe(0);

    await s.page.keyboard.press('Escape');
    await s.page.getByRole('button', { name: 'Clear' }).click();
    await expect.poll(stored).toBeNull();
  });

  it('hides a layer on every view until it is shown again', async () => {
    await tool('Zone').click();
    await dragOn([200, 200], [200, 260]);
    await expect.poll(async () => (await stored())?.shapes.length).toBe(1);
    await s.page.getByRole('button', { name: 'Done' }).click();
    const mine = s.page.getByRole('group', { name: 'Layers' }).getByRole('button', { name: 'My drawings' });
    expect(await mine.getAttribute('aria-pressed')).toBe('true');
    await mine.click();
    await expect.poll(() => s.page.locator('[data-shape]').count()).toBe(0);
    expect(await s.page.evaluate(() => localStorage.getItem('timeline.hiddenLayers'))).toBe('["mine"]');
    // Drawing mode shows every layer anyway.
    await s.page.getByRole('button', { name: 'Draw', exact: true }).click();
    await expect.poll(() => s.page.locator('[data-shape]').count()).toBe(1);
    await s.page.getByRole('button', { name: 'Done' }).click();
    await mine.click();
    await expect.poll(() => s.page.locator('[data-shape]').count()).toBe(1);
  });
});

describe('the reading under a screenshot', () => {
  let s: Session;
  const pad = (n: number) => String(n).padStart(2, '0');
  const local = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}`;

  beforeAll(async () => {
    s = await openSession();
    await answerSessionAsSignedIn(s.page);
    // 300 hourly XAUUSD candles, every hour, ending on Wednesday 2026-01-14 12:00 UTC.
    const end = Date.UTC(2026, 0, 14, 12) / 1000;
    const rows: string[] = [];
    for (let i = 0; i < 300; i++) {
      const c = 2600 + 0.4 * i + 12 * Math.sin(i / 6);
      const o = 2600 + 0.4 * (i - 1) + 12 * Math.sin((i - 1) / 6);
      rows.push(`('XAUUSD', 'H1', ${end - (299 - i) * 3600}, ${o.toFixed(2)}, ${(Math.max(o, c) + 1.5).toFixed(2)}, ${(Math.min(o, c) - 1.5).toFixed(2)}, ${c.toFixed(2)}, ${100 + (i % 7) * 10})`);
    }
    await sql(s.core, `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close, tick_volume) VALUES ${rows.join(', ')}`);
    const png = Buffer.from(PNG, 'base64');
    const inside = local(new Date((end + 1800) * 1000));
    const after = local(new Date((end + 6 * 86400) * 1000));
    for (const chartTime of [inside, after]) {
      const path = await storeScreenshotFile(s.core, png, chartTime.slice(0, 7).replace('-', '/'));
      await sql(s.core, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, $2, 'H1', 'XAUUSD')", [path, chartTime]);
    }
  });
  afterAll(() => s.close());

  it('reads the candles at the chart time: confluence, trend and the candle itself', async () => {
    await openTimeline(s);
    // The newest (six days after the data) is selected first: no candles cover it.
    await s.page.getByText(/Your XAUUSD H1 data ends .+, well before this chart\. Import newer candles to read it\./).waitFor();
    await s.page.locator('.vt-thumb[data-shot-id="1"]').click();
    const reading = s.page.getByRole('region', { name: 'Chart reading' });
    await reading.getByRole('heading', { name: 'Confluence' }).waitFor();
    await reading.getByText(/^H1 candle .+ · O [\d,.]+ · H [\d,.]+ · L [\d,.]+ · C [\d,.]+$/).waitFor();
    expect(await reading.getByText(/ of \d+ readings (agree with the H1|point up)/).count()).toBe(1);
    expect(await reading.locator('tr[data-factor="structure"]').count()).toBe(1);
    expect(await reading.locator('tr[data-factor="volumeSpike"]').count()).toBe(1);
    expect(await reading.getByText(/^H1 (uptrend|downtrend|sideways)/).count()).toBeGreaterThan(0);
  });
});
