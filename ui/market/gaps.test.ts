import { describe, expect, it } from 'vitest';
import { findGaps } from './gaps';

const utc = (y: number, mo: number, d: number, h = 0, mi = 0) => Date.UTC(y, mo - 1, d, h, mi) / 1000;
const H = 3600;

describe('findGaps', () => {
  it.each([
    ['two hours apart on a Wednesday is no gap', 'EURUSD', [utc(2025, 6, 11, 10), utc(2025, 6, 11, 12)], []],
    ['three hours apart is a gap', 'EURUSD', [utc(2025, 6, 11, 10), utc(2025, 6, 11, 13)], [{ from: utc(2025, 6, 11, 11), to: utc(2025, 6, 11, 13), holiday: null }]],
    ['Friday 21:00 to Sunday 22:00 is the weekend', 'EURUSD', [utc(2025, 6, 13, 20), utc(2025, 6, 15, 22)], []],
    // Berlin is UTC+2 in June.
    ['a GER40 night is no gap', 'GER40', [utc(2025, 6, 11, 14, 30), utc(2025, 6, 12, 7)], []],
    ['a GER40 hole over 11:00 to 13:00 Berlin is a gap', 'GER40', [utc(2025, 6, 11, 8), utc(2025, 6, 11, 11)], [{ from: utc(2025, 6, 11, 9), to: utc(2025, 6, 11, 11), holiday: null }]],
    ['a stock weekend is no gap', 'AAPL', [utc(2025, 6, 13, 19, 30), utc(2025, 6, 16, 13, 30)], []],
    ['Christmas Day in mid-week is a holiday break', 'XAUUSD', [utc(2024, 12, 24, 18), utc(2024, 12, 26, 1)], [{ from: utc(2024, 12, 24, 19), to: utc(2024, 12, 26, 1), holiday: 'christmasEve' }]],
    // Exchange holes run from one close to the next open, so neither end falls on the holiday between.
    ['a stock night over a mid-week Independence Day is a holiday break', 'AAPL', [utc(2024, 7, 3, 19, 30), utc(2024, 7, 5, 13, 30)], [{ from: utc(2024, 7, 3, 20, 30), to: utc(2024, 7, 5, 13, 30), holiday: 'independence' }]],
    ['a GER40 night over 1 May is a holiday break', 'GER40', [utc(2024, 4, 30, 15), utc(2024, 5, 2, 7)], [{ from: utc(2024, 4, 30, 16), to: utc(2024, 5, 2, 7), holiday: 'labourDay' }]],
    ['a GER40 hole over 1 May and a trading day is a gap', 'GER40', [utc(2024, 4, 30, 15), utc(2024, 5, 3, 7)], [{ from: utc(2024, 4, 30, 16), to: utc(2024, 5, 3, 7), holiday: null }]],
  ] as const)('%s', (_name, symbol, ts, expected) => {
    expect(findGaps(ts, 'H1', symbol)).toEqual(expected);
  });

  it('D1 bars over a weekend leave no gap', () => {
    // us-dst daily bars open at 22:00 UTC of the day before in winter.
    expect(findGaps([utc(2025, 1, 8, 22), utc(2025, 1, 9, 22), utc(2025, 1, 12, 22)], 'D1', 'EURUSD')).toEqual([]);
  });
});

describe('holes beside weekends and holidays', () => {
  // A weekend or a holiday explains a hole only when it explains all of it:
  // "closed" rows are no gap at all, the others one gap or holiday break.
  it.each([
    ['a missing week is a gap', 'EURUSD', utc(2025, 6, 11, 10), utc(2025, 6, 18, 10), null],
    ['a missing Friday is a gap', 'EURUSD', utc(2025, 6, 12, 20), utc(2025, 6, 15, 22), null],
    ['a stock missing a week is a gap', 'AAPL', utc(2025, 6, 11, 15), utc(2025, 6, 18, 15), null],
    ['Good Friday beside the weekend is normal', 'XAUUSD', utc(2025, 4, 17, 20), utc(2025, 4, 20, 22), 'closed'],
    ['Christmas Monday beside the weekend is normal', 'XAUUSD', utc(2023, 12, 22, 21), utc(2023, 12, 26, 1), 'closed'],
    ['a stock over Good Friday is normal', 'AAPL', utc(2025, 4, 17, 19), utc(2025, 4, 21, 13, 30), 'closed'],
    ['Independence Day and the afternoon after it is a holiday break', 'EURUSD', utc(2024, 7, 4, 10), utc(2024, 7, 5, 1), 'independence'],
    ['fifteen days from Independence Day is a gap', 'EURUSD', utc(2024, 7, 4, 10), utc(2024, 7, 19, 10), null],
    ['the same hole from the day before is a gap', 'EURUSD', utc(2024, 7, 3, 10), utc(2024, 7, 19, 10), null],
    ['six months from Martin Luther King Day is a gap', 'EURUSD', utc(2024, 1, 15, 10), utc(2024, 7, 15, 10), null],
    ['two weeks up to Independence Day is a gap', 'XAUUSD', utc(2024, 6, 20, 10), utc(2024, 7, 4, 15), null],
    ['Christmas Eve and Day and a trading day after them is a gap', 'XAUUSD', utc(2024, 12, 24, 10), utc(2024, 12, 27, 10), null],
    ['a stock from Independence Day over the Friday after is a gap', 'AAPL', utc(2024, 7, 4, 14), utc(2024, 7, 8, 13, 30), null],
    ['GER40 from the morning of 1 May over the next trading day is a gap', 'GER40', utc(2024, 5, 1, 7), utc(2024, 5, 3, 7), null],
  ] as const)('%s', (_name, symbol, a, b, holiday) => {
    expect(findGaps([a, b], 'H1', symbol)).toEqual(holiday === 'closed' ? [] : [{ from: a + H, to: b, holiday }]);
  });
});
