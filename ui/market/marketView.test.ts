// What the market page, the import dialog and the MetaTrader views show, in
// a fixed time zone (Berlin: UTC+1 in winter, UTC+2 in summer).
import { beforeAll, describe, expect, it, vi } from 'vitest';

vi.hoisted(() => {
  process.env.TZ = 'Europe/Berlin';
});

import { translateIn, translatePluralIn, type TextVars } from '../i18n/translate';
import type { CandleCoverage, UnmatchedShot } from './api';
import type { CandleGap } from './gaps';
import {
  brokerZoneLabel,
  coverageStatus,
  durationText,
  fileSizeText,
  gapDetailText,
  gapRangeText,
  gapsCellText,
  holidayNames,
  importButtonText,
  lastImportText,
  looksImportable,
  otherPairsList,
  percentOf,
  reviewGroups,
  reviewGroupTexts,
  sortCoverage,
  summaryCards,
  weekdaysBehind,
} from './marketView';
import { lastSyncText, mt5StatusDisplay, syncBarCaption } from './mt5Status';

const t = (key: string, vars?: TextVars) => translateIn('en', key, vars);
const tn = (stem: string, n: number, vars?: TextVars) => translatePluralIn('en', stem, n, vars);
const utc = (y: number, mo: number, d: number, h = 0, mi = 0) => Date.UTC(y, mo - 1, d, h, mi) / 1000;

beforeAll(() => {
  // The zone took hold before any date was built.
  expect(new Date(utc(2024, 3, 11, 9) * 1000).getHours()).toBe(10);
});

function row(over: Partial<CandleCoverage>): CandleCoverage {
  return {
    symbol: 'XAUUSD',
    timeframe: 'H1',
    count: 100,
    first: utc(2024, 3, 1),
    last: utc(2024, 3, 8, 20),
    lastImport: null,
    gaps: [],
    holidays: [],
    ...over,
  };
}

describe('weekdaysBehind', () => {
  // 2024-03-08 is a Friday.
  it.each([
    ['Friday to Monday noon: only Monday counts', utc(2024, 3, 8), utc(2024, 3, 11, 12), 1],
    ['Friday to Tuesday noon', utc(2024, 3, 8), utc(2024, 3, 12, 12), 2],
    ['the same day', utc(2024, 3, 8), utc(2024, 3, 8, 23), 0],
    ['Friday to the next Friday, exactly a week', utc(2024, 3, 8), utc(2024, 3, 15), 5],
  ])('%s', (_name, ts, now, expected) => {
    expect(weekdaysBehind(ts, now)).toBe(expected);
  });
});

describe('gap texts', () => {
  it.each([
    ['10:00 to 13:30 has one decimal', utc(2024, 3, 11, 9), utc(2024, 3, 11, 12, 30), '3.5 h'],
    ['10:00 to 14:00 has none', utc(2024, 3, 11, 9), utc(2024, 3, 11, 13), '4 h'],
    ['90 minutes', utc(2024, 3, 11, 9), utc(2024, 3, 11, 10, 30), '90 min'],
  ])('duration: %s', (_name, from, to, expected) => {
    expect(durationText(from, to, t)).toBe(expected);
  });

  it('writes the range in local time, the second date only when it differs', () => {
    const sameDay: CandleGap = { from: utc(2024, 3, 11, 9), to: utc(2024, 3, 11, 12, 30), holiday: null };
    expect(gapRangeText(sameDay)).toBe('Mon, Mar 11 · 10:00 → 13:30');
    const overnight: CandleGap = { from: utc(2024, 3, 11, 21), to: utc(2024, 3, 12, 1), holiday: null };
    expect(gapRangeText(overnight)).toBe('Mon, Mar 11 · 22:00 → Tue, Mar 12 · 02:00');
    expect(gapDetailText(sameDay, 'H1', t, tn)).toBe('3.5 h with no candles · ~4 candles missing');
    expect(gapDetailText({ from: utc(2024, 3, 11, 9), to: utc(2024, 3, 11, 10), holiday: null }, 'H1', t, tn)).toBe(
      '60 min with no candles · ~1 candle missing',
    );
  });

  it('counts gaps and holiday breaks in the table cell', () => {
    const holiday: CandleGap = { from: utc(2024, 12, 24, 19), to: utc(2024, 12, 26, 1), holiday: 'christmasEve' };
    expect(gapsCellText(row({ gaps: [], holidays: [holiday] }), tn)).toBe('0 · 1 holiday');
    expect(gapsCellText(row({ gaps: [holiday, holiday] }), tn)).toBe('2');
    expect(holidayNames([holiday, { ...holiday, holiday: 'christmas' }, holiday], t)).toBe('Christmas Eve, Christmas');
  });
});

