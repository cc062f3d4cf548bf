// The AI Analysis page in Chromium against the real core: a hand-made H1
// series whose swings, zones and facts are worked out below by hand, read at
// the latest candle and at the moments of stored screenshots; the AI's
// retelling through a local model stand-in; the keyboard alone; and the
// waits the page shows.
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { searchSimilarPatterns } from '../ui/ta/patternSearch';
import type { Bar } from '../ui/ta/technical';
import { zigzag } from './charts';
import { expectDialogKeyboardRoundTrip, focused } from './focus';
import { answerSessionAsSignedIn, openSession, sql, storeSetting, type Session } from './harness';
import { startHeldProvider, type HeldProvider } from './held_provider';
import { contrast } from './styles';

// The last of 160 hourly candles opens on Wednesday 4 March 2026, 12:00 UTC.
const START = Date.UTC(2026, 1, 25, 21) / 1000;

/*
 * A zigzag in steps of one dollar: eight candles up, five down, from 2,000.
 * Every candle opens at the last close, moves its body one dollar and has a
 * half-dollar wick each side, so every true range is 2 and ATR(14) is 2.
 *
 * Cycle k (bars 13k … 13k + 12) peaks at bar 13k + 7 (high 2,008.5 + 3k) and
 * bottoms at bar 13k + 12 (low 2,002.5 + 3k). Bar 159 is the fourth up
 * candle of cycle 12: it opens at 2,039 and closes at 2,040.
 *
 * Swings (three candles each side): the last highs are bars 137 (2,038.5)
 * and 150 (2,041.5), the last lows bars 142 (2,032.5) and 155 (2,035.5), so
 * the structure is an uptrend with its higher low at 2,035.50.
 *
 * Zones: swing prices 3 apart never join (join distance 0.6 × ATR = 1.2);
 * each zone is widened to 0.3 × ATR = 0.6. Above 2,040 the nearest is the
 * high 2,041.5 → 2,041.20 – 2,041.80; below, the high 2,038.5 → 2,038.20 –
 * 2,038.80. Resistance 1.2 above 2,040 is 0.06 %, written 0.1 %.
 *
 * Momentum: every body is one dollar, so the last five match the twenty
 * before: steady. (The series is `zigzag` of charts.ts.)
 */
const bars = zigzag(160, START);
const price = (p: number) => p.toLocaleString('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const daily = zigzag(50, 0).map((b, i) => ({ ...b, ts: START - (50 - i) * 86400 }));

const latestFacts = [
  'H1: higher low confirmed at 2,035.50',
  'Price is 0.1% below resistance at 2,041.20',
  'Momentum is steady — recent candles are about the usual size',
];
const latestRows = [
  ['Nearest above', '2,041.20 – 2,041.80 · Resistance'],
  ['Nearest below', '2,038.20 – 2,038.80 · Support'],
  ['Last higher low', 'A close below 2,035.50 ends the higher-low sequence'],
];

let s: Session;
let model: HeldProvider;

/** Pairs of the chart's level labels that cover one another. */
function overlappingLabels(): Promise<string[]> {
  return page()
    .locator('.pc-label')
    .evaluateAll((labels) => {
      const boxes = labels.map((l) => ({ text: l.textContent ?? '', r: l.getBoundingClientRect() }));
      const hits: string[] = [];
      for (let i = 0; i < boxes.length; i++)
        for (let j = i + 1; j < boxes.length; j++) {
          const [a, b] = [boxes[i].r, boxes[j].r];
          if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) hits.push(`${boxes[i].text} / ${boxes[j].text}`);
        }
      return hits;
    });
}

/** The chart's level labels whose text reads under 4.5:1 on their own fill in `theme`. */
async function labelsBelowContrast(theme: string): Promise<string[]> {
  const labels = await page().evaluate((t) => {
    const root = document.documentElement;
    const before = root.getAttribute('data-theme');
    root.setAttribute('data-theme', t);
    const drawn = [...document.querySelectorAll('.pc-label')].map((label) => {
      const style = getComputedStyle(label);
      return { text: label.textContent ?? '', color: style.color, fill: style.backgroundColor };
    });
    if (before === null) root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', before);
    return drawn;
  }, theme);
  return labels.filter((l) => contrast(l.color, l.fill) < 4.5).map((l) => `${l.text} ${contrast(l.color, l.fill).toFixed(2)}:1`);
}

