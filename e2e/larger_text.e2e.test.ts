// The pages a trader reads most, in the narrowest window (1200 px) at the
// text sizes the Display section offers, in both languages, worked with the
// pointer: every button is clicked where it is drawn, so a control another
// part covers fails here even when its keyboard path works. The chart keeps
// a width it can be read at and the coverage table neither runs its headings
// together nor cuts columns off.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { journal, storeCandles, storeScreenshotFile, swingingChartPng, zigzag } from './charts';
import { answerSessionAsSignedIn, openSession, storeSetting, type Session } from './harness';

const HOUR = 3600;
// The last of 160 hourly candles opens on Wednesday 4 March 2026, 12:00 UTC.
const START = Date.UTC(2026, 1, 25, 21) / 1000;

const words = {
  en: { timeline: 'Timeline Chart', ai: 'AI Analysis', market: 'Market Data', draw: 'Draw', done: 'Done', fullScreen: 'Full screen', close: 'Close', read: 'Read a Screenshot', latest: 'Use Latest', importFile: 'Import File', importTitle: 'Import OHLC Data', importing: /^Import [\d,]+ candles?$/, zone: 'Server timezone in CSV', coverage: 'Data Coverage', tf: 'H4', rules: 'Checklist & Rules', minRR: 'Minimum planned RR' },
  id: { timeline: 'Timeline Chart', ai: 'Analisis AI', market: 'Data Pasar', draw: 'Gambar', done: 'Selesai', fullScreen: 'Layar penuh', close: 'Tutup', read: 'Baca Screenshot', latest: 'Pakai Terbaru', importFile: 'Impor File', importTitle: 'Impor Data OHLC', importing: /^Impor [\d.]+ candle$/, zone: 'Zona waktu server di CSV', coverage: 'Cakupan Data', tf: 'M30', rules: 'Checklist & Aturan', minRR: 'RR terencana minimum' },
} as const;
type Language = keyof typeof words;

interface Case {
  language: Language;
  zoom: string;
}
// The largest size in both languages, and the smaller ones where the longer
// Indonesian words already crowd the timeline's buttons.
const cases: Case[] = [
  { language: 'en', zoom: '1.25' },
  { language: 'id', zoom: '1.25' },
  { language: 'id', zoom: '1.1' },
  { language: 'id', zoom: '1' },
];

let s: Session;
const files = mkdtempSync(join(tmpdir(), 'vantorell-larger-'));
const shots = process.env.VANTORELL_SHOTS;

beforeAll(async () => {
  s = await openSession({ context: { viewport: { width: 1200, height: 900 }, timezoneId: 'UTC' } });
  await answerSessionAsSignedIn(s.page);
  const execute = await journal(s.core);
  await storeCandles(execute, 'XAUUSD', 'H1', zigzag(160, START, HOUR));
  await storeCandles(execute, 'XAUUSD', 'M15', zigzag(120, START + 100 * HOUR, HOUR / 4));
  await storeCandles(execute, 'XAUUSD', 'D1', zigzag(40, START - 40 * 86400, 86400));
  const image = await storeScreenshotFile(s.core, new Uint8Array(await swingingChartPng(s.page)), '2026/03');
  for (const at of ['2026-03-03T09:00', '2026-03-03T10:00', '2026-03-03T11:00']) {
    await execute('INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, note) VALUES ($1, $2, $3, $4, $5)', [image, at, 'H1', 'XAUUSD', 'A retest of the range top']);
  }
  await storeSetting(s.core, 'active_pair', 'XAUUSD');
});
afterAll(async () => {
  await s.close();
  rmSync(files, { recursive: true, force: true });
});

