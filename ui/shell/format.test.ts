import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../i18n/translate';
import {
  formatCount,
  formatDate,
  formatDecimal2,
  formatLongDate,
  formatNumber,
  formatTime,
  formatWeekday,
  formatWeekdayDate,
  localeFormatters,
} from './format';
import { parseDecimal } from './parseDecimal';

afterEach(() => setCurrentLocale('en'));

describe('locale formatters', () => {
  const sunday = new Date(2025, 0, 5, 9, 5);
  it.each([
    ['en', ['1,234.50', '2.00', '12,345', 'Jan 5, 2025', 'Sun, Jan 5', 'Sunday', 'Sunday, January 5, 2025', '09:05', '1,234.568']],
    ['id', ['1.234,50', '2,00', '12.345', '5 Jan 2025', 'Min, 5 Jan', 'Minggu', 'Minggu, 5 Januari 2025', '09:05', '1.234,568']],
  ] as const)('in %s', (language, expected) => {
    setCurrentLocale(language);
    expect([
      formatDecimal2(1234.5),
      formatDecimal2(2),
      formatCount(12345),
      formatDate(sunday),
      formatWeekdayDate(sunday),
      formatWeekday(sunday),
      formatLongDate(sunday),
      formatTime(sunday),
      formatNumber(1234.5678, 3),
    ]).toEqual(expected);
  });

  it('keeps one set per language and picks it at call time', () => {
    expect(localeFormatters('en')).toBe(localeFormatters('en'));
    expect(localeFormatters('id')).not.toBe(localeFormatters('en'));
    expect(formatTime(new Date(2025, 0, 5, 0, 5))).toBe('00:05');
    setCurrentLocale('id');
    expect(formatTime(new Date(2025, 0, 5, 23, 59))).toBe('23:59');
  });
});

describe('parseDecimal', () => {
  it.each([
    [' 1 234,5 ', 1234.5],
    ['1,2.3,4', null],
    ['0,5', 0.5],
    ['-2.5', -2.5],
    ['+2', 2],
    ['1e3', 1000],
    ['abc', null],
    ['', null],
    ['   ', null],
    ['1.234.567,89', 1234567.89],
    ['1,234,567.89', 1234567.89],
    ['1,234,567', 1234567],
    ['1,5', 1.5],
    ['1,234', 1.234],
    ['1.234.567', 1234567],
    ['1.234', 1.234],
    ['1\u00a0234,5', 1234.5],
    ['0x10', null],
    ['12abc', null],
    ['1e999', null],
    ['Infinity', null],
    ['.5', null],
    ['5.', null],
  ])('%j gives %s', (typed, expected) => {
    expect(parseDecimal(typed)).toBe(expected);
  });
});
