// The upload dialog's guesses, the tag editor's rules, the calendar grid, the
// viewer's zoom arithmetic and the picker's last day, as tables.
import { describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../i18n/translate';
import { monthGrid } from './DayCalendar';
import { initialChartTime, tagSuggestions, tagTone, withTag } from './initialChartTime';
import { dayAfter } from './TimelinePicker';
import { clampPan, clampScale, maxScale, zoomAround } from './viewerMath';
import { toLocalIso } from '../shell/localTime';

describe('first guess of the chart time', () => {
  const modified = new Date(2026, 2, 10, 14, 5).getTime();
  const now = new Date(2026, 2, 12, 8, 0).getTime();
  it.each([
    [{ fileName: 'Screenshot 2026-03-09 at 10.30.45.png', lastModified: modified }, '2026-03-09T10:30', 'fileName'],
    [{ fileName: 'chart.png', lastModified: modified }, '2026-03-10T14:05', 'modified'],
    [{ fileName: 'XAUUSD_2026-02-30_10-00-00.png', lastModified: modified }, '2026-03-10T14:05', 'modified'],
    [{}, '2026-03-12T08:00', 'now'],
  ])('%o -> %s (%s)', (image, chartTime, origin) => {
    expect(initialChartTime(image, now)).toEqual({ chartTime, origin });
  });

  it('reads a chart export name as UTC', () => {
    expect(initialChartTime({ fileName: 'XAUUSD_2026-03-31_23-30-00.png' }).chartTime).toBe(toLocalIso(Date.UTC(2026, 2, 31, 23, 30)));
  });
});

describe('tags', () => {
  it.each([
    ['Uptrend H4', 'bull'],
    ['strong DOWNTREND', 'bear'],
    ['Breakout', 'neutral'],
  ] as const)('%s is %s', (tag, tone) => {
    expect(tagTone(tag)).toBe(tone);
  });

  it.each([
    [['breakout'], ' Breakout ', ['breakout']],
    [['breakout'], 'Retest ', ['breakout', 'Retest']],
    [[], '   ', []],
  ])('%o + %j -> %o', (tags, typed, expected) => {
    expect(withTag(tags, typed)).toEqual(expected);
  });

  it('suggests at most 8 names containing the text, without the ones already there', () => {
    const names = ['Breakout', 'Retest', ...Array.from({ length: 10 }, (_, i) => `Range ${i}`)];
    expect(tagSuggestions('re', ['retest'], names)).toEqual(['Breakout']);
    expect(tagSuggestions('RANGE', [], names)).toHaveLength(8);
    expect(tagSuggestions('', ['Range 0'], names.slice(0, 3))).toEqual(['Breakout', 'Retest']);
  });
});

describe('calendar grid', () => {
  it.each([
    // March 2026 starts on a Sunday and ends on a Tuesday.
    ['en', 0, '2026-03-01', '2026-04-04', 35],
    ['id', 1, '2026-02-23', '2026-04-05', 42],
  ] as const)('%s weeks start on day %d', (language, weekStart, first, last, count) => {
    setCurrentLocale(language);
    const days = monthGrid(2026, 2, weekStart).map((d) => toLocalIso(d).slice(0, 10));
    setCurrentLocale('en');
    expect([days[0], days[days.length - 1], days.length]).toEqual([first, last, count]);
  });
});

describe('viewer arithmetic', () => {
  it.each([
    [1000, 500, 0.5, 8],
    [300, 600, 2, 2],
    [1000, 1000, 1, 4],
  ])('a %dpx image shown at %dpx fits at %d and zooms to at most %d', (natural, shown, fit, largest) => {
    expect(shown / natural).toBe(fit);
    expect(maxScale(fit)).toBe(largest);
    expect(clampScale(100, fit)).toBe(largest);
    expect(clampScale(0.2, fit)).toBe(1);
  });

  it.each([
    [50, 400, 1, 800, 0],
    [500, 400, 3, 800, 200],
    [-500, 400, 3, 800, -200],
    [30, 400, 3, 800, 30],
  ])('pan %d of a %dpx box at %d in a %dpx frame -> %d', (offset, displayed, scale, frame, expected) => {
    expect(clampPan(offset, displayed, scale, frame)).toBe(expected);
  });

  it('keeps the point under the pointer in place', () => {
    expect(zoomAround({ scale: 1, x: 0, y: 0 }, 2, 100, -50)).toEqual({ scale: 2, x: -100, y: 50 });
  });
});

describe('picker range', () => {
  it.each([
    ['2026-03-10T14:00', '2026-03-11'],
    ['2026-02-28T23:59', '2026-03-01'],
    ['2026-12-31T00:00', '2027-01-01'],
  ])('around %s lists up to %s', (around, until) => {
    expect(dayAfter(around)).toBe(until);
  });
});
