// The computed overlays on a screenshot in Chromium, against the real core:
// a chart image drawn here from the same candles the journal holds, with a
// stored calibration, so every mark has a known place on the picture. The
// structure marks must sit on the drawn candles, the pattern found in the
// journal's candles must lie where the calibration puts its prices, and the
// pattern card must light the pattern up while it is hovered or focused.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { findChartPattern, patternLinesInWindow, type Bar } from '../ui/ta/technical';
import { orderBlocks } from '../ui/timeline/overlays';
import { journal, risingChannelBars, storeCandles, storeScreenshotFile } from './charts';
import { answerSessionAsSignedIn, openSession, type Session } from './harness';

const END = Date.UTC(2026, 0, 14, 12) / 1000;
const N = 120;
// A wave climbing 0.3 a candle: a rising channel over the last 100 candles.
const bars: Bar[] = risingChannelBars(END, N, 2600, 1, 2);

// The picture: 2,660 on row 100 and 2,580 on row 600; candle i drawn from
// column 20 + 9i, 7 wide, so its centre is column 23 + 9i.
const calibration = { y1: 100, p1: 2660, y2: 600, p2: 2580, source: 'manual', plot: { x1: 1110, y0: 40, y1: 660 } };
const rowAt = (price: number) => 100 + ((2660 - price) * 500) / 80;
const centre = (i: number) => 23 + 9 * i;

let s: Session;

beforeAll(async () => {
  s = await openSession({ context: { timezoneId: 'UTC' } });
  await answerSessionAsSignedIn(s.page);
  const execute = await journal(s.core);
  await storeCandles(execute, 'XAUUSD', 'H1', bars);
  const png = await s.page.evaluate(
    ({ bars, rows }) => {
      const c = document.createElement('canvas');
      c.width = 1200;
      c.height = 700;
      const g = c.getContext('2d')!;
      g.fillStyle = '#ffffff';
      g.fillRect(0, 0, c.width, c.height);
      bars.forEach((b, i) => {
        const [high, low, open, close] = rows[i];
        g.fillStyle = b.close >= b.open ? '#26a69a' : '#ef5350';
        const x = 20 + 9 * i;
        g.fillRect(x + 3, high, 1, low - high + 1);
        const top = Math.min(open, close);
        g.fillRect(x, top, 7, Math.max(2, Math.max(open, close) - top + 1));
      });
      return new Promise<number[]>((resolve) =>
        c.toBlob(async (blob) => resolve(Array.from(new Uint8Array(await blob!.arrayBuffer()))), 'image/png'),
      );
    },
    { bars, rows: bars.map((b) => [b.high, b.low, b.open, b.close].map((p) => Math.round(rowAt(p)))) },
  );
  const path = await storeScreenshotFile(s.core, Uint8Array.from(png));
  await execute("INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, '2026-01-14T12:00', 'H1', 'XAUUSD')", [path]);
  await execute('INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES (1, $1)', [
    JSON.stringify({ shapes: [], calibration, trend: null, note: null }),
  ]);
  await s.page.goto(`${s.core.url}#/settings`);
  await s.page.goto(`${s.core.url}#/timeline`);
});
afterAll(() => s.close());

const num = async (locator: import('playwright-core').Locator, name: string) => Number(await locator.getAttribute(name));