async function storeCandles(timeframe: string, list: readonly Bar[]): Promise<void> {
  await sql(
    s.core,
    `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ${list
      .map((_, i) => `('XAUUSD', '${timeframe}', $${i * 5 + 1}, $${i * 5 + 2}, $${i * 5 + 3}, $${i * 5 + 4}, $${i * 5 + 5})`)
      .join(', ')}`,
    list.flatMap((b) => [b.ts, b.open, b.high, b.low, b.close]),
  );
}

// A 1×1 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

beforeAll(async () => {
  // Not an Ollama server: the core then speaks the OpenAI-compatible form.
  model = await startHeldProvider('/v1/chat/completions');
  s = await openSession({ context: { timezoneId: 'UTC' } });
  await answerSessionAsSignedIn(s.page);
  await storeCandles('H1', bars);
  await storeCandles('D1', daily);
  const res = await fetch(`${s.core.baseUrl}/ipc/save_screenshot`, {
    method: 'POST',
    headers: { 'X-Invoke-Key': s.core.key, 'Content-Type': 'application/octet-stream', 'x-ext': 'png', 'x-month': '2026/03' },
    body: Buffer.from(PNG, 'base64'),
  });
  const path = (await res.json()) as string;
  // Chart times are local; the browser runs in UTC.
  // Candles 60 and 30, five candles after the last, before the first, and a
  // D1 chart (50 D1 candles, too few to read D1 on).
  for (const [time, tf] of [
    ['2026-02-28T09:10', 'H1'],
    ['2026-02-27T03:00', 'H1'],
    ['2026-03-04T17:00', 'H1'],
    ['2026-02-20T10:00', 'H1'],
    ['2026-03-02T00:00', 'D1'],
  ]) {
    await sql(s.core, 'INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, $2, $3, $4)', [path, time, tf, 'XAUUSD']);
  }
  for (const [key, value] of [
    ['active_pair', 'XAUUSD'],
    ['default_timeframe', 'H1'],
    ['ai_provider', 'local'],
    ['ai_model', 'qwen3'],
    ['ai_base_url', `${model.root}/v1`],
  ]) {
    await storeSetting(s.core, key, value);
  }
});
afterAll(async () => {
  await s?.close();
  await model?.close();
});

const page = () => s.page;
const heading = () => page().getByRole('heading', { name: 'AI Analysis', level: 1 });
const chartTitle = () => page().locator('.an-main .vk-card__title');
const facts = () => page().locator('.an-facts li').allTextContents();
const rows = () =>
  page()
    .locator('.an-watch__row')
    .evaluateAll((els) => els.map((el) => [el.querySelector('dt')?.textContent ?? '', el.querySelector('dd')?.textContent ?? '']));
const explainButton = () => page().getByRole('button', { name: /^(Explain with AI|Explaining…)/ });
const patternsCard = () => page().locator('.an-side .vk-card').filter({ hasText: 'Similar past windows' });

async function openPage(): Promise<void> {
  await page().goto(`${s.core.url}#/settings`);
  await page().goto(`${s.core.url}#/ai`);
  await heading().waitFor();
}

/** Holds the page's next select whose SQL holds `fragment` until released. */
async function holdSelect(fragment: string): Promise<{ arrived: Promise<void>; release: () => Promise<void> }> {
  let arrivedRoute!: (r: Route) => void;
  const route = new Promise<Route>((r) => (arrivedRoute = r));
  const pattern = `**/ipc/${encodeURIComponent('plugin:sql|select')}`;
  const handler = async (r: Route) => {
    if ((r.request().postData() ?? '').includes(fragment)) arrivedRoute(r);
    else await r.continue();
  };
  await page().route(pattern, handler);
  return {
    arrived: route.then(() => undefined),
    release: async () => {
      await (await route).continue();
      await page().unroute(pattern, handler);
    },
  };
}

/** Presses Tab (or Shift+Tab) until the focus is on an element whose name starts with `name`. */
async function tabTo(p: Page, name: string, limit = 60, key = 'Tab'): Promise<void> {
  for (let n = 0; n < limit; n++) {
    await p.keyboard.press(key);
    if ((await focused(p)).name.startsWith(name)) return;
  }
  throw new Error(`no "${name}" within ${limit} Tab presses`);
}

