// The similar-patterns page against the real core, with candles stored in
// the journal and the search in its worker. The series is built so that the
// answer is known without running the search: a 42-candle zigzag whose
// 30-candle windows repeat exactly, every candle 2.5 wide with its open at the
// last close (so ATR is 2.5 throughout), and the 12 candles between two
// windows shaped differently so the matches' outcomes differ.
import type { Page, Route } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { answerSessionAsSignedIn, coreCall, openSession, sql, storeSetting, type Session } from './harness';
import { focused } from './focus';
import { startHeldProvider, type HeldProvider } from './held_provider';

const KEY = 'sk-test-patterns-0123456789';
const R = 2.5;
const BASE = 2300;
const HOUR = 3600;
const START = Date.UTC(2026, 0, 5) / 1000;
const PERIOD = 42;
const COUNT = 408;

// Closes of the 12 candles after each window (they start from BASE + 13).
// Measured over 6 candles: A ends 6 lower (−2.4 ATR), B 2 lower (−0.8),
// C 1.8 higher (+0.72), D where it began (0); all end at BASE + 1.
const gaps: Record<string, number[]> = {
  A: [12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1],
  B: [14, 15, 16, ...Array.from({ length: 9 }, (_, k) => 16 - (15 / 9) * (k + 1))],
  C: [...Array.from({ length: 6 }, (_, k) => 13 + 0.3 * (k + 1)), ...Array.from({ length: 6 }, (_, k) => 14.8 - 2.3 * (k + 1))],
  D: [13, 13, 13, 13, 13, 13, 11, 9, 7, 5, 3, 1],
};
const plan = 'CADCABCAD';
const zig = (p: number) => (p <= 21 ? p : PERIOD - p);
const closes = Array.from({ length: COUNT }, (_, i) => {
  const cycle = Math.floor(i / PERIOD);
  const p = i % PERIOD;
  return BASE + (p < 30 || cycle >= plan.length ? zig(p) : gaps[plan[cycle]][p - 30]);
});
const bars = closes.map((close, i) => {
  const open = i === 0 ? close : closes[i - 1];
  const mid = (open + close) / 2;
  return { ts: START + i * HOUR, open, high: mid + R / 2, low: mid - R / 2, close };
});

// The last candle (407) closes a window of phases 0 … 29, rising from
// BASE to BASE + 13 overall: the direction is up. The same window ends at
// 29 + 42 j for j = 0 … 8. The window at 29 starts the series, whose first
// candle has no earlier close to open from, so its candle shapes differ a
// little (99 % similar) and it ranks last; the others tie at 100 % and keep
// time order.
const ranked = [71, 113, 155, 197, 239, 281, 323, 365, 29];
const variantOf = (end: number) => plan[(end - 29) / PERIOD];
const outcomeText: Record<string, string> = {
  A: 'Reversed −2.4 ATR(14)',
  B: 'Reversed −0.8 ATR(14)',
  C: 'Continued +0.7 ATR(14)',
  D: 'Sideways',
};
const day = (ts: number) => new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone: 'UTC' }).format(ts * 1000);

let provider: HeldProvider;
let s: Session;
let page: Page;

async function storeCandles(from: number, to: number): Promise<void> {
  const part = bars.slice(from, to);
  await sql(
    s.core,
    `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ${part
      .map((_, i) => `('XAUUSD', 'H1', $${i * 5 + 1}, $${i * 5 + 2}, $${i * 5 + 3}, $${i * 5 + 4}, $${i * 5 + 5})`)
      .join(', ')}`,
    part.flatMap((b) => [b.ts, b.open, b.high, b.low, b.close]),
  );
}

const tile = (label: string) => page.getByRole('region', { name: label, exact: true });
const cards = () => page.locator('[data-match-index]');

