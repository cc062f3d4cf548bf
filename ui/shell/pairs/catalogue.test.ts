import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../../i18n/translate';
import { formatFieldNumber } from '../format';
import { parseDecimal } from '../parseDecimal';
import { formatPairPrice, pairCatalogue, pairDisplayName, pairPriceField, pairPriceText, priceDecimals } from './catalogue';
import { normalizeSymbol, symbolFromFileName } from './normalize';

afterEach(() => setCurrentLocale('en'));

describe('catalogue', () => {
  it('holds 46 distinct codes, metals first and stocks last', () => {
    const codes = pairCatalogue.map((p) => p.code);
    expect(new Set(codes).size).toBe(46);
    expect(codes.slice(0, 3)).toEqual(['XAUUSD', 'XAGUSD', 'NAS100']);
    expect(codes.at(-1)).toBe('ORCL');
    expect(pairCatalogue.filter((p) => p.group === 'Crosses')).toHaveLength(21);
  });

  it.each([
    ['XAUUSD', 'Gold', 'Emas', 2],
    ['XAGUSD', 'Silver', 'Perak', 3],
    ['EURUSD', 'Euro / US Dollar', 'Euro / Dolar AS', 5],
    ['USDJPY', 'US Dollar / Yen', 'Dolar AS / Yen', 3],
    ['NZDCAD', 'Kiwi / Loonie', 'Kiwi / Loonie', 5],
    ['US500', 'S&P 500', 'S&P 500', 2],
    ['GOOGL', 'Alphabet (Google)', 'Alphabet (Google)', 2],
    ['BTCUSD', 'Custom symbol', 'Simbol kustom', undefined],
  ])('%s reads %s / %s with %s decimals', (code, en, id, decimals) => {
    expect(pairDisplayName(code)).toBe(en);
    setCurrentLocale('id');
    expect(pairDisplayName(code)).toBe(id);
    expect(priceDecimals(code)).toBe(decimals);
  });

  it('formats prices with the instrument decimals', () => {
    expect(formatPairPrice('XAUUSD', 2345.5)).toBe('2,345.50');
    expect(formatPairPrice('USDJPY', 151.2)).toBe('151.200');
    expect(formatPairPrice('BTCUSD', 65000.123456)).toBe('65,000.12346');
    expect(formatPairPrice('BTCUSD', 65000)).toBe('65,000');
    expect(pairPriceText('EURUSD', 1.1)).toBe('1.10000');
    setCurrentLocale('id');
    expect(formatPairPrice('XAUUSD', 2345.5)).toBe('2.345,50');
    expect(pairPriceText('EURUSD', 1.1)).toBe('1.10000');
    expect(pairPriceText('BTCUSD', 65000.5)).toBe('65000.5');
  });
});

describe('numbers in the trade form', () => {
  // What the form shows in each language, and that saving reads it back to
  // the stored number: whole thousands are where a grouping would be misread.
  it.each([
    ['en', 'XAUUSD', 2350.5, '2,350.50'],
    ['id', 'XAUUSD', 2350.5, '2.350,50'],
    ['id', 'XAUUSD', 2350, '2.350,00'],
    ['id', 'EURUSD', 1.08515, '1,08515'],
    ['id', 'US30', 42000, '42.000,00'],
    ['en', 'BTCUSD', 65000, '65000'],
    ['id', 'BTCUSD', 65000, '65000'],
    ['id', 'BTCUSD', 65000.25, '65000,25'],
  ] as const)('%s %s %s shows as %s and reads back', (language, code, price, shown) => {
    setCurrentLocale(language);
    expect(pairPriceField(code, price)).toBe(shown);
    expect(parseDecimal(shown)).toBe(price);
  });

  it.each([
    ['en', 0.01, '0.01'],
    ['id', 0.01, '0,01'],
    ['id', 1500, '1500'],
    ['id', 2.5, '2,5'],
  ] as const)('a lot of %s %s shows as %s and reads back', (language, lot, shown) => {
    setCurrentLocale(language);
    expect(formatFieldNumber(lot)).toBe(shown);
    expect(parseDecimal(shown)).toBe(lot);
  });
});

describe('normalizeSymbol', () => {
  it.each([
    ['XAUUSD.m', 'XAUUSD'],
    ['xauusd', 'XAUUSD'],
    ['EURUSDpro', 'EURUSD'],
    ['EUR/USD', 'EURUSD'],
    ['EURUSD1', 'EURUSD'],
    ['US500.cash', 'US500'],
    ['US30.cash', 'US30'],
    ['US300', 'US300'],
    ['GERMANY40', 'GER40'],
    ['SPX500', 'US500'],
    ['USTECH100', 'NAS100'],
    ['US100', 'NAS100'],
    ['GER30', 'GER40'],
    ['DE30.cash', 'GER40'],
    ['US1000', 'US1000'],
    ['NAS1000', 'NAS1000'],
    ['AAPL.US', 'AAPL'],
    ['#AAPL', 'AAPL'],
    ['aapl', 'AAPL'],
    ['AAPLm', 'AAPL'],
    ['AAPLX', 'AAPLX'],
    ['aaplm', 'AAPLM'],
    ['AMDX', 'AMDX'],
    ['amd.us', 'AMD'],
    ['  #META ', 'META'],
    ['GOLD', 'GOLD'],
    ['BTC!USD', 'BTC!USD'],
    ['#', ''],
    ['', ''],
    ['ABCDEFGHIJKLMNOPQRST', 'ABCDEFGHIJKLMNOP'],
  ])('%j gives %j', (text, code) => {
    expect(normalizeSymbol(text)).toBe(code);
  });
});

describe('symbolFromFileName', () => {
  it.each([
    ['FX:EURUSD_2025-01-15_10-30-00.png', 'EURUSD'],
    ['OANDA_XAUUSD_2025-01-15_10-30-00.png', 'XAUUSD'],
    ['EURUSD_2025-01-15_10-30.png', 'EURUSD'],
    ['TVC:USOIL_2025-01-15_10-30.png', 'USOIL'],
    ['FX:EU_2025-01-15_10-30.png', null],
    ['chart.png', null],
    ['Screenshot 2025-01-15 at 10.30.45.png', null],
  ])('%s gives %s', (name, code) => {
    expect(symbolFromFileName(name)).toBe(code);
  });
});
