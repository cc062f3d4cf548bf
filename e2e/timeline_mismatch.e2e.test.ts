// A screenshot whose picture disagrees with the journal's candles: EURUSD at
// 1.09 on the chart, 1.20 in the imported candles at its chart time. The
// reading under it must come from the picture alone, with no section left as
// a bare heading, and none of the candles' pattern drawn under the picture.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { findChartPattern, type Bar } from '../ui/ta/technical';
import { journal, risingChannelBars, storeCandles, storeScreenshotFile } from './charts';
import { answerSessionAsSignedIn, openSession, storeSetting, type Session } from './harness';

const END = Date.UTC(2026, 0, 14, 12) / 1000;
const N = 120;
// A climbing wave around 1.20 that reads as a rising channel.
const bars: Bar[] = risingChannelBars(END, N, 1.2, 0.0001, 5);

const chart = new URL('./fixtures/charts/', import.meta.url);
const { plot } = JSON.parse(readFileSync(new URL('truth.json', chart), 'utf8'))['eurusd-light'];
// The picture's axis: 1.09120 on row 20, 0.00040 every 40 rows.
const calibration = { y1: 20, p1: 1.0912, y2: 180, p2: 1.0896, source: 'manual', plot };

let s: Session;

beforeAll(async () => {
  s = await openSession({ context: { timezoneId: 'UTC' } });
  await answerSessionAsSignedIn(s.page);
  const execute = await journal(s.core);
  await storeCandles(execute, 'EURUSD', 'H1', bars);
  const path = await storeScreenshotFile(s.core, readFileSync(new URL('eurusd-light.png', chart)));
  await execute("INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, '2026-01-14T12:00', 'H1', 'EURUSD')", [path]);
  await execute('INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES (1, $1)', [
    JSON.stringify({ shapes: [], calibration, trend: null, note: null }),
  ]);
  await storeSetting(s.core, 'active_pair', 'EURUSD');
  await s.page.goto(`${s.core.url}#/settings`);
  await s.page.goto(`${s.core.url}#/timeline`);
});
afterAll(() => s.close());

describe('a picture the candles disagree with', () => {
  it('reads from the picture alone, with no empty section and none of the candles drawn under it', async () => {
    // The candles do hold a pattern the card would otherwise show.
    expect(findChartPattern(bars)).not.toBeNull();
    const panel = s.page.getByRole('region', { name: 'Chart reading' });
    await panel.getByText('This chart is read from the screenshot.', { exact: false }).waitFor();

    expect(await panel.getByTestId('pattern-card').count()).toBe(0);
    expect(await panel.locator('.vt-read__chart').count()).toBe(0);
    await expect.poll(() => panel.getByText('Import candles for this pair, or use Draw to read a pattern from the picture.').count()).toBe(1);
    // Nothing came from the candles, and no trend was read from the picture yet: no structure to show.
    expect(await panel.getByRole('heading', { name: 'Structure' }).count()).toBe(0);
    for (const block of await panel.locator('.vt-read__block').all()) {
      const heading = (await block.locator('h4').first().textContent()) ?? '';
      expect(((await block.textContent()) ?? '').length, `the block under "${heading}"`).toBeGreaterThan(heading.length);
    }
    expect(await s.page.locator('g[data-overlay="pattern"]').count()).toBe(0);
  });
});