describe('AI Analysis from stored candles', () => {
  it('shows its progress while the candles load, then the read at the latest candle', async () => {
    const held = await holdSelect('FROM candles WHERE symbol = $1 AND timeframe = $2');
    // The search worker's script, held, keeps the similar-pattern search waiting.
    let workerArrived!: (r: Route) => void;
    const worker = new Promise<Route>((r) => (workerArrived = r));
    await page().route('**/searchWorker*.js', (r) => workerArrived(r), { times: 1 });
    await page().goto(`${s.core.url}#/settings`);
    await page().goto(`${s.core.url}#/ai`);
    await held.arrived;
    await page().getByRole('status').filter({ hasText: 'Loading your candles…' }).waitFor();
    expect(await explainButton().isDisabled()).toBe(true);
    await held.release();

    // The read shows while the search is still out; explaining waits for
    // it, and says so.
    const workerRoute = await worker;
    await patternsCard().getByRole('status').filter({ hasText: 'Searching similar patterns…' }).waitFor();
    expect(await facts()).toEqual(latestFacts);
    expect(await explainButton().isDisabled()).toBe(true);
    expect(await page().locator('span[title="Searching similar patterns…"]').getByRole('button', { name: 'Explain with AI' }).count()).toBe(1);
    await workerRoute.continue();
    await page().unroute('**/searchWorker*.js');
    await expect.poll(() => explainButton().isEnabled()).toBe(true);

    await expect.poll(() => chartTitle().textContent()).toBe('XAUUSD · H1 — Mar 4, 2026 · 12:00');
    expect(await page().locator('.vp-badge').textContent()).toBe('XAUUSDGold·H1');
    expect(await page().locator('.an-trend').textContent()).toBe('Uptrend');
    expect(await page().locator('.an-trend').getAttribute('class')).toContain('text-bull');
    expect(await facts()).toEqual(latestFacts);
    expect(await rows()).toEqual(latestRows);
    expect(await page().locator('.an-main .vk-card').getByText('Latest candle', { exact: true }).count()).toBe(1);
    // The zones on the chart, and the legend of its newest candle.
    await expect
      .poll(() => page().locator('.pc-label').allTextContents())
      .toEqual(['Resistance 2,041.20 – 2,041.80', 'Support zone 2,038.20 – 2,038.80', 'Last higher low 2,035.50']);
    expect(await overlappingLabels()).toEqual([]);
    for (const theme of ['light', 'dark']) expect(await labelsBelowContrast(theme)).toEqual([]);
    expect(await page().locator('.pc-legend__prices').textContent()).toBe('O 2,039.00H 2,040.50L 2,038.50C 2,040.00');
    expect(await page().locator('.an-legend').textContent()).toBe('Support zoneResistance zoneCalculated from your candles, not drawn by AI');
  });

  it('puts the 150 candles up to the anchor edge to edge across the chart, also after the window is resized', async () => {
    // The crosshair's vertical line is drawn by the chart at the centre of
    // the candle under the pointer, from its own coordinates: the lines over
    // the first and the last candle give the slot and where both candles sit.
    const measure = async () => {
      const pane = (await page().locator('.pc-overlay').boundingBox())!;
      const width = (await page().locator('.pc-band').first().boundingBox())!.width;
      const centreAt = async (x: number) => {
        await page().mouse.move(pane.x + x, pane.y + pane.height / 2);
        return page()
          .locator('.pc-chart')
          .evaluate(async (chart, paneWidth) => {
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            // The pane's top canvas, above its candles, holds only the crosshair
            // (the time axis below it is as wide, but low).
            const canvases = [...chart.querySelectorAll('canvas')].filter((c) => {
              const box = c.getBoundingClientRect();
              return Math.abs(box.width - paneWidth) < 2 && box.height > 100;
            });
            const top = canvases[canvases.length - 1];
            const { data } = top.getContext('2d')!.getImageData(0, 0, top.width, top.height);
            let column = -1;
            let most = 0;
            for (let x = 0; x < top.width; x++) {
              let n = 0;
              for (let y = 0; y < top.height; y++) if (data[(y * top.width + x) * 4 + 3] > 0) n++;
              if (n > most) [column, most] = [x, n];
            }
            return column / (top.width / top.getBoundingClientRect().width);
          }, width);
      };
      const guess = width / 150;
      const first = await centreAt(guess / 2);
      const firstLegend = await page().locator('.pc-legend__prices').textContent();
      const last = await centreAt(width - guess / 2);
      await page().mouse.move(0, 0);
      const slot = (last - first) / 149;
      return { firstLegend, slot, slots: width / slot, left: first - slot / 2, right: width - last - slot / 2 };
    };
    // Exactly 150 slots, the first candle's left edge and the last one's
    // right edge at the pane's edges, to the pixel and a half that the
    // drawing rounds to (the chart draws its candles a pixel left).
    const expectEdgeToEdge = (m: Awaited<ReturnType<typeof measure>>) => {
      expect(Math.abs(m.slots - 150), JSON.stringify(m)).toBeLessThan(0.5);
      expect(Math.abs(m.left), JSON.stringify(m)).toBeLessThanOrEqual(1.5);
      expect(Math.abs(m.right), JSON.stringify(m)).toBeLessThanOrEqual(1.5);
      expect(m.firstLegend).toBe(`O ${price(bars[10].open)}H ${price(bars[10].high)}L ${price(bars[10].low)}C ${price(bars[10].close)}`);
    };
    try {
      expectEdgeToEdge(await measure());
      await page().setViewportSize({ width: 1920, height: 1080 });
      await expect.poll(async () => (await page().locator('.pc-band').first().boundingBox())!.width).toBeGreaterThan(1000);
      expectEdgeToEdge(await measure());
    } finally {
      await page().setViewportSize({ width: 1440, height: 900 });
    }
  });

  it("writes the chart's prices and dates in the page's own font", async () => {
    // Every font the chart sets on its canvases, recorded from the page's first script on.
    await page().addInitScript(() => {
      const fonts: string[] = [];
      (window as unknown as { chartFonts: string[] }).chartFonts = fonts;
      const font = Object.getOwnPropertyDescriptor(CanvasRenderingContext2D.prototype, 'font')!;
      Object.defineProperty(CanvasRenderingContext2D.prototype, 'font', {
        ...font,
        set(value: string) {
          fonts.push(value);
          font.set!.call(this, value);
        },
      });
    });
    await openPage();
    await expect.poll(() => page().locator('.pc-label').count()).toBeGreaterThan(0);
    const chartFonts = () => page().evaluate(() => (window as unknown as { chartFonts: string[] }).chartFonts);
    await expect.poll(async () => (await chartFonts()).length).toBeGreaterThan(0);
    const family = await page().evaluate(() => getComputedStyle(document.body).fontFamily);
    expect((await chartFonts()).filter((f) => !f.includes(family))).toEqual([]);
  });

  it('shows the similar past windows the search finds from the latest candle', async () => {
    const r = searchSimilarPatterns(bars, 159, { window: 30, lookAhead: 12, limit: 20, sameTrend: true, samePosition: false, sameWeekday: false, since: null });
    expect(r.matches.length).toBeGreaterThan(0);
    const { continued, reversed, sideways } = r.counts;
    await patternsCard()
      .getByText(`In your history: ${continued} continued · ${reversed} reversed · ${sideways} sideways (${r.matches.length} windows)`)
      .waitFor();
    expect(await patternsCard().getByRole('link', { name: 'View' }).getAttribute('href')).toBe('#/patterns');
  });
});