beforeAll(async () => {
  provider = await startHeldProvider('/openai/chat/completions', KEY);
  const root = provider.root;
  s = await openSession({ context: { timezoneId: 'UTC', locale: 'en-US' }, env: { VANTORELL_OPENAI_BASE: `${root}/openai`, VANTORELL_SECRET_STORE: 'memory' } });
  page = s.page;
  await answerSessionAsSignedIn(page);
  await coreCall(s.core, 'set_api_key', { provider: 'chatgpt', key: KEY });
  for (const [key, value] of [
    ['active_pair', 'XAUUSD'],
    ['default_timeframe', 'H1'],
    ['ai_provider', 'chatgpt'],
    ['ai_model', 'gpt-4o'],
  ]) {
    await storeSetting(s.core, key, value);
  }
  // Two trades on the day of the first match (Jan 7, 23:00 UTC).
  await sql(
    s.core,
    "INSERT INTO trades (opened_at, symbol, direction, entry, outcome, setup_id, followed_plan, notes) VALUES ('2026-01-07T09:30', 'XAUUSD', 'BUY', 2310, 'WIN', NULL, 1, 'Waited for the retest'), ('2026-01-07T14:00', 'XAUUSD', 'SELL', 2312, 'LOSS', NULL, 0, NULL), ('2026-01-07T10:00', 'EURUSD', 'BUY', 1.1, NULL, NULL, 1, NULL)",
  );
});
afterAll(async () => {
  await s?.close();
  await provider?.close();
});

