// The market data page clicked through in Chromium against the real core:
// importing MetaTrader exports (UTF-16 with and without a byte-order mark),
// the coverage and gap texts in a fixed zone and clock, the broker zone that
// must be known before anything is converted, and the MetaTrader section
// connecting to a stand-in terminal whose bridge files the test writes (one
// of them a status no bridge writes), and long holes that start or end on a
// market holiday, which are gaps like any other.
// The trader signs in for real against the local sign-in service.
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, renameSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { answerSessionAsSignedIn, openSession, sql, type Session } from './harness';

const HEADER = '<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>';
const bar = (date: string, time: string) => `${date}\t${time}:00\t1.09300\t1.09400\t1.09200\t1.09350\t1234\t0\t5`;
const exportText = (rows: string[]) => `${HEADER}\r\n${rows.join('\r\n')}\r\n`;
const utf16 = (text: string, bom: boolean) => Buffer.concat([bom ? Buffer.from([0xff, 0xfe]) : Buffer.alloc(0), Buffer.from(text, 'utf16le')]);
const utc = (y: number, mo: number, d: number, h = 0, mi = 0) => Date.UTC(y, mo - 1, d, h, mi) / 1000;

// Monday 11 March 2024: broker time (us-dst) is UTC+3, Berlin is UTC+1.
const h1File = exportText([bar('2024.03.11', '10:00'), bar('2024.03.11', '11:00'), bar('2024.03.11', '15:00')]);
const m15File = exportText(['10:00', '10:15', '10:30', '10:45'].map((t) => bar('2024.03.11', t)));

const home = mkdtempSync(join(tmpdir(), 'vantorell-market-'));
const terminals = join(home, 'appdata', 'MetaQuotes', 'Terminal');
const exchange = join(terminals, 'Common', 'Files', 'Vantorell');
mkdirSync(join(terminals, 'D0E8209F7F1A', 'MQL5'), { recursive: true });
mkdirSync(join(terminals, 'Common', 'Files'), { recursive: true });

let s: Session;

const fileInput = () => s.page.getByTestId('market-file-input');
const dialog = () => s.page.getByRole('dialog', { name: 'Import OHLC Data' });
const importButton = () => s.page.getByRole('button', { name: 'Import File', exact: true }).first();

/** A fresh load of the page: a hash-only change would keep the running interface. */
async function openMarketPage(): Promise<void> {
  await s.page.goto(`${s.core.url}#/market-data`);
  await s.page.reload();
  await s.page.getByRole('heading', { name: 'Market Data', level: 1 }).waitFor();
}

beforeAll(async () => {
  s = await openSession({
    home,
    env: { APPDATA: join(home, 'appdata') },
    context: { timezoneId: 'Europe/Berlin' },
    // Tuesday 12 March 2024, 09:20 in Berlin.
    beforeLoad: (page) => page.clock.install({ time: new Date('2024-03-12T08:20:00Z') }),
  });
  await answerSessionAsSignedIn(s.page);
  await openMarketPage();
});
afterAll(() => s?.close());

