// The pair settings, the statistics query, the language setting and the
// platform report, against the real core and its real journal schema.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { getDb, getSetting, setSetting } from '../../db';
import { readLanguage, loadPlatform } from '../../i18n/I18nProvider';
import { platformKind, platformStrings, settlePlatform } from '../../i18n/platform';
import { translate } from '../../i18n/translate';
import { startCore, type Core } from '../../test/core';
import { configureBridge } from '../../bridge';
import { appInfo, appVersion } from '../version';
import { pairStats, pairStatsQuery } from './pairStats';
import { nextRecent, parseCodeList, readPairSettings, startingPairs, storeActive, storeCustom, withCustom } from './pairState';

let core: Core;

beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(() => core?.stop());

describe('active pair in the settings store', () => {
  it('starts at the seeded symbol of a new journal', async () => {
    const start = startingPairs(await readPairSettings(), true);
    expect(start).toEqual({ active: 'XAUUSD', recent: [], custom: [] });
  });

  it('keeps the choice, the recent list and custom pairs for the next start', async () => {
    let recent: string[] = [];
    for (const code of ['EURUSD', 'GBPUSD', 'ALL', 'USDJPY', 'GBPUSD', 'NAS100']) {
      recent = nextRecent(recent, code);
      await storeActive(code, recent);
    }
    expect(recent).toEqual(['NAS100', 'GBPUSD', 'USDJPY']);
    const added = withCustom([], ' btcusd ');
    expect(added?.code).toBe('BTCUSD');
    await storeCustom(added!.custom);

    const next = startingPairs(await readPairSettings(), false);
    expect(next).toEqual({ active: 'NAS100', recent: ['NAS100', 'GBPUSD', 'USDJPY'], custom: ['BTCUSD'] });
    expect(await getSetting('recent_pairs')).toBe('["NAS100","GBPUSD","USDJPY"]');
  });

  it('opens the default pair only at the first start of a run', async () => {
    await setSetting('default_pair', 'ALL');
    const settings = await readPairSettings();
    expect(startingPairs(settings, true).active).toBe('ALL');
    expect(startingPairs(settings, false).active).toBe('NAS100');
    // Nothing is written for the default pair.
    expect(await getSetting('active_pair')).toBe('NAS100');
    await setSetting('default_pair', 'last');
    expect(startingPairs(await readPairSettings(), true).active).toBe('NAS100');
  });
});

describe('tolerant code lists', () => {
  it.each([
    ['{"a":1}', []],
    ['[1,"EURUSD"]', ['EURUSD']],
    ['[broken', []],
    [null, []],
    ['"EURUSD"', []],
  ])('%s reads as %j', (text, list) => {
    expect(parseCodeList(text)).toEqual(list);
  });

  it('adds custom symbols normalised, sorted by code units, each once', () => {
    expect(withCustom(['ZAR', 'BTCUSD'], 'ab')).toBeNull();
    expect(withCustom(['BTCUSD'], 'eurusd')).toEqual({ code: 'EURUSD', custom: ['BTCUSD', 'EURUSD'], changed: true });
    expect(withCustom(['BTCUSD', 'ZAR'], 'Abc')).toEqual({ code: 'ABC', custom: ['ABC', 'BTCUSD', 'ZAR'], changed: true });
    expect(withCustom(['BTCUSD'], 'btcusd')).toEqual({ code: 'BTCUSD', custom: ['BTCUSD'], changed: false });
  });
});

describe('pair statistics', () => {
  it('finds candle symbols through the primary key, never by scanning candles', async () => {
    const db = await getDb();
    const plan = await db.select<{ detail: string }[]>(`EXPLAIN QUERY PLAN ${pairStatsQuery}`);
    const details = plan.map((r) => r.detail);
    expect(details.some((d) => /SEARCH c USING PRIMARY KEY \(symbol>\?\)/.test(d)), details.join('\n')).toBe(true);
    expect(details.filter((d) => /^SCAN (candles|c)\b/.test(d)), details.join('\n')).toEqual([]);
  });

  it('counts trades, screenshots and candles per symbol with the newest time', async () => {
    const db = await getDb();
    const trade = `INSERT INTO trades (opened_at, symbol, direction, entry, stop_loss, take_profit) VALUES ($1, $2, 'BUY', 1, 0.9, 1.2)`;
    await db.execute(trade, ['2025-01-10T09:00', 'EURUSD']);
    await db.execute(trade, ['2025-01-12T09:00', 'EURUSD']);
    const shot = `INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, $2, 'H1', $3)`;
    await db.execute(shot, ['2025/01/a.jpg', '2025-01-14T10:00', 'EURUSD']);
    await db.execute(shot, ['2025/01/b.jpg', '2025-01-11T10:00', 'XAUUSD']);
    const candle = `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ($1, $2, $3, 1, 1, 1, 1)`;
    for (const [symbol, tf, ts] of [
      ['XAUUSD', 'H1', 1], ['XAUUSD', 'H1', 2], ['XAUUSD', 'M5', 1], ['BTCUSD', 'D1', 5], ['AAPL', 'H4', 9],
    ] as const) {
      await db.execute(candle, [symbol, tf, ts]);
    }
    const stats = await pairStats();
    expect(stats.sort((a, b) => (a.symbol < b.symbol ? -1 : 1))).toEqual([
      { symbol: 'AAPL', trades: 0, shots: 0, candles: true, last: null },
      { symbol: 'BTCUSD', trades: 0, shots: 0, candles: true, last: null },
      { symbol: 'EURUSD', trades: 2, shots: 1, candles: false, last: '2025-01-14T10:00' },
      { symbol: 'XAUUSD', trades: 0, shots: 1, candles: true, last: '2025-01-11T10:00' },
    ]);
  });
});

describe('language and platform at start', () => {
  it.each([
    ['id', 'id'],
    ['en', 'en'],
    ['fr', 'en'],
    ['', 'en'],
  ])('a stored language %j starts in %s and stays stored', async (stored, language) => {
    await setSetting('language', stored);
    expect(await readLanguage()).toBe(language);
    expect(await getSetting('language')).toBe(stored);
  });

  it('names this system and the running build from the core', async () => {
    await loadPlatform();
    expect(platformKind).toBe('linux');
    expect(platformStrings.dataFolder).toBe('.local › share › com.vantorell.journal.test');
    expect(platformStrings.backupFolder).toBe('Vantorell Test Backups');
    settlePlatform(null, null);
  });

  it('carries the same version as the core', async () => {
    expect((await appInfo()).version).toBe(appVersion);
    expect(translate('app.version', { version: appVersion })).toBe('Version 1.9.0');
  });
});
