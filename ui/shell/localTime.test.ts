import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { join, resolve } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../i18n/translate';
import {
  chartTimeFromFileName,
  chartTimeWarnings,
  dateInputFormat,
  dayOf,
  formatDay,
  monthPath,
  moveToDay,
  parseDayInput,
  parseLocalIso,
  parseTimeInput,
  timeOf,
  toLocalIso,
} from './localTime';

afterEach(() => setCurrentLocale('en'));

describe('local time texts', () => {
  it('drops seconds instead of rounding, and pads every field', () => {
    expect(toLocalIso(new Date(2025, 2, 9, 8, 5, 59, 999))).toBe('2025-03-09T08:05');
    expect(toLocalIso(new Date(2025, 0, 1, 0, 0).getTime())).toBe('2025-01-01T00:00');
  });

  it.each([
    ['2025-01-15', [2025, 0, 15, 0, 0]],
    ['2025-01-15T08:30:45', [2025, 0, 15, 8, 30]],
    ['2025-13-01T10:00', [2026, 0, 1, 10, 0]],
    ['2025-01-32T10:00', [2025, 1, 1, 10, 0]],
  ])('parseLocalIso(%s) is that local wall-clock minute', (text, [y, mo, d, h, mi]) => {
    const instant = parseLocalIso(text);
    expect(instant.getTime()).toBe(new Date(y, mo, d, h, mi).getTime());
  });

  it('gives an invalid instant for text that is no local time', () => {
    expect(Number.isNaN(parseLocalIso('yesterday').getTime())).toBe(true);
    expect(chartTimeWarnings('yesterday')).toEqual([]);
  });

  it('splits and moves by slicing', () => {
    expect(dayOf('2025-01-15T08:30')).toBe('2025-01-15');
    expect(timeOf('2025-01-15T08:30')).toBe('08:30');
    expect(monthPath('2025-01-15T08:30')).toBe('2025/01');
    expect(moveToDay('2025-01-15T08:30', '2025-01-20T00:00')).toBe('2025-01-20T08:30');
    expect(moveToDay('2025-01-15T08:30', '2025-01-15T23:59')).toBe('2025-01-15T08:30');
  });
});

describe('typed dates and times', () => {
  it('shows days in the language order', () => {
    expect([dateInputFormat(), formatDay('2025-01-15')]).toEqual(['MM/DD/YYYY', '01/15/2025']);
    setCurrentLocale('id');
    expect([dateInputFormat(), formatDay('2025-01-15')]).toEqual(['DD/MM/YYYY', '15/01/2025']);
  });

  it.each([
    ['id', '15/01/2025', '2025-01-15'],
    ['en', '15/01/2025', null],
    ['en', '1.2.2025', '2025-01-02'],
    ['en', ' 01/15/2025 ', '2025-01-15'],
    ['en', '1/2-2025', '2025-01-02'],
    ['id', '29-02-2024', '2024-02-29'],
    ['id', '29-02-2025', null],
    ['id', '31/04/2025', null],
    ['en', '1/2/25', null],
    ['en', '1/2/2025x', null],
    ['en', '001/2/2025', null],
  ] as const)('in %s, parseDayInput(%s) is %s', (language, text, expected) => {
    setCurrentLocale(language);
    expect(parseDayInput(text)).toBe(expected);
  });

  it.each([
    ['7:5', null],
    ['07.45', '07:45'],
    ['9.05', '09:05'],
    ['23:59', '23:59'],
    ['24:00', null],
    ['12:60', null],
    [' 8:00 ', '08:00'],
    ['8-00', null],
    ['123:00', null],
  ])('parseTimeInput(%s) is %s', (text, expected) => {
    expect(parseTimeInput(text)).toBe(expected);
  });
});

describe('chart time from file names', () => {
  it.each([
    ['EURUSD_2025-02-30_10-00-00.png', null],
    ['EURUSD_2025-01-15_24-00-00.png', null],
    ['Screenshot 2025-01-15 at 10.30.45.png', '2025-01-15T10:30'],
    ['Cuplikan layar 2025-01-15 pukul 10.30.45.png', '2025-01-15T10:30'],
    ['EURUSD_2025-01-15_10-30.png', '2025-01-15T10:30'],
    ['shot_2025.01.15T09:05.png', '2025-01-15T09:05'],
    ['2025-01-15_1030.png', null],
    ['2025-02-30 10.30.png', null],
    ['2025-01-15 25.30.png', null],
    ['chart.png', null],
  ])('%s gives %s', (name, expected) => {
    expect(chartTimeFromFileName(name)).toBe(expected);
  });
});

describe('chart time warnings', () => {
  const now = new Date(2025, 0, 15, 12, 0); // a Wednesday
  it.each([
    ['2025-01-15T11:59', []],
    ['2025-01-15T12:01', ['This time is in the future.']],
    ['2025-01-12T10:00', ['Markets are closed on weekends — is the date correct?']],
    ['2025-01-18T10:00', ['This time is in the future.', 'Markets are closed on weekends — is the date correct?']],
  ])('%s gives %j', (value, expected) => {
    expect(chartTimeWarnings(value, now)).toEqual(expected);
  });

  it('speaks the current language', () => {
    setCurrentLocale('id');
    expect(chartTimeWarnings('2025-01-18T10:00', now)).toEqual([
      'Waktu ini ada di masa depan.',
      'Market tutup di akhir pekan — apakah tanggalnya benar?',
    ]);
  });
});

describe('in other time zones', () => {
  const ui = resolve(fileURLToPath(new URL('.', import.meta.url)), '..');
  const vitest = join(ui, '..', 'node_modules', 'vitest', 'vitest.mjs');
  // One zone with daylight saving, one without; localTime.zones.ts holds their answers.
  it.each(['America/New_York', 'Asia/Jakarta'])('the zone suite passes with TZ=%s', (zone) => {
    const run = spawnSync(
      process.execPath,
      [vitest, 'run', '--config', join(ui, 'vitest.tz.config.ts'), 'localTime'],
      { env: { ...process.env, TZ: zone }, encoding: 'utf8', cwd: join(ui, '..') },
    );
    expect(run.status, `${run.stdout}\n${run.stderr}`).toBe(0);
    expect(run.stdout).toMatch(/Tests\s+.*\d+ passed/);
  });
});
