// Paging and the export's name, by the journal's own examples.
import { describe, expect, it } from 'vitest';
import { exportFileName } from '../trades/stats';
import { journalPageList, pageSizeOf, pageWindow } from './journalList';

describe('journalPageList', () => {
  it.each<[number, number, (number | 'gap')[]]>([
    [10, 20, [1, 'gap', 9, 10, 11, 'gap', 20]],
    [1, 1, [1]],
    [1, 2, [1, 2]],
    [1, 5, [1, 2, 'gap', 5]],
    [3, 5, [1, 2, 3, 4, 5]],
    [5, 5, [1, 'gap', 4, 5]],
    [2, 4, [1, 2, 3, 4]],
  ])('page %i of %i', (current, count, expected) => {
    expect(journalPageList(current, count)).toEqual(expected);
  });
});

describe('pageWindow', () => {
  it.each([
    ['26 trades, page 2 of 25', 2, 25, 26, { page: 2, count: 2, from: 26, to: 26 }],
    ['first page', 1, 25, 26, { page: 1, count: 2, from: 1, to: 25 }],
    ['nothing shown', 1, 25, 0, { page: 1, count: 1, from: 0, to: 0 }],
    ['a page past the end is clamped', 9, 10, 31, { page: 4, count: 4, from: 31, to: 31 }],
  ])('%s', (_what, page, size, total, expected) => {
    expect(pageWindow(page, size, total)).toEqual(expected);
  });
});

describe('pageSizeOf', () => {
  it.each<[string | null, number]>([
    ['10', 10],
    ['100', 100],
    ['30', 25],
    ['', 25],
    [null, 25],
    ['abc', 25],
  ])('%j gives %i', (stored, size) => {
    expect(pageSizeOf(stored)).toBe(size);
  });
});

describe('exportFileName', () => {
  it('names the pair in lower case and the local date', () => {
    // 23:30 local on 2 March: a UTC date would already be the 3rd in the east of UTC.
    const late = new Date(2026, 2, 2, 23, 30);
    expect(exportFileName('XAUUSD', late)).toBe('vantorell-journal-xauusd-2026-03-02.csv');
    expect(exportFileName('ALL', late)).toBe('vantorell-journal-all-pairs-2026-03-02.csv');
  });
});