describe('coverage table', () => {
  const now = utc(2024, 3, 12, 12); // Tuesday

  it.each([
    ['gaps give the count and the month of the first', row({ gaps: [{ from: utc(2024, 2, 28, 10), to: utc(2024, 2, 28, 14), holiday: null }, { from: utc(2024, 3, 5), to: utc(2024, 3, 5, 4), holiday: null }] }), 'gaps', '2 gaps · Feb 2024 ›'],
    ['last candle Monday: up to date', row({ last: utc(2024, 3, 11, 20) }), 'upToDate', 'Up to date'],
    ['last candle Thursday: Friday and Monday behind', row({ last: utc(2024, 3, 7, 20) }), 'behind', '2 days behind'],
    ['a D1 candle counts from its end', row({ timeframe: 'D1', last: utc(2024, 3, 10, 22) }), 'upToDate', 'Up to date'],
  ])('status: %s', (_name, r, kind, text) => {
    expect(coverageStatus(r, now, t, tn)).toEqual({ kind, text });
  });

  it('shows the last import as today with its time, else the date', () => {
    expect(lastImportText('2024-03-12 08:15:00', now, t)).toBe('Today · 09:15');
    expect(lastImportText('2024-03-11 08:15:00', now, t)).toBe('Mar 11, 2024');
    expect(lastImportText(null, now, t)).toBe('—');
  });

  it('sorts by symbol, then by timeframe length', () => {
    const sorted = sortCoverage([
      row({ symbol: 'XAUUSD', timeframe: 'D1' }),
      row({ symbol: 'EURUSD', timeframe: 'H4' }),
      row({ symbol: 'XAUUSD', timeframe: 'M5' }),
      row({ symbol: 'EURUSD', timeframe: 'M15' }),
    ]);
    expect(sorted.map((r) => `${r.symbol} ${r.timeframe}`)).toEqual(['EURUSD M15', 'EURUSD H4', 'XAUUSD M5', 'XAUUSD D1']);
  });

  it('sums the cards per timeframe, leaving out M5', () => {
    const cards = summaryCards(
      [
        row({ timeframe: 'H1', count: 1200, first: utc(2024, 1, 2), last: utc(2024, 2, 1) }),
        row({ symbol: 'EURUSD', timeframe: 'H1', count: 300, first: utc(2023, 12, 1), last: utc(2024, 1, 15) }),
        row({ timeframe: 'M5', count: 9 }),
      ],
      t,
    );
    expect(cards.map((c) => c.timeframe)).toEqual(['M15', 'M30', 'H1', 'H4', 'D1']);
    expect(cards[2]).toEqual({ timeframe: 'H1', label: 'H1 · candles', value: '1,500', caption: 'Dec 1, 2023 – Feb 1, 2024' });
    expect(cards[0]).toMatchObject({ value: '—', caption: 'No data yet' });
  });

  it('lists the other pairs with their timeframes', () => {
    expect(otherPairsList([row({ timeframe: 'H1' }), row({ timeframe: 'M15' }), row({ symbol: 'EURUSD' })], tn)).toBe(
      'XAUUSD (2 timeframes), EURUSD (1 timeframe)',
    );
    expect(percentOf(2, 3)).toBe(66);
  });
});

describe('review groups', () => {
  const shot = (id: number, reason: UnmatchedShot['reason'], chartTime: string, edge: number | null, edgeEnd?: number): UnmatchedShot => ({
    id,
    chartTime,
    timeframe: 'H1',
    symbol: 'XAUUSD',
    reason,
    edge,
    ...(edgeEnd === undefined ? {} : { edgeEnd }),
  });

  it('groups three shots after the last candle and one in a gap', () => {
    const last = utc(2024, 3, 8, 20);
    const groups = reviewGroups([
      shot(1, 'after', '2024-03-11T10:00', last),
      shot(2, 'gap', '2024-03-05T10:00', utc(2024, 3, 5, 8), utc(2024, 3, 5, 12)),
      shot(3, 'after', '2024-03-12T10:00', last),
      shot(4, 'after', '2024-03-13T10:00', last),
    ]);
    expect(groups.map((g) => [g.key, g.shots.map((s) => s.id)])).toEqual([
      ['XAUUSD|H1|after', [1, 3, 4]],
      [`XAUUSD|H1|gap|${utc(2024, 3, 5, 8)}`, [2]],
    ]);
    expect(reviewGroupTexts(groups[0], t)).toEqual({
      title: 'XAUUSD H1 · after your last candle (Mar 8, 2024)',
      hint: 'Export XAUUSD H1 from Mar 8, 2024 to Mar 13, 2024 — or check these dates',
    });
    expect(reviewGroupTexts(groups[1], t).title).toBe('XAUUSD H1 · in a gap in your candles (Mar 5, 2024 09:00 – 13:00)');
  });
});

