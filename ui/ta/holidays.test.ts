import { describe, expect, it } from 'vitest';
import { holidayIn, holidaysOfYear, marketCalendar } from './holidays';

const utc = (y: number, mo: number, d: number, h = 0) => Date.UTC(y, mo - 1, d, h) / 1000;

describe('holiday tables', () => {
  it('US 2025', () => {
    expect(holidaysOfYear('us', 2025)).toEqual([
      [1, 1, 'newYear'], [1, 20, 'mlk'], [2, 17, 'presidents'], [4, 18, 'goodFriday'], [5, 26, 'memorial'],
      [6, 19, 'juneteenth'], [7, 4, 'independence'], [9, 1, 'labor'], [11, 27, 'thanksgiving'],
      [11, 28, 'dayAfterThanksgiving'], [12, 24, 'christmasEve'], [12, 25, 'christmas'], [12, 31, 'newYearsEve'],
    ]);
  });

  it.each([
    ['2026: 4 July is a Saturday, observed on the Friday', 2026, [7, 3, 'independence']],
    ['2022: Christmas on a Sunday is observed on the Monday', 2022, [12, 26, 'christmas']],
    ['2021: Christmas on a Saturday takes over Christmas Eve', 2021, [12, 24, 'christmas']],
    ['2023: New Year on a Sunday is observed on 2 January', 2023, [1, 2, 'newYear']],
  ] as const)('%s', (_name, year, entry) => {
    expect(holidaysOfYear('us', year)).toContainEqual(entry);
  });

  it('has no Juneteenth before 2022 and no New Year day when 1 January is a Saturday', () => {
    expect(holidaysOfYear('us', 2021).map(([, , k]) => k)).not.toContain('juneteenth');
    const y2022 = holidaysOfYear('us', 2022);
    expect(y2022.map(([, , k]) => k)).not.toContain('newYear');
    expect(holidaysOfYear('us', 2021)).toContainEqual([12, 31, 'newYearsEve']);
  });

  it('German 2025 follows Easter on 20 April', () => {
    expect(holidaysOfYear('de', 2025)).toEqual([
      [1, 1, 'newYear'], [4, 18, 'goodFriday'], [4, 21, 'easterMonday'], [5, 1, 'labourDay'],
      [12, 24, 'christmasEve'], [12, 25, 'christmas'], [12, 26, 'boxingDay'], [12, 31, 'newYearsEve'],
    ]);
  });
});

describe('calendars', () => {
  it.each([
    ['GER40', 'de'],
    ['AAPL', 'nyse'],
    ['EURUSD', 'us'],
    ['US500', 'us'],
    ['BTCUSD', 'us'],
  ])('%s follows %s', (symbol, calendar) => {
    expect(marketCalendar(symbol)).toBe(calendar);
  });

  it('looks up the local dates of both ends of a stretch', () => {
    // 03:00 UTC on 4 July 2025 is still 3 July in New York.
    expect(holidayIn(utc(2025, 7, 4, 3), utc(2025, 7, 4, 3), 'us')).toBeNull();
    expect(holidayIn(utc(2025, 7, 3, 20), utc(2025, 7, 4, 12), 'us')).toBe('independence');
    // Berlin is an hour ahead: 23:30 UTC on 24 December is Christmas Day there.
    expect(holidayIn(utc(2025, 12, 24, 23) + 1800, utc(2025, 12, 25, 6), 'de')).toBe('christmas');
  });
});