async function openAt({ language, zoom }: Case, path: string, title: string): Promise<Page> {
  await storeSetting(s.core, 'language', language);
  await storeSetting(s.core, 'ui_zoom', zoom);
  await s.page.goto(`${s.core.url}#${path}`);
  await s.page.reload();
  await s.page.getByRole('heading', { name: title, level: 1 }).waitFor();
  await expect.poll(() => s.page.evaluate(() => document.documentElement.style.getPropertyValue('zoom'))).toBe(zoom);
  await expect.poll(() => s.page.locator('.vk-skel:visible').count()).toBe(0);
  return s.page;
}

/** What the pointer meets at the middle of `target`: the target itself, or what covers it. */
async function hitAtMiddle(target: Locator): Promise<string> {
  await target.scrollIntoViewIfNeeded();
  return target.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return hit && el.contains(hit) ? 'itself' : `${hit?.tagName.toLowerCase()}.${hit?.className}`;
  });
}

const overlap = (a: { x: number; y: number; width: number; height: number }, b: { x: number; y: number; width: number; height: number }) =>
  a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

async function keepShot(page: Page, name: string): Promise<void> {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`) });
}

describe.each(cases)('at text size $zoom in $language, 1200 px wide', (c) => {
  const w = words[c.language];

  it('timeline: the chart’s buttons sit clear of the details and answer the pointer', async () => {
    const page = await openAt(c, '/timeline', w.timeline);
    const head = page.locator('.vt-view__head');
    await head.waitFor();
    const details = (await page.locator('.vt-detail').boundingBox())!;
    for (const name of [w.draw, w.fullScreen]) {
      const button = head.getByRole('button', { name, exact: true });
      await expect.poll(() => button.isEnabled()).toBe(true);
      expect(await hitAtMiddle(button)).toBe('itself');
      expect(overlap((await button.boundingBox())!, details)).toBe(false);
    }
    // The title stays on one line.
    const lines = await page.locator('.vt-view__title').evaluate((h) => {
      const range = document.createRange();
      range.selectNodeContents(h);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    expect(lines).toBe(1);
    // The chart keeps most of the page's width.
    const frame = (await page.locator('.vt-view__frame').boundingBox())!;
    const main = (await page.locator('.vl-main').boundingBox())!;
    expect(frame.width).toBeGreaterThan(main.width * 0.5);
    await keepShot(page, `timeline-${c.language}-${c.zoom}`);

    await head.getByRole('button', { name: w.fullScreen, exact: true }).click();
    const viewer = page.getByRole('dialog');
    await viewer.waitFor();
    await viewer.getByRole('button', { name: w.close }).first().click();
    await viewer.waitFor({ state: 'detached' });

    await head.getByRole('button', { name: w.draw, exact: true }).click();
    const done = page.getByRole('button', { name: w.done, exact: true });
    await done.waitFor();
    expect(await hitAtMiddle(done)).toBe('itself');
    await done.click();
    await head.getByRole('button', { name: w.draw, exact: true }).waitFor();
  });

  it('rules: the minimum ratio keeps "1 :" on one line beside its field', async () => {
    const page = await openAt(c, '/rules', w.rules);
    const field = page.getByLabel(w.minRR);
    await field.waitFor();
    const { prefixLines, prefixRight, fieldLeft } = await field.evaluate((input) => {
      const prefix = input.parentElement!.firstElementChild as HTMLElement;
      const range = document.createRange();
      range.selectNodeContents(prefix);
      return {
        prefixLines: new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size,
        prefixRight: prefix.getBoundingClientRect().right,
        fieldLeft: input.getBoundingClientRect().left,
      };
    });
    expect(prefixLines).toBe(1);
    expect(prefixRight).toBeLessThanOrEqual(fieldLeft);
  });

  it.runIf(c.zoom === '1.25')('AI Analysis: the chart keeps a width it can be read at, and its controls answer the pointer', async () => {
    const page = await openAt(c, '/ai', w.ai);
    const chart = page.locator('.an-chart');
    await chart.waitFor();
    const main = (await page.locator('.vl-main').boundingBox())!;
    await expect.poll(async () => (await chart.boundingBox())!.width).toBeGreaterThan(main.width * 0.6);
    await expect.poll(() => page.locator('.pc-label').count()).toBeGreaterThan(0);
    // The level labels and the candle legend lie inside the chart.
    const box = (await chart.boundingBox())!;
    for (const part of await page.locator('.pc-label, .pc-legend').all()) {
      const r = (await part.boundingBox())!;
      expect(r.x).toBeGreaterThanOrEqual(box.x);
      expect(r.x + r.width).toBeLessThanOrEqual(box.x + box.width + 0.5);
    }
    await keepShot(page, `ai-analysis-${c.language}-${c.zoom}`);

    const read = page.getByRole('button', { name: w.read });
    expect(await hitAtMiddle(read)).toBe('itself');
    await read.click();
    const picker = page.getByRole('dialog');
    await picker.getByRole('button', { name: /· H1$/ }).first().click();
    await picker.waitFor({ state: 'detached' });
    const latest = page.getByRole('button', { name: w.latest });
    await latest.waitFor();
    expect(await hitAtMiddle(latest)).toBe('itself');
    await latest.click();
    await latest.waitFor({ state: 'detached' });
  });

  it.runIf(c.zoom === '1.25')('Market Data: the coverage table shows every column apart, and the import answers the pointer', async () => {
    const page = await openAt(c, '/market-data', w.market);
    const table = page.getByRole('table', { name: w.coverage });
    await table.waitFor();
    // Headings stand apart: each inside its own cell, with room between them.
    const headings = await table.locator('th').evaluateAll((cells) =>
      cells.map((cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        const text = range.getBoundingClientRect();
        return { text: cell.textContent ?? '', left: text.left, right: text.right, fits: cell.scrollWidth <= cell.clientWidth };
      }),
    );
    expect(headings.filter((h) => !h.fits).map((h) => h.text)).toEqual([]);
    for (let i = 1; i < headings.length; i++) expect(headings[i].left - headings[i - 1].right).toBeGreaterThanOrEqual(8);
    // Every column can be brought into view inside the card.
    const wrap = page.locator('.mk-table-wrap');
    await wrap.evaluate((w) => (w.scrollLeft = w.scrollWidth));
    const card = (await wrap.boundingBox())!;
    const status = (await table.locator('tbody tr').first().locator('td').last().boundingBox())!;
    expect(status.x + status.width).toBeLessThanOrEqual(card.x + card.width + 0.5);
    expect(status.x).toBeGreaterThanOrEqual(card.x);
    await wrap.evaluate((w) => (w.scrollLeft = 0));
    await keepShot(page, `market-data-${c.language}-${c.zoom}`);

    // The zone field is where the pointer finds it.
    const zone = page.getByLabel(w.zone);
    expect(await hitAtMiddle(zone)).toBe('itself');

    // The header's import button opens the file chooser where it is drawn.
    const file = join(files, `XAUUSD_${w.tf}.csv`);
    const rows = zigzag(30, START, (w.tf === 'H4' ? 4 : 0.5) * HOUR).map((b) => {
      const d = new Date(b.ts * 1000).toISOString();
      return `${d.slice(0, 10).replace(/-/g, '.')}\t${d.slice(11, 19)}\t${b.open}\t${b.high}\t${b.low}\t${b.close}\t100`;
    });
    writeFileSync(file, `<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\r\n${rows.join('\r\n')}\r\n`);
    const importButton = page.getByRole('button', { name: w.importFile, exact: true }).first();
    expect(await hitAtMiddle(importButton)).toBe('itself');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), importButton.click()]);
    await chooser.setFiles(file);
    const dialog = page.getByRole('dialog', { name: w.importTitle });
    const go = dialog.getByRole('button', { name: w.importing });
    await go.waitFor();
    expect(await hitAtMiddle(go)).toBe('itself');
    await go.click();
    await dialog.waitFor({ state: 'detached' });
    await table.locator(`tr[data-series="XAUUSD ${w.tf}"]`).waitFor();
  });
});