describe('similar patterns page', () => {
  it('asks for candles while no timeframe has 300 of them', async () => {
    await storeCandles(0, 299);
    await page.goto(`${s.core.url}#/patterns`);
    await page.getByRole('heading', { name: 'No XAUUSD candles to search yet' }).waitFor();
    await page.getByText('Import at least 300 XAUUSD candles of one timeframe from MetaTrader 5 first.').waitFor();
    await page.getByRole('link', { name: 'Go to Market Data' }).waitFor();
    // The sidebar offers the page.
    expect(await page.getByRole('link', { name: 'Similar Patterns' }).getAttribute('href')).toBe('#/patterns');
  });

  it('shows progress while the worker searches, then the matches the series holds', async () => {
    await storeCandles(299, COUNT);
    // The worker's script is held, so the first search cannot finish until the test lets it.
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    let asked!: () => void;
    const workerAsked = new Promise<void>((resolve) => (asked = resolve));
    await page.route(/searchWorker-[^/]*\.js/, async (route: Route) => {
      asked();
      await held;
      await route.continue();
    });
    await page.reload();
    await workerAsked;
    await page.getByRole('status').filter({ hasText: 'Searching similar patterns…' }).waitFor();
    expect(await page.getByTestId('patterns-searched').textContent()).toBe('Searching similar patterns…');
    release();

    // Look-ahead 12: every window is followed by a fall to BASE + 1, 12 candles
    // after a close of BASE + 13: −4.8 ATR for all nine.
    await tile('Matches found').getByText('9', { exact: true }).waitFor();
    expect(await tile('Reversed').textContent()).toContain('100%');
    expect(await tile('Average move').textContent()).toContain('−4.8 ATR(14)');
    // The tiles' figures fit their tiles on a wide and on the narrowest window.
    const cutAt = async (width: number) => {
      await page.setViewportSize({ width, height: 900 });
      return page.locator('.vpat-tiles p').evaluateAll((ps) => ps.filter((p) => p.scrollWidth > p.clientWidth).map((p) => p.textContent));
    };
    const cut = { 1200: await cutAt(1200), 1440: await cutAt(1440) };
    expect(cut).toEqual({ 1200: [], 1440: [] });
    // Ends 29 … 365 (365 + 12 ≤ 407 − 30): 337 windows.
    expect(await page.getByTestId('patterns-searched').textContent()).toMatch(/^337 windows in \d+\.\d{2}s$/);
    await page.unroute(/searchWorker-[^/]*\.js/);

    // With the keyboard, look ahead 6 candles instead: the gaps now differ.
    await page.getByRole('combobox', { name: 'Look ahead' }).focus();
    await page.keyboard.press('ArrowUp');
    // Ends up to 371 now: 343 windows.
    await expect.poll(() => page.getByTestId('patterns-searched').textContent()).toMatch(/^343 windows in /);
    expect(await tile('Matches found').textContent()).toContain('Top 20 · 99–100% similar');
    expect(await tile('Continued').textContent()).toBe('Continued33%3 of 9 matches');
    expect(await tile('Reversed').textContent()).toBe('Reversed44%4 of 9 matches');
    // (3 × 0.72 − 3 × 2.4 − 0.8 + 2 × 0) / 9 = −0.65
    expect(await tile('Average move').textContent()).toContain('−0.6 ATR(14)');
    const legend = await page.locator('.vpat-legend').textContent();
    expect(legend).toBe('Continued up 3Reversed 4Sideways 2');

    const expectCards = async (ends: number[]) => {
      await expect.poll(() => cards().count()).toBe(ends.length);
      for (const [i, end] of ends.entries()) {
        const text = (await cards().nth(i).textContent()) ?? '';
        expect(text, `card ${i}`).toContain(`${end === 29 ? 99 : 100}% match`);
        expect(text, `card ${i}`).toContain(outcomeText[variantOf(end)]);
        expect(text, `card ${i}`).toContain(`${day(bars[end].ts)} · H1`);
      }
    };
    await expectCards(ranked.slice(0, 6));
    await page.getByRole('button', { name: 'View all' }).click();
    await expectCards(ranked);
    await page.getByRole('button', { name: 'Show top 6' }).click();
    await expectCards(ranked.slice(0, 6));
  });

  it('opens a match with the keyboard, with its numbers and the journal of its day, and comes back to its card', async () => {
    await cards().first().focus();
    await page.keyboard.press('Enter');
    const title = page.getByRole('heading', { name: 'Match #1 · 100% similar' });
    await title.waitFor();
    expect(new URL(page.url()).hash).toBe('#/patterns?match=0');
    expect(await title.evaluate((el) => el === document.activeElement)).toBe(true);
    // Match at 71 (gap A): from 2,313.00 the next candle's high is 13.75, the
    // sixth candle closes at 7 with a low of 6.25.
    const facts = await page.locator('.vpat-facts').first().textContent();
    expect(facts).toBe('Move after−2.4 ATR(14)Best point+0.3 ATR(14) after 1 candlesLargest move against−2.7 ATR(14)Price2,313.00 → 2,307.00');
    const journal = page.locator('section').filter({ has: page.getByRole('heading', { name: 'Your journal that day' }) });
    await journal.getByText('Waited for the retest', { exact: false }).waitFor();
    const dayText = await journal.textContent();
    expect(dayText).toContain('Followed');
    expect(dayText).toContain('BUY');
    expect(dayText).toContain('Win');
    expect(dayText).toContain('“Waited for the retest”');
    expect(dayText).toContain('+ 1 more trades that day');

    await page.getByRole('button', { name: 'Next match' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('heading', { name: 'Match #2 · 100% similar' }).waitFor();
    await journal.getByText('No trade of this pair in your journal that day.').waitFor();
    // Match at 113 (gap D): six flat candles, no move.
    expect(await page.locator('.vpat-facts').first().textContent()).toContain('Move after+0.0 ATR(14)');

    await page.getByRole('button', { name: 'Back to all matches' }).focus();
    await page.keyboard.press('Enter');
    await tile('Matches found').waitFor();
    expect(new URL(page.url()).hash).toBe('#/patterns');
    await expect.poll(() => cards().nth(1).evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it('explains the result with the AI, keeping its own facts, and offers a retry after a failure', async () => {
    const explain = page.getByRole('button', { name: 'Explain with AI' });
    await explain.focus();
    await page.keyboard.press('Enter');
    const failed = await provider.next();
    await page.getByRole('status').filter({ hasText: /^Reading the results… \d+s$/ }).waitFor();
    failed.answer(500, 'The server is overloaded.');
    await page.getByRole('alert').filter({ hasText: 'overloaded' }).waitFor();

    await page.getByRole('button', { name: 'Try again' }).click();
    const call = await provider.next();
    const split = 'Of 9 past windows, 3 continued (33%), 4 reversed (44%) and 2 went sideways (22%).';
    expect(call.prompt).toContain(`- ${split}`);
    call.answer(200, JSON.stringify({ headline: 'Nine close windows, mixed after', points: ['A point of the model'], caution: 'Nine windows are a small sample.' }));

    const summary = page.getByTestId('patterns-ai-summary');
    await summary.waitFor();
    const text = (await summary.textContent()) ?? '';
    expect(text).toContain('Nine close windows, mixed after');
    expect(text).toContain(split);
    expect(text).not.toContain('A point of the model');
    expect(text).toContain('Nine windows are a small sample.');
    expect(text).toMatch(/ChatGPT · gpt-4o · from the search statistics only, no screenshots · \d+s/);
    expect(await page.getByRole('button', { name: 'Explain with AI' }).count()).toBe(0);
  });

  it('searches from a picked candle: too early with a long window, and from the last candle after it', async () => {
    await page.getByRole('combobox', { name: 'Window' }).focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.getByRole('combobox', { name: 'Look ahead' }).focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await expect.poll(() => page.getByRole('combobox', { name: 'Look ahead' }).inputValue()).toBe('24');
    expect(await page.getByRole('combobox', { name: 'Window' }).inputValue()).toBe('100');
    // Window 100 and look-ahead 24 search from candle 244 on.
    await tile('Matches found').waitFor();

    const pick = async (date: string, time: string) => {
      const opener = page.getByRole('button', { name: /· H1$/ });
      await opener.focus();
      await page.keyboard.press('Enter');
      const panel = page.getByRole('dialog', { name: 'Search from' });
      await panel.waitFor();
      await expect.poll(async () => (await focused(page)).where).toBe('dialog');
      expect((await focused(page)).name).toBe('H1');
      for (const [label, value] of [
        ['Date', date],
        ['Time', time],
      ]) {
        await panel.getByLabel(label, { exact: true }).focus();
        await page.keyboard.press('Control+A');
        await page.keyboard.type(value);
      }
      // The button takes the focus only once the typed time has been read as valid.
      const search = panel.getByRole('button', { name: 'Search', exact: true });
      await expect.poll(() => search.isEnabled()).toBe(true);
      await search.focus();
      expect((await focused(page)).name).toBe('Search');
      await page.keyboard.press('Enter');
      await expect.poll(() => panel.count()).toBe(0);
      expect(await opener.evaluate((el) => el === document.activeElement)).toBe(true);
    };

    // Candle 243 opens at Jan 15, 03:00 UTC.
    await pick('01/15/2026', '03:20');
    await page.getByTestId('patterns-too-early').waitFor();
    expect(await page.getByTestId('patterns-too-early').textContent()).toBe(
      'Not enough candles before this point to search. Pick a later time or a shorter window.',
    );
    expect(await page.getByRole('button', { name: 'Jan 15, 2026 03:00 · H1' }).count()).toBe(1);

    await pick('01/15/2026', '04:00');
    await tile('Matches found').waitFor();
    expect(await page.getByTestId('patterns-too-early').count()).toBe(0);

    // After the last candle (Jan 21, 23:00): the search runs from it and says so.
    await pick('01/23/2026', '10:00');
    await page.getByRole('note').filter({ hasText: 'Your XAUUSD H1 candles end Jan 21, 2026 23:00, so the search starts from that candle, not from Jan 23, 2026 10:00.' }).waitFor();
    await tile('Matches found').waitFor();

    // Escape leaves the pop-over without a change and gives the focus back.
    const opener = page.getByRole('button', { name: 'Jan 21, 2026 23:00 · H1' });
    await opener.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Search from' }).waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByRole('dialog', { name: 'Search from' }).count()).toBe(0);
    expect(await opener.evaluate((el) => el === document.activeElement)).toBe(true);

    expect(s.consoleErrors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
  });
});