describe('importing MetaTrader exports', () => {
  it('starts empty for the active pair', async () => {
    await s.page.getByRole('heading', { name: 'No XAUUSD candles yet' }).waitFor();
    expect(await s.page.locator('[data-timeframe="H1"]').textContent()).toBe('H1 · candles—No data yet');
  });

  it('reads a UTF-16 export with a byte-order mark, takes pair and timeframe from its name and switches to the pair', async () => {
    await fileInput().setInputFiles({ name: 'EURUSD_H1_202403.csv', mimeType: 'text/csv', buffer: utf16(h1File, true) });
    await dialog().getByText('Pair: EURUSD (from file name)').waitFor();
    expect(await dialog().getByText('Timeframe: H1 (from file name)').count()).toBe(1);
    expect(await dialog().getByText('3 rows', { exact: true }).count()).toBe(1);
    expect(await dialog().getByText('1 gap found in this file').count()).toBe(1);
    expect(await dialog().locator('tbody tr').first().locator('td').allTextContents()).toEqual([
      '2024.03.11', '10:00', '1.09300', '1.09400', '1.09200', '1.09350', '1,234',
    ]);
    await dialog().getByRole('button', { name: 'Import 3 candles' }).click();
    await s.page.getByText('Imported 3 new candles (3 in the file) for EURUSD H1.').waitFor();
    expect(await dialog().count()).toBe(0);
    const rows = await sql<{ symbol: string; timeframe: string; ts: number }>(s.core, 'SELECT symbol, timeframe, ts FROM candles ORDER BY ts');
    // 10:00 broker time in March after the New York clock change is 07:00 UTC.
    expect(rows).toEqual([
      { symbol: 'EURUSD', timeframe: 'H1', ts: utc(2024, 3, 11, 7) },
      { symbol: 'EURUSD', timeframe: 'H1', ts: utc(2024, 3, 11, 8) },
      { symbol: 'EURUSD', timeframe: 'H1', ts: utc(2024, 3, 11, 12) },
    ]);
    expect(await sql(s.core, 'SELECT file_name, rows, added FROM candle_imports')).toEqual([{ file_name: 'EURUSD_H1_202403.csv', rows: 3, added: 3 }]);
    await s.page.locator('[data-series="EURUSD H1"]').waitFor();
  });

  it('reads a UTF-16 export without a byte-order mark and detects the timeframe from the bar spacing', async () => {
    await fileInput().setInputFiles({ name: 'export.csv', mimeType: '', buffer: utf16(m15File, false) });
    await dialog().getByText('Timeframe: M15 (detected)').waitFor();
    expect(await dialog().getByText('Pair: EURUSD', { exact: true }).count()).toBe(1);
    await dialog().getByRole('button', { name: 'Import 4 candles' }).click();
    await s.page.getByText('Imported 4 new candles (4 in the file) for EURUSD M15.').waitFor();
    expect(await sql(s.core, 'SELECT COUNT(*) AS n FROM candles WHERE timeframe = $1', ['M15'])).toEqual([{ n: 4 }]);
  });

  it('offers to refresh a file whose candles are all stored', async () => {
    await fileInput().setInputFiles({ name: 'EURUSD_H1_202403.csv', mimeType: 'text/csv', buffer: utf16(h1File, true) });
    await dialog().getByRole('button', { name: 'Update 3 candles' }).waitFor();
    expect(await dialog().getByText('3 already in your library — merged, no duplicates').count()).toBe(1);
    expect(await dialog().getByText('No new candles — existing ones will be refreshed').count()).toBe(1);
    await dialog().getByRole('button', { name: 'Cancel' }).click();
    expect(await dialog().count()).toBe(0);
  });

  it('keeps drawing frames while a large export is read and parsed', async () => {
    // 300,000 M5 bars, Monday to Friday: seconds of work for whoever parses them.
    const lines: string[] = [];
    for (let t = Date.UTC(2020, 0, 6); lines.length < 300_000; t += 300_000) {
      const d = new Date(t);
      if (d.getUTCDay() === 0 || d.getUTCDay() === 6) continue;
      const iso = d.toISOString();
      lines.push(`${iso.slice(0, 10).replace(/-/g, '.')}\t${iso.slice(11, 19)}\t1.10000\t1.10100\t1.09900\t1.10050\t120`);
    }
    const file = join(home, 'GBPUSD_M5_large.csv');
    writeFileSync(file, `<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\n${lines.join('\n')}\n`);
    await openMarketPage();
    // Frames the page draws from here on.
    await s.page.evaluate(() => {
      const w = window as unknown as { frames: number };
      w.frames = 0;
      const tick = () => {
        w.frames += 1;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const frames = () => s.page.evaluate(() => (window as unknown as { frames: number }).frames);
    await fileInput().setInputFiles(file);
    await dialog().getByText('Reading the file…').waitFor();
    const reading = await frames();
    await dialog().getByRole('table').waitFor({ timeout: 120_000 });
    // Parsed on the page, the file held every frame until its preview; off
    // the page, frames go on being drawn all the while.
    expect((await frames()) - reading).toBeGreaterThanOrEqual(20);
    expect(await dialog().textContent()).toContain('300,000 rows');
    await dialog().getByRole('button', { name: 'Cancel' }).click();
    await dialog().waitFor({ state: 'detached' });
  });

  it('refuses an image before any dialog opens', async () => {
    await fileInput().setInputFiles({ name: 'chart.png', mimeType: 'image/png', buffer: Buffer.from([0x89, 0x50, 0x4e, 0x47]) });
    await s.page.getByText("This doesn't look like a MetaTrader 5 export.", { exact: false }).waitFor();
    expect(await dialog().count()).toBe(0);
  });
});

describe('coverage in local time', () => {
  it('shows the cards and the table rows of the pair', async () => {
    await openMarketPage();
    await s.page.locator('[data-series="EURUSD H1"]').waitFor();
    expect(await s.page.locator('[data-timeframe="H1"]').textContent()).toBe('H1 · candles3Mar 11, 2024 – Mar 11, 2024');
    const h1 = await s.page.locator('[data-series="EURUSD H1"] td').allTextContents();
    const today = new Intl.DateTimeFormat('en-US', { timeZone: 'Europe/Berlin', month: 'short', day: 'numeric', year: 'numeric' }).format(new Date());
    // The import time is the database's own clock, not the page's fixed one.
    expect(h1).toEqual(['H1', 'Mar 11, 2024', 'Mar 11, 2024', '3', '1', today, '1 gap · Mar 2024 ›']);
    const m15 = await s.page.locator('[data-series="EURUSD M15"] td').allTextContents();
    expect(m15.at(-1)).toBe('Up to date');
    expect(await s.page.getByText('No screenshots for this pair yet.').count()).toBe(1);
  });

  it('lists the gap from its end of candles to the next one, in Berlin time', async () => {
    await s.page.getByRole('button', { name: '1 gap · Mar 2024 ›' }).click();
    const pop = s.page.getByRole('dialog', { name: 'Gaps · EURUSD H1' });
    await pop.waitFor();
    expect(await pop.getByText('Mon, Mar 11 · 10:00 → 13:00').count()).toBe(1);
    expect(await pop.getByText('3 h with no candles · ~3 candles missing').count()).toBe(1);
    await s.page.keyboard.press('Escape');
  });
});

describe('the broker zone comes first', () => {
  it('keeps import and zone change disabled, with the error shown, while the zone cannot be read', async () => {
    // The settings read of the broker zone fails; every other statement reaches the core.
    const isSelect = (url: URL) => decodeURIComponent(url.pathname) === '/ipc/plugin:sql|select';
    await s.page.route(isSelect, async (route) => {
      if (route.request().postData()?.includes('broker_timezone')) {
        await route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify('disk I/O error') });
      } else {
        await route.continue();
      }
    });
    await openMarketPage();
    await s.page.getByRole('alert').filter({ hasText: 'disk I/O error' }).waitFor();
    expect(await importButton().isDisabled()).toBe(true);
    expect(await s.page.getByLabel('Server timezone in CSV').isDisabled()).toBe(true);
    await s.page.unrouteAll({ behavior: 'wait' });
    await answerSessionAsSignedIn(s.page);
    await openMarketPage();
    await expect.poll(() => importButton().isEnabled()).toBe(true);
    expect(await s.page.getByLabel('Server timezone in CSV').inputValue()).toBe('us-dst');
  });
});

describe('MetaTrader auto-sync', () => {
  it('says in a browser tab that the folder picker lives in the window', async () => {
    // No terminal for a moment: the section offers to choose a folder.
    const metaQuotes = join(home, 'appdata', 'MetaQuotes');
    renameSync(metaQuotes, `${metaQuotes}.away`);
    try {
      await s.page.goto(`${s.core.url}#/settings?section=mt5`);
      const choose = s.page.getByRole('button', { name: 'Choose Folder…' });
      await choose.focus();
      await s.page.keyboard.press('Enter');
      await s.page.getByRole('status').filter({ hasText: 'The folder picker opens only in the Vantorell window, not in a browser tab.' }).waitFor();
      expect(await sql(s.core, 'SELECT value FROM settings WHERE key = $1', ['mt5_folder'])).toEqual([]);
    } finally {
      renameSync(`${metaQuotes}.away`, metaQuotes);
    }
    // The section looks again by itself and finds the terminal back.
    await s.page.getByRole('button', { name: 'Connect MT5' }).waitFor();
  });

  it('connects, then imports the candle file of the chosen server', async () => {
    await s.page.goto(`${s.core.url}#/settings?section=mt5`);
    await s.page.getByRole('button', { name: 'Connect MT5' }).click();
    await s.page.getByText('Waiting for the bridge… checks every few seconds').waitFor();
    // A bridge installed as source must be compiled before MetaTrader lists it; the step says so only then.
    const installed = readdirSync(join(terminals, 'D0E8209F7F1A', 'MQL5', 'Services', 'Vantorell'));
    expect(installed).toHaveLength(1);
    const step = installed[0].endsWith('.mq5') ? /^Compile it once: in MT5 press F4 to open MetaEditor/ : /^Turn it on once in MT5: Navigator/;
    await s.page.getByText(step).waitFor();
    const config = JSON.parse(readFileSync(join(exchange, 'config.json'), 'utf8'));
    expect(config.enabled).toBe(true);
    expect(config.pairs).toContain('EURUSD');
    expect(await sql(s.core, 'SELECT value FROM settings WHERE key = $1', ['mt5_connected'])).toEqual([{ value: '1' }]);

    // The stand-in bridge: two servers report, the second more recently.
    const pageNow = Math.floor((await s.page.evaluate(() => Date.now())) / 1000);
    for (const [server, updated] of [['ServerA', pageNow - 5], ['ServerB', pageNow]] as const) {
      mkdirSync(join(exchange, server), { recursive: true });
      writeFileSync(join(exchange, server, 'status.json'), JSON.stringify({ state: 'running', updated, pairs: [{ pair: 'EURUSD', symbol: 'EURUSD.m' }], missing: ['US30'] }));
    }
    // Some other program's status, nested past any stack: the scans of the page go on answering.
    mkdirSync(join(exchange, 'ServerC'), { recursive: true });
    writeFileSync(join(exchange, 'ServerC', 'status.json'), `${'['.repeat(60_000)}${']'.repeat(60_000)}`);
    const candles = join(exchange, 'ServerA', 'EURUSD_M5.csv');
    writeFileSync(candles, exportText(['10:00', '10:05', '10:10'].map((t) => bar('2024.03.11', t))));
    utimesSync(candles, new Date(), new Date());

    const source = s.page.getByRole('combobox').first();
    await expect.poll(() => source.inputValue(), { timeout: 15_000 }).toBe('ServerB');
    expect(await s.page.getByText('EURUSD → EURUSD.m').count()).toBe(1);
    expect(await s.page.getByText('Not at this broker: US30').count()).toBe(1);
    await source.selectOption('ServerA');
    // The pass writes the seen-map last, after the candles and their record.
    const seenOf = async () => {
      const rows = await sql<{ value: string }>(s.core, 'SELECT value FROM settings WHERE key = $1', ['mt5_seen']);
      return rows.length > 0 ? (JSON.parse(rows[0].value) as Record<string, Record<string, number>>) : {};
    };
    await expect.poll(async () => Object.keys((await seenOf()).ServerA ?? {}), { timeout: 15_000 }).toEqual(['EURUSD_M5.csv']);
    expect(await sql(s.core, 'SELECT COUNT(*) AS n FROM candles WHERE symbol = $1 AND timeframe = $2', ['EURUSD', 'M5'])).toEqual([{ n: 3 }]);
    expect(await sql(s.core, 'SELECT file_name, rows, added FROM candle_imports WHERE file_name LIKE $1', ['MT5 · %'])).toEqual([
      { file_name: 'MT5 · ServerA', rows: 3, added: 3 },
    ]);
  });
});

describe('holes that start or end on a holiday', () => {
  it('shows a fortnight from Independence Day as a gap, not as the holiday', async () => {
    await openMarketPage();
    // Broker time is UTC+3 in July: bars at 08:00 to 10:00 UTC on 4 July and from 10:00 UTC on 19 July.
    const july = exportText([
      bar('2024.07.04', '11:00'), bar('2024.07.04', '12:00'), bar('2024.07.04', '13:00'),
      bar('2024.07.19', '13:00'), bar('2024.07.19', '14:00'),
    ]);
    await fileInput().setInputFiles({ name: 'EURUSD_H1_july.csv', mimeType: 'text/csv', buffer: Buffer.from(july) });
    await dialog().getByRole('button', { name: 'Import 5 candles' }).click();
    await s.page.getByText('Imported 5 new candles (5 in the file) for EURUSD H1.').waitFor();
    // The March hole, the one from March to 4 July and the fortnight after it.
    const row = s.page.locator('[data-series="EURUSD H1"] td');
    await expect.poll(async () => (await row.allTextContents()).slice(-3)).toEqual(['3', expect.any(String), '3 gaps · Mar 2024 ›']);
    await s.page.getByRole('button', { name: '3 gaps · Mar 2024 ›' }).click();
    const pop = s.page.getByRole('dialog', { name: 'Gaps · EURUSD H1' });
    // In Berlin summer time, two hours after UTC.
    await pop.getByText('Thu, Jul 4 · 13:00 → Fri, Jul 19 · 12:00').waitFor();
    expect(await pop.getByText('359 h with no candles · ~359 candles missing').count()).toBe(1);
    expect(await pop.getByText('Holiday breaks — normal').count()).toBe(0);
    await s.page.keyboard.press('Escape');
  });

  it('shows six months from Martin Luther King Day as a gap', async () => {
    // us-dst: UTC+2 in January, UTC+3 in July.
    const h4 = exportText([bar('2024.01.15', '08:00'), bar('2024.01.15', '12:00'), bar('2024.07.15', '12:00'), bar('2024.07.15', '16:00')]);
    await fileInput().setInputFiles({ name: 'EURUSD_H4_2024.csv', mimeType: 'text/csv', buffer: Buffer.from(h4) });
    await dialog().getByRole('button', { name: 'Import 4 candles' }).click();
    await s.page.getByText('Imported 4 new candles (4 in the file) for EURUSD H4.').waitFor();
    const row = s.page.locator('[data-series="EURUSD H4"] td');
    await expect.poll(async () => (await row.allTextContents()).slice(-3)).toEqual(['1', expect.any(String), '1 gap · Jan 2024 ›']);
  });
});