describe('reading a screenshot', () => {
  const pick = async (name: string) => {
    await page().getByRole('button', { name: 'Read a Screenshot' }).click();
    const dialog = page().getByRole('dialog');
    await dialog.getByRole('button', { name }).click();
    await expect.poll(() => dialog.count()).toBe(0);
  };

  it.each([
    {
      what: 'a moment 60 candles in: read there, too early for a search',
      shot: 'Feb 28, 2026 · 09:10 · H1',
      title: 'XAUUSD · H1 — Feb 28, 2026 · 09:00',
      chip: 'Screenshot Feb 28, 2026 09:10',
      notice: null,
      patterns: 'Not enough history for a pattern search yet.',
    },
    {
      what: '5 candles after the last one: read from the last, no search',
      shot: 'Mar 4, 2026 · 17:00 · H1',
      title: 'XAUUSD · H1 — Mar 4, 2026 · 12:00',
      chip: 'Screenshot Mar 4, 2026 17:00',
      notice:
        "Your XAUUSD H1 data ends Mar 4, 2026 12:00, 5 candles before this screenshot (Mar 4, 2026 17:00), so this read is from the last candle you have and leaves out similar patterns. Import newer candles to read the screenshot's own moment. Go to Market Data",
      patterns: "Similar patterns need candles up to the screenshot's time. Import newer candles to search from it.",
    },
    {
      what: 'before the first candle: the red notice and the latest candle',
      shot: 'Feb 20, 2026 · 10:00 · H1',
      title: 'XAUUSD · H1 — Mar 4, 2026 · 12:00',
      chip: null,
      notice:
        'Your XAUUSD H1 candles start Feb 25, 2026 21:00, after this screenshot (Feb 20, 2026 10:00). Import older candles to read it — showing the latest candle instead. Go to Market Data',
      patterns: 'In your history:',
    },
    {
      what: 'a D1 screenshot with 50 D1 candles: stays on H1 at its moment',
      shot: 'Mar 2, 2026 · 00:00 · D1',
      title: 'XAUUSD · H1 — Mar 2, 2026 · 00:00',
      chip: 'Screenshot Mar 2, 2026 00:00',
      notice: null,
      patterns: /^(In your history:|No past window)/,
    },
  ])('$what', async ({ shot, title, chip, notice, patterns }) => {
    await openPage();
    await pick(shot);
    await expect.poll(() => chartTitle().textContent()).toBe(title);
    const source = page().locator('.an-source');
    expect(await source.getByRole('button', { name: 'Use Latest' }).count()).toBe(1);
    expect(await source.locator('.an-chip').allTextContents()).toEqual(chip === null ? [] : [chip]);
    expect(await source.getByText('Latest candle', { exact: true }).count()).toBe(chip === null ? 1 : 0);
    const notices = await page().locator('.an-notice').allTextContents();
    expect(notices).toEqual(notice === null ? [] : [notice]);
    if (notice !== null) {
      expect(await page().locator('.an-notice--bad').count()).toBe(notice.startsWith('Your XAUUSD H1 data ends') ? 0 : 1);
    }
    await expect.poll(() => patternsCard().locator('p').first().textContent()).toMatch(typeof patterns === 'string' ? new RegExp(`^${patterns.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`) : patterns);
    // The stale read's explanation and search never leak into the new one.
    if (title.endsWith('12:00')) expect(await facts()).toEqual(latestFacts);

    await source.getByRole('button', { name: 'Use Latest' }).click();
    await expect.poll(() => chartTitle().textContent()).toBe('XAUUSD · H1 — Mar 4, 2026 · 12:00');
    expect(await page().locator('.an-notice').count()).toBe(0);
  });

  it('shows nothing below the header for a moment 30 candles in', async () => {
    await openPage();
    await pick('Feb 27, 2026 · 03:00 · H1');
    await expect.poll(() => page().locator('.an-columns').count()).toBe(0);
    expect(await heading().count()).toBe(1);
    expect(await page().getByRole('button', { name: 'Read a Screenshot' }).isEnabled()).toBe(true);
  });
});

