import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../../i18n/translate';
import type { PairStat } from './pairStats';
import { selectCustomCodes } from './PairSelect';
import { addPrefill, customCodes, firstTab, rowNote, searchPairs, visibleTabs, yourPairs } from './pickerModel';

afterEach(() => setCurrentLocale('en'));

const stat = (symbol: string, trades: number, shots: number, candles: boolean, last: string | null): PairStat => ({
  symbol,
  trades,
  shots,
  candles,
  last,
});

describe('your pairs', () => {
  const stats = [
    stat('EURUSD', 2, 0, false, '2025-01-10T09:00'),
    stat('BTCUSD', 0, 0, true, null),
    stat('AAPL', 0, 0, true, null),
    stat('XAUUSD', 0, 3, false, '2025-01-12T09:00'),
    stat('GBPUSD', 0, 0, false, '2025-01-20T09:00'),
  ];

  it('lists recent codes, then symbols with data newest first, timeless last by symbol, each once', () => {
    expect(yourPairs(['USDJPY', 'ALL', '', 'EURUSD'], stats)).toEqual(['USDJPY', 'EURUSD', 'XAUUSD', 'AAPL', 'BTCUSD']);
  });

  it('lists custom codes without catalogue codes, ALL or blanks, sorted', () => {
    expect(customCodes(['ZAR1', 'ALL', '', 'EURUSD', 'BTCUSD'], stats)).toEqual(['BTCUSD', 'ZAR1']);
    expect(visibleTabs([])).not.toContain('custom');
    expect(visibleTabs(['BTCUSD']).at(-1)).toBe('custom');
  });

  it.each([
    [['EURUSD'], 'XAUUSD', 'your'],
    [[], 'ALL', 'forex'],
    [[], 'EURGBP', 'forex'],
    [[], 'XAGUSD', 'metals'],
    [[], 'US30', 'indices'],
    [[], 'TSLA', 'stocks'],
    [[], 'BTCUSD', 'custom'],
  ] as const)('with your pairs %j and %s active, opens on %s', (your, active, tab) => {
    expect(firstTab(your, active)).toBe(tab);
  });
});

describe('search', () => {
  const codes = (query: string, custom: string[] = []) => searchPairs(query, custom).flatMap((g) => g.codes);

  it('finds by name, code, and broker alias', () => {
    expect(codes('gold')).toEqual(['XAUUSD']);
    expect(codes('apple')).toEqual(['AAPL']);
    expect(codes('USTEC')).toEqual(['NAS100']);
    expect(codes('  ')).toEqual([]);
    // Metals read "Gold" and "Silver", so "dollar" finds the forex pairs with USD.
    expect(codes('dollar')).toEqual(['EURUSD', 'GBPUSD', 'USDJPY', 'AUDUSD', 'USDCHF', 'USDCAD', 'NZDUSD']);
  });

  it('groups majors, crosses, metals, indices, stocks, then custom codes', () => {
    const groups = searchPairs('eur', ['EURX1']);
    expect(groups.map((g) => g.label)).toEqual(['pairs.majors', 'pairs.crosses', 'pairs.custom']);
    expect(groups[0].codes).toEqual(['EURUSD']);
    expect(groups[2].codes).toEqual(['EURX1']);
  });

  it('searches names in the current language', () => {
    setCurrentLocale('id');
    expect(codes('emas')).toEqual(['XAUUSD']);
  });

  it('pre-fills the add field unless the query is a catalogue code', () => {
    expect(addPrefill(' btcusd ')).toBe('btcusd');
    expect(addPrefill('eurusd')).toBe('');
    expect(addPrefill('')).toBe('');
  });
});

describe('rows and the pair select', () => {
  it.each([
    [stat('X', 3, 2, true, null), { stem: 'pairs.tradeCount', count: 3 }],
    [stat('X', 0, 1, true, null), { stem: 'pairs.shotCount', count: 1 }],
    [stat('X', 0, 0, true, null), { key: 'pairs.candlesOnly' }],
    [stat('X', 0, 0, false, null), null],
    [undefined, null],
  ])('note of %j is %j', (s, note) => {
    expect(rowNote(s)).toEqual(note);
  });

  it('offers custom pairs and the current value once, without catalogue codes or leading values', () => {
    const leading = [{ value: 'last', label: 'Last used' }, { value: 'ALL', label: 'All pairs' }];
    expect(selectCustomCodes(['BTCUSD', 'EURUSD', 'ALL'], 'BTCUSD', leading)).toEqual(['BTCUSD']);
    expect(selectCustomCodes(['BTCUSD'], 'SOLUSD', leading)).toEqual(['BTCUSD', 'SOLUSD']);
    expect(selectCustomCodes([], 'last', leading)).toEqual([]);
  });
});
