// Time-zone dependent cases, run under each zone of `zones` by localTime.test.ts.
import { describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../i18n/translate';
import { chartTimeFromFileName, chartTimeWarnings, parseLocalIso, toLocalIso } from './localTime';
import { formatTime } from './format';

interface ZoneCases {
  exportUtc0830: string; // XAUUSD_2025-01-15_08-30-00 as local time
  springGap: string; // local text of parseLocalIso('2025-03-09T02:30')
  fallBackUtc: string; // UTC instant of parseLocalIso('2025-11-02T01:30')
}

const zones: Record<string, ZoneCases> = {
  'America/New_York': {
    exportUtc0830: '2025-01-15T03:30',
    springGap: '2025-03-09T03:30',
    fallBackUtc: '2025-11-02T05:30:00.000Z',
  },
  'Asia/Jakarta': {
    exportUtc0830: '2025-01-15T15:30',
    springGap: '2025-03-09T02:30',
    fallBackUtc: '2025-11-01T18:30:00.000Z',
  },
};

const zone = process.env.TZ ?? '';
const cases = zones[zone];

describe(`local times in ${zone}`, () => {
  it('runs in a zone with known answers', () => {
    expect(Object.keys(zones)).toContain(zone);
  });

  it('reads day texts at local midnight, not UTC midnight', () => {
    const d = parseLocalIso('2025-01-15');
    expect([d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes()]).toEqual([2025, 0, 15, 0, 0]);
    expect(toLocalIso(d)).toBe('2025-01-15T00:00');
  });

  it('moves a time skipped by daylight saving forward and reads a repeated time as the earlier instant', () => {
    expect(toLocalIso(parseLocalIso('2025-03-09T02:30'))).toBe(cases.springGap);
    expect(parseLocalIso('2025-11-02T01:30').toISOString()).toBe(cases.fallBackUtc);
  });

  it('round-trips every minute of the fall-back and spring-forward days that exists once', () => {
    for (const day of ['2025-03-09', '2025-11-02']) {
      for (let minute = 0; minute < 24 * 60; minute += 15) {
        const text = `${day}T${String(Math.floor(minute / 60)).padStart(2, '0')}:${String(minute % 60).padStart(2, '0')}`;
        const skipped = zone === 'America/New_York' && day === '2025-03-09' && text.slice(11, 13) === '02';
        if (!skipped) expect(toLocalIso(parseLocalIso(text)), text).toBe(text);
      }
    }
  });

  it('reads export file names as UTC and screenshot names as local time', () => {
    expect(chartTimeFromFileName('XAUUSD_2025-01-15_08-30-00.png')).toBe(cases.exportUtc0830);
    expect(chartTimeFromFileName('Screenshot 2025-01-15 at 10.30.45.png')).toBe('2025-01-15T10:30');
  });

  it('converts Unix seconds through local texts both ways', () => {
    const seconds = Date.UTC(2025, 0, 15, 8, 30) / 1000;
    const text = toLocalIso(seconds * 1000);
    expect(text).toBe(cases.exportUtc0830);
    expect(parseLocalIso(text).getTime() / 1000).toBe(seconds);
  });

  it('warns on a local Saturday even when it is a Friday in UTC', () => {
    setCurrentLocale('en');
    // Saturday 00:30 local in both zones.
    expect(chartTimeWarnings('2025-01-18T00:30', parseLocalIso('2025-02-01T00:00'))).toEqual([
      'Markets are closed on weekends — is the date correct?',
    ]);
    expect(chartTimeWarnings('2025-01-17T23:30', parseLocalIso('2025-02-01T00:00'))).toEqual([]);
  });

  it('formats a local 13:05 as 13:05 in both languages', () => {
    for (const language of ['en', 'id'] as const) {
      setCurrentLocale(language);
      expect(formatTime(parseLocalIso('2025-01-15T13:05'))).toBe('13:05');
      expect(formatTime(parseLocalIso('2025-01-15T00:05'))).toBe('00:05');
    }
    setCurrentLocale('en');
  });
});