describe('the AI explanation, with the keyboard alone', () => {
  it('reads a screenshot, goes back to the latest candle and has the facts explained, showing the wait', async () => {
    await openPage();
    await expect.poll(() => facts()).toEqual(latestFacts);

    // The picker: focus in and held there, left with Escape; then opened
    // again and a screenshot chosen by keyboard, the focus back on its opener.
    await tabTo(page(), 'Read a Screenshot');
    await expectDialogKeyboardRoundTrip(page(), page().getByRole('button', { name: 'Read a Screenshot' }), page().getByRole('dialog'), 8);
    await page().keyboard.press('Enter');
    await page().getByRole('dialog').waitFor();
    await expect.poll(async () => (await focused(page())).where).toBe('dialog');
    await tabTo(page(), 'Feb 28, 2026 · 09:10 · H1', 20);
    expect((await focused(page())).where).toBe('dialog');
    await page().keyboard.press('Enter');
    await expect.poll(() => page().getByRole('dialog').count()).toBe(0);
    expect((await focused(page())).name).toBe('Read a Screenshot');
    await expect.poll(() => chartTitle().textContent()).toBe('XAUUSD · H1 — Feb 28, 2026 · 09:00');

    await tabTo(page(), 'Use Latest');
    await page().keyboard.press('Enter');
    await expect.poll(() => chartTitle().textContent()).toBe('XAUUSD · H1 — Mar 4, 2026 · 12:00');
    await expect.poll(() => explainButton().isEnabled()).toBe(true);

    // The button that was used is gone; the explain button is before it.
    await tabTo(page(), 'Explain with AI', 20, 'Shift+Tab');
    await page().keyboard.press('Enter');
    const call = await model.next();
    // A local model gets the facts to restate, and no JSON evidence.
    expect(call.system.startsWith('You restate facts about a chart in plain sentences')).toBe(true);
    expect(call.prompt).toBe(
      [
        'Instrument: XAUUSD (Gold), timeframe H1, last close 2,040.00.',
        'Structure on H1: Uptrend.',
        ['Facts:', ...latestFacts.map((f) => `- ${f}`)].join('\n'),
        ['Levels to watch:', ...latestRows.map(([l, v]) => `- ${l}: ${v}`)].join('\n'),
        'Write the explanation in English.',
      ].join('\n\n'),
    );
    // The wait counts up on the button and in the AI box while the model works.
    await page().getByRole('button', { name: 'Explaining… 1s' }).waitFor();
    expect(await page().locator('.an-ai').getByText(/^Explaining… \ds$/).count()).toBe(1);
    expect(await explainButton().isDisabled()).toBe(true);
    call.answer(200, JSON.stringify({ explanation: 'H1 is in an uptrend with its higher low at 2,035.50.' }));

    const box = page().locator('.an-ai');
    await box.getByText('H1 is in an uptrend with its higher low at 2,035.50.').waitFor();
    expect(await box.locator('p.text-caption').first().textContent()).toMatch(/^Local · qwen3 · facts above only · \ds$/);
    expect(await explainButton().isEnabled()).toBe(true);
  });

  it('shows a failed explanation in red and keeps the button', async () => {
    await explainButton().click();
    const call = await model.next();
    call.answer(500, 'model not loaded');
    const alert = page().locator('.an-ai').getByRole('alert');
    await alert.waitFor();
    expect(await alert.textContent()).toMatch(/model not loaded/);
    expect(await alert.getAttribute('class')).toContain('text-bear');
    expect(await explainButton().isEnabled()).toBe(true);
    expect(s.consoleErrors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
  });
});

describe('a pair without enough candles, and candles that cannot be read', () => {
  it('offers Market Data for a pair with no usable timeframe, by keyboard', async () => {
    await storeSetting(s.core, 'active_pair', 'EURUSD');
    await page().reload();
    await openPage();
    await page().getByRole('heading', { name: 'No EURUSD candles to analyze yet' }).waitFor();
    expect(await page().getByText('Import at least 100 EURUSD candles of one timeframe from MetaTrader 5 first.', { exact: false }).count()).toBe(1);
    expect(await page().getByRole('button', { name: 'Read a Screenshot' }).isDisabled()).toBe(true);
    await tabTo(page(), 'Go to Market Data');
    await page().keyboard.press('Enter');
    await expect.poll(() => page().url()).toMatch(/#\/market-data$/);
  });

  it('shows the error page when the candle counts cannot be read', async () => {
    await storeSetting(s.core, 'active_pair', 'XAUUSD');
    await page().goto(`${s.core.url}#/settings`);
    await page().reload();
    const pattern = `**/ipc/${encodeURIComponent('plugin:sql|select')}`;
    await page().route(pattern, async (r) => {
      if ((r.request().postData() ?? '').includes('GROUP BY timeframe')) {
        await r.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('disk I/O error') });
      } else {
        await r.continue();
      }
    });
    try {
      await page().goto(`${s.core.url}#/ai`);
      await page().getByRole('heading', { name: 'Something went wrong on this page' }).waitFor();
    } finally {
      await page().unroute(pattern);
    }
  });
});
