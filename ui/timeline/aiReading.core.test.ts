// The screenshots sent with a deep read, chosen by the real core's database.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { configureBridge } from '../bridge';
import { startCore, type Core } from '../test/core';
import { deepReadImages, readChartImage } from './aiReading';
import { createScreenshot, listScreenshots, type Screenshot } from '../screenshots/api';

let core: Core;

beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(() => core.stop());

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);

async function add(symbol: string, timeframe: Screenshot['timeframe'], chartTime: string): Promise<Screenshot> {
  const id = await createScreenshot({ image: new Blob([PNG], { type: 'image/png' }), chartTime, timeframe, symbol, source: null, note: null, tags: [] });
  const { items } = await listScreenshots({ untilDay: '2030-01-01', symbol, limit: 500 });
  return items.find((s) => s.id === id)!;
}

describe('the screenshots of a deep read', () => {
  it('sends a daily chart with nothing before it alone, as the chart to read', async () => {
    const daily = await add('EURUSD', 'D1', '2026-03-02T00:00');
    expect(await deepReadImages(daily)).toEqual([{ path: daily.filePath, caption: expect.stringMatching(/^Current chart \(read this one\): EURUSD D1 at .+ 00:00$/) }]);
  });

  it('sends the two latest earlier charts oldest first, the newest higher-timeframe chart up to this one, then this one', async () => {
    const first = await add('GBPUSD', 'M15', '2026-03-02T08:00');
    const second = await add('GBPUSD', 'M15', '2026-03-02T09:00');
    const third = await add('GBPUSD', 'M15', '2026-03-02T09:30');
    const higher = await add('GBPUSD', 'H1', '2026-03-02T09:00');
    await add('GBPUSD', 'H1', '2026-03-02T11:00'); // after the chart: never sent
    await add('EURUSD', 'M15', '2026-03-02T09:45'); // another pair: never sent
    const current = await add('GBPUSD', 'M15', '2026-03-02T10:00');
    const sent = await deepReadImages(current);
    expect(sent.map((i) => i.path)).toEqual([second.filePath, third.filePath, higher.filePath, current.filePath]);
    expect(sent.map((i) => i.caption.replace(/ at .*$/, ''))).toEqual([
      'Earlier screenshot: GBPUSD M15',
      'Earlier screenshot: GBPUSD M15',
      'Higher timeframe: GBPUSD H1',
      'Current chart (read this one): GBPUSD M15',
    ]);
    expect(first.filePath).not.toBe(second.filePath);
  });

  it('refuses to read without a provider before calling the core', async () => {
    const shot = await add('XAUUSD', 'H1', '2026-03-02T10:00');
    await expect(readChartImage({ kind: 'none', model: '', baseUrl: '' }, shot)).rejects.toThrow('No AI provider is connected.');
  });
});
