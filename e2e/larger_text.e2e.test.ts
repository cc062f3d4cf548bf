// The pages a trader reads most, in the narrowest window (1200 px) at the
// text sizes the Display section offers, in both languages, worked with the
// pointer: every button is clicked where it is drawn, so a control another
// part covers fails here even when its keyboard path works. The chart keeps
// a width it can be read at and the coverage table neither runs its headings
// together nor cuts columns off. Every settings section, the chat page and
// the trade page keep their words in lines a person can read, inside the
// panels that hold them.
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { journal, storeCandles, storeScreenshotFile, swingingChartPng, zigzag } from './charts';
import { addTrade, answerSessionAsSignedIn, openSession, sql, storeSetting, type Session } from './harness';

const HOUR = 3600;
// The last of 160 hourly candles opens on Wednesday 4 March 2026, 12:00 UTC.
const START = Date.UTC(2026, 1, 25, 21) / 1000;

const words = {
  en: { timeline: 'Timeline Chart', ai: 'AI Analysis', market: 'Market Data', draw: 'Draw', done: 'Done', fullScreen: 'Full screen', close: 'Close', read: 'Read a Screenshot', latest: 'Use Latest', importFile: 'Import File', importTitle: 'Import OHLC Data', importing: /^Import [\d,]+ candles?$/, zone: 'Server timezone in CSV', coverage: 'Data Coverage', tf: 'H4', rules: 'Checklist & Rules', minRR: 'Minimum planned RR', settings: 'Settings', chat: 'AI Chat', editTrade: 'Edit Trade', removeImage: 'Remove image', entry: 'Entry', entryShown: '2,350.50', pairShown: 'XAUUSD — Gold', saveChanges: 'Save Changes' },
  id: { timeline: 'Timeline Chart', ai: 'Analisis AI', market: 'Data Pasar', draw: 'Gambar', done: 'Selesai', fullScreen: 'Layar penuh', close: 'Tutup', read: 'Baca Screenshot', latest: 'Pakai Terbaru', importFile: 'Impor File', importTitle: 'Impor Data OHLC', importing: /^Impor [\d.]+ candle$/, zone: 'Zona waktu server di CSV', coverage: 'Cakupan Data', tf: 'M30', rules: 'Checklist & Aturan', minRR: 'RR terencana minimum', settings: 'Pengaturan', chat: 'Chat AI', editTrade: 'Ubah Trade', removeImage: 'Hapus gambar', entry: 'Entry', entryShown: '2.350,50', pairShown: 'XAUUSD — Emas', saveChanges: 'Simpan Perubahan' },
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
  // A trade with one of the pictures, for the trade page.
  await addTrade(s.core, '2026-03-03T10:05', { entry: 2350.5, stopLoss: 2340.25, takeProfit: 2371 });
  await sql(s.core, "INSERT INTO trade_screenshots (trade_id, screenshot_id, kind) VALUES (1, 1, 'BEFORE')");
  // A provider is set up, so the chat page offers its suggestions.
  await storeSetting(s.core, 'ai_provider', 'local');
  await storeSetting(s.core, 'ai_model', 'qwen3');
  await storeSetting(s.core, 'ai_base_url', 'http://127.0.0.1:9/v1');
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

/**
 * Runs in the page: the texts in `area` a person cannot read as laid out:
 * words squeezed into a column (a text broken over lines of a word or two
 * each), and anything drawn past the area's sides, where it is cut.
 */
function unreadable(area: Element): string[] {
  const box = area.getBoundingClientRect();
  const out: string[] = [];
  for (const el of [area, ...area.querySelectorAll('*')]) {
    const own = [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent ?? '').join('').trim();
    if (own === '' || !(el as HTMLElement).checkVisibility()) continue;
    const r = el.getBoundingClientRect();
    // The lines its own text runs over (not those of the icons beside it).
    const tops = new Set<number>();
    for (const node of el.childNodes) {
      if (node.nodeType !== Node.TEXT_NODE) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const line of range.getClientRects()) tops.add(Math.round(line.top));
    }
    const lines = tops.size;
    if (lines >= 2 && own.split(/\s+/).length / lines < 2.5) out.push(`squeezed to ${Math.round(r.width)} px, ${lines} lines: ${own.slice(0, 40)}`);
    if (r.left < box.left - 0.5 || r.right > box.right + 0.5) out.push(`past the sides: ${own.slice(0, 40)}`);
  }
  return out;
}