describe('import dialog texts', () => {
  it.each([
    [2_500_000, '2.5 MB'],
    [1_000_000, '1000 KB'],
    [400, '1 KB'],
    [12_600, '13 KB'],
  ])('size of %i bytes reads %s', (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text);
  });

  it.each([
    [{ progress: 0.456, waiting: false, newCount: 600, total: 1000 }, 'Importing… 46%'],
    [{ progress: null, waiting: true, newCount: 600, total: 1000 }, 'Import Candles'],
    [{ progress: null, waiting: false, newCount: 600, total: 1000 }, 'Import 600 candles'],
    [{ progress: null, waiting: false, newCount: 1, total: 1000 }, 'Import 1 candle'],
    [{ progress: null, waiting: false, newCount: 0, total: 1000 }, 'Update 1,000 candles'],
  ])('button %#', (state, text) => {
    expect(importButtonText(state, t, tn)).toBe(text);
  });

  it.each([
    [{ type: 'image/png', size: 10 }, false],
    [{ type: 'video/mp4', size: 10 }, false],
    [{ type: 'application/pdf', size: 10 }, false],
    [{ type: '', size: 300_000_001 }, false],
    [{ type: '', size: 300_000_000 }, true],
    [{ type: 'text/csv', size: 10 }, true],
  ])('importable %o: %s', (file, ok) => {
    expect(looksImportable(file)).toBe(ok);
  });

  it('labels the two daylight-saving zones by their texts, the fixed ones by offset', () => {
    expect(brokerZoneLabel('us-dst', t)).toBe('GMT+2 / +3 (US DST) — most brokers');
    expect(brokerZoneLabel('eu-dst', t)).toBe('GMT+2 / +3 (EU DST)');
    expect(brokerZoneLabel('utc+3', t)).toBe('GMT+3');
  });
});

describe('MetaTrader status texts', () => {
  const now = utc(2024, 3, 12, 8, 20); // 09:20 in Berlin

  it('reads a sync of today with its time and age, an older one with its date', () => {
    expect(lastSyncText(t, utc(2024, 3, 12, 8, 15), now)).toBe('Today · 09:15 · 5 min ago');
    expect(lastSyncText(t, utc(2024, 3, 11, 8, 15), now)).toBe('Mar 11, 2024 09:15 · 1 d ago');
  });

  it.each([
    [{ on: false, state: null, lastSync: null }, 'Off. Connect MT5 so closed candles come in by themselves.'],
    [{ on: false, state: null, lastSync: utc(2024, 3, 12, 8, 15) }, 'Last synced Today · 09:15 · 5 min ago · Off. Connect MT5 so closed candles come in by themselves.'],
    [{ on: true, state: 'waiting' as const, lastSync: null }, 'No candles synced yet · Waiting for Vantorell Bridge in MT5.'],
    [{ on: true, state: 'closed' as const, lastSync: null }, 'No candles synced yet · Open MT5 to catch up the missed candles.'],
    [{ on: true, state: 'connected' as const, lastSync: null }, 'No candles synced yet · New candles come in a few seconds after they close.'],
  ])('bar caption %#', (status, caption) => {
    expect(syncBarCaption(status, t, now)).toBe(caption);
  });

  it.each([
    ['notFound', 'off', 'off'],
    ['ready', 'off', 'off'],
    ['waiting', 'checking', 'waiting'],
    ['connected', 'connected', 'connected'],
    ['closed', 'off', 'closed'],
  ] as const)('%s shows pill %s with text %s', (state, pill, key) => {
    expect(mt5StatusDisplay(state)).toEqual({ pill, key });
  });
});