describe('overlays on a screenshot', () => {
  it('puts the structure marks on the drawn candles, and the pattern and order blocks where the calibration puts their prices', async () => {
    const hit = findChartPattern(bars);
    expect(hit?.pattern.kind).toBe('risingChannel');
    const { pattern, window } = hit!;
    const offset = N - window;

    const overlay = s.page.locator('g[data-overlay="pattern"]');
    await overlay.waitFor();
    const lines = overlay.locator('line');
    expect(await lines.count()).toBe(2);
    const expected = patternLinesInWindow(pattern, offset);
    for (const [k, line] of expected.entries()) {
      const drawn = lines.nth(k);
      expect(await num(drawn, 'x1')).toBeCloseTo(centre(offset + line.from.index), 5);
      expect(await num(drawn, 'x2')).toBeCloseTo(centre(offset + line.to.index), 5);
      expect(Math.abs((await num(drawn, 'y1')) - rowAt(line.from.price))).toBeLessThan(1.5);
      expect(Math.abs((await num(drawn, 'y2')) - rowAt(line.to.price))).toBeLessThan(1.5);
    }
    expect(await overlay.locator('text').textContent()).toMatch(/^Rising channel · No breakout yet · \d+% fit$/);

    const marks = s.page.locator('g[data-overlay="structure"] g[data-mark] circle');
    expect(await marks.count()).toBeGreaterThan(3);
    for (let k = 0; k < (await marks.count()); k++) {
      const x = await num(marks.nth(k), 'cx');
      const y = await num(marks.nth(k), 'cy');
      const i = (x - 23) / 9;
      expect(Number.isInteger(i), `mark at column ${x}`).toBe(true);
      const label = await marks.nth(k).locator('xpath=..').getAttribute('data-mark');
      const row = Math.round(rowAt(label === 'HH' || label === 'LH' ? bars[i].high : bars[i].low));
      expect(Math.abs(y - row), `${label} of candle ${i}`).toBeLessThanOrEqual(1);
    }

    // The order blocks of the journal's candles, from their candle to one spacing past the last.
    const blocks = orderBlocks(bars);
    expect(blocks.length).toBeGreaterThan(0);
    const boxes = s.page.locator('g[data-overlay="ob"] rect');
    expect(await boxes.count()).toBe(blocks.length);
    for (const [k, block] of blocks.entries()) {
      const box = boxes.nth(k);
      expect(await num(box, 'x')).toBeCloseTo(centre(block.index), 5);
      expect(await num(box, 'width')).toBeCloseTo(centre(N) - centre(block.index), 5);
      expect(Math.abs((await num(box, 'y')) - rowAt(block.top))).toBeLessThan(1.5);
      expect(Math.abs((await num(box, 'height')) - (rowAt(block.bottom) - rowAt(block.top)))).toBeLessThan(1.5);
    }
  });

  it('tells the pattern in words and lights it up while the card is hovered or focused', async () => {
    const card = s.page.getByTestId('pattern-card');
    await card.waitFor();
    const text = (await card.textContent()) ?? '';
    for (const part of [
      'Rising channel',
      'No breakout yet',
      'Not settled yet',
      'No breakout yet: a close above the upper line would make it a continuation of the rise before it, below the lower line a reversal.',
      'About this pattern: Highs and lows both rise along two parallel lines.',
    ]) {
      expect(text).toContain(part);
    }
    expect(text).toMatch(/Rising highs and lows in parallel, the last at 2,6\d\d\.\d\d and 2,6\d\d\.\d\d\./);

    const polygon = s.page.locator('g[data-overlay="pattern"] polygon');
    const line = s.page.locator('g[data-overlay="pattern"] line').first();
    const width = await num(line, 'stroke-width');
    expect(await polygon.getAttribute('fill-opacity')).toBe('0.09');
    await card.hover();
    await expect.poll(() => polygon.getAttribute('fill-opacity')).toBe('0.16');
    expect((await num(line, 'stroke-width')) / width).toBeCloseTo(3.5 / 2.25, 5);
    await s.page.mouse.move(5, 5);
    await expect.poll(() => polygon.getAttribute('fill-opacity')).toBe('0.09');

    await card.focus();
    await expect.poll(() => polygon.getAttribute('fill-opacity')).toBe('0.16');
    await s.page.keyboard.press('Tab');
    await expect.poll(() => polygon.getAttribute('fill-opacity')).toBe('0.09');
    // Failed requests are logged by the browser for calls the page expects to fail (the session read before sign-in).
    expect(s.consoleErrors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
  });
});