/** Whether box `inner` lies wholly inside box `outer`. */
const inside = (inner: DOMRect | { x: number; y: number; width: number; height: number }, outer: { x: number; y: number; width: number; height: number }) =>
  inner.x >= outer.x - 0.5 && inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y >= outer.y - 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;

const sections = ['trading', 'display', 'data', 'mt5', 'ai', 'account', 'about'];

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

  it.runIf(c.zoom === '1.25')('Settings: every section keeps its words readable beside or under their controls', async () => {
    for (const section of sections) {
      const page = await openAt(c, `/settings?section=${section}`, w.settings);
      const area = page.locator('.st-area');
      await area.waitFor();
      await expect.poll(() => page.locator('.st-area .vk-skel:visible').count()).toBe(0);
      await keepShot(page, `settings-${section}-${c.language}-${c.zoom}`);
      expect(await area.evaluate(unreadable), section).toEqual([]);
      // The rows' own words: a readable width in every row.
      const widths = await area.locator('.st-row__text').evaluateAll((rows) => rows.map((r) => r.getBoundingClientRect().width));
      expect(widths.filter((width) => width < 200), section).toEqual([]);
    }
  });

  it.runIf(c.zoom === '1.25')('AI Chat: the suggestions wrap inside their panel', async () => {
    const page = await openAt(c, '/chat', w.chat);
    const panel = page.locator('.vc-view');
    const chips = page.locator('.vc-suggestions button');
    await expect.poll(() => chips.count()).toBe(4);
    const box = (await panel.boundingBox())!;
    for (const chip of await chips.all()) expect(inside((await chip.boundingBox())!, box), await chip.innerText()).toBe(true);
    expect(await panel.evaluate(unreadable)).toEqual([]);
    await keepShot(page, `chat-${c.language}-${c.zoom}`);
  });

  it.runIf(c.zoom === '1.25')('trade page: the picture’s buttons stay on its card, the pair reads whole, the prices in the language', async () => {
    const page = await openAt(c, '/journal/1', w.editTrade);
    const card = page.locator('.vj-shot').first();
    await card.waitFor();
    const remove = card.getByRole('button', { name: w.removeImage });
    expect(inside((await remove.boundingBox())!, (await card.boundingBox())!)).toBe(true);
    expect(await hitAtMiddle(remove)).toBe('itself');
    // The chosen pair's name is not cut by its field.
    const pair = page.locator('.vj-details select').first();
    const pairText = await pair.evaluate((select: HTMLSelectElement) => {
      const probe = document.createElement('span');
      probe.style.cssText = `position:absolute;visibility:hidden;white-space:nowrap;font:${getComputedStyle(select).font}`;
      probe.textContent = select.selectedOptions[0]?.textContent ?? '';
      document.body.append(probe);
      const text = { text: probe.textContent, width: probe.getBoundingClientRect().width, room: select.clientWidth - 40 };
      probe.remove();
      return text;
    });
    expect(pairText.text).toBe(w.pairShown);
    expect(pairText.width).toBeLessThanOrEqual(pairText.room);
    expect(await page.locator('.vj-trade').evaluate(unreadable)).toEqual([]);
    await keepShot(page, `trade-${c.language}-${c.zoom}`);

    // The prices as the language writes them, read back to the same numbers on saving.
    const entry = page.getByLabel(w.entry, { exact: true });
    expect(await entry.inputValue()).toBe(w.entryShown);
    await page.getByRole('button', { name: w.saveChanges }).click();
    await page.getByRole('heading', { name: w.editTrade, level: 1 }).waitFor({ state: 'detached' });
    const [stored] = await sql<{ entry: number; stop_loss: number; take_profit: number }>(s.core, 'SELECT entry, stop_loss, take_profit FROM trades WHERE id = 1');
    expect(stored).toEqual({ entry: 2350.5, stop_loss: 2340.25, take_profit: 2371 });
  });
});
