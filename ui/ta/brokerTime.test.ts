import { describe, expect, it } from 'vitest';
import { brokerToUtc, brokerZones, detectBrokerZone, utcToBroker, zoneFromWeekOpens, type BrokerZone } from './brokerTime';

const wall = (y: number, mo: number, d: number, h = 0, mi = 0) => Date.UTC(y, mo - 1, d, h, mi);
const utc = (y: number, mo: number, d: number, h = 0, mi = 0) => Date.UTC(y, mo - 1, d, h, mi) / 1000;

describe('broker wall clock to UTC', () => {
  const cases: Array<[string, BrokerZone, number, number]> = [
    ['us-dst summer', 'us-dst', wall(2024, 7, 1), utc(2024, 6, 30, 21)],
    ['us-dst winter', 'us-dst', wall(2024, 1, 2, 10), utc(2024, 1, 2, 8)],
    ['eu-dst winter', 'eu-dst', wall(2024, 1, 2, 10), utc(2024, 1, 2, 8)],
    ['eu-dst between the two March changes', 'eu-dst', wall(2024, 3, 11), utc(2024, 3, 10, 22)],
    ['us-dst between the two March changes', 'us-dst', wall(2024, 3, 11), utc(2024, 3, 10, 21)],
    ['utc+3', 'utc+3', wall(2024, 1, 2, 10), utc(2024, 1, 2, 7)],
    ['utc+0', 'utc+0', wall(2024, 1, 2, 10), utc(2024, 1, 2, 10)],
    // New York spring change, 10 March 2024 (broker clock = New York + 7 h).
    ['NY before the spring change', 'us-dst', wall(2024, 3, 10, 8, 30), utc(2024, 3, 10, 6, 30)],
    ['NY skipped hour maps an hour earlier', 'us-dst', wall(2024, 3, 10, 9, 30), utc(2024, 3, 10, 6, 30)],
    ['NY after the spring change', 'us-dst', wall(2024, 3, 10, 10, 30), utc(2024, 3, 10, 7, 30)],
    // New York autumn change, 3 November 2024.
    ['NY before the autumn change', 'us-dst', wall(2024, 11, 3, 7, 30), utc(2024, 11, 3, 4, 30)],
    ['NY repeated hour maps to daylight time', 'us-dst', wall(2024, 11, 3, 8, 30), utc(2024, 11, 3, 5, 30)],
    ['NY after the autumn change', 'us-dst', wall(2024, 11, 3, 9, 30), utc(2024, 11, 3, 7, 30)],
    // Athens spring change, 31 March 2024 at 01:00 UTC.
    ['Athens before the spring change', 'eu-dst', wall(2024, 3, 31, 2, 30), utc(2024, 3, 31, 0, 30)],
    ['Athens skipped hour maps an hour later', 'eu-dst', wall(2024, 3, 31, 3, 30), utc(2024, 3, 31, 1, 30)],
    ['Athens after the spring change', 'eu-dst', wall(2024, 3, 31, 4, 30), utc(2024, 3, 31, 1, 30)],
    // Athens autumn change, 27 October 2024 at 01:00 UTC.
    ['Athens before the autumn change', 'eu-dst', wall(2024, 10, 27, 2, 30), utc(2024, 10, 26, 23, 30)],
    ['Athens repeated hour maps to standard time', 'eu-dst', wall(2024, 10, 27, 3, 30), utc(2024, 10, 27, 1, 30)],
    ['Athens after the autumn change', 'eu-dst', wall(2024, 10, 27, 4, 30), utc(2024, 10, 27, 2, 30)],
  ];
  it.each(cases)('%s', (_name, zone, w, expected) => {
    expect(brokerToUtc(zone, w)).toBe(expected);
  });

  it('round-trips every wall time that no clock change skips or repeats', () => {
    for (const zone of brokerZones) {
      let checked = 0;
      for (let ts = utc(2024, 1, 1); ts < utc(2025, 1, 1); ts += 3 * 3600 + 60) {
        // Next to a clock change the wall hour is skipped or repeated.
        const w = utcToBroker(zone, ts);
        if (w - utcToBroker(zone, ts - 3600) !== 3_600_000 || utcToBroker(zone, ts + 3600) - w !== 3_600_000) continue;
        expect(brokerToUtc(zone, w)).toBe(ts);
        checked++;
      }
      expect(checked).toBeGreaterThan(2900);
    }
  });
});

describe('zone from week opens', () => {
  // Monday 00:00 broker time, week after week.
  const mondays = (y: number, mo: number, d: number, n = 10) =>
    Array.from({ length: n }, (_, i) => wall(y, mo, d) + i * 7 * 86_400_000);

  it.each([
    ['across both March changes', mondays(2024, 2, 5), 'EURUSD', { zones: ['us-dst'], weeks: 10 }],
    ['in summer every zone fits; three open at Sunday 17:00 New York', mondays(2024, 6, 3), 'EURUSD', { zones: ['us-dst', 'eu-dst', 'utc+3'], weeks: 10 }],
    ['three opens are too few', mondays(2024, 2, 5, 3), 'EURUSD', null],
    // The best time must hold at least 80 % of the opens: 3 of 4 is too weak.
    ['3 of 4 opens agreeing is too weak', [...mondays(2024, 6, 3, 3), wall(2024, 6, 26, 11)], 'EURUSD', null],
    ['4 of 5 is enough', [...mondays(2024, 6, 3, 4), wall(2024, 7, 3, 11)], 'EURUSD', { zones: ['us-dst', 'eu-dst', 'utc+3'], weeks: 5 }],
    ['GER40 keeps its own hours', mondays(2024, 2, 5), 'GER40', null],
    ['stocks keep their own hours', mondays(2024, 2, 5), 'AAPL', null],
  ] as const)('%s', (_name, opens, symbol, expected) => {
    expect(zoneFromWeekOpens(opens, symbol)).toEqual(expected);
  });

  it('finds the week opens among the bars of a file', () => {
    // Hourly bars Monday 00:00 to Friday 23:00 broker time, ten weeks from 5 February 2024.
    const times: number[] = [];
    for (const monday of mondays(2024, 2, 5)) for (let h = 0; h < 120; h++) times.push(monday + h * 3_600_000);
    expect(detectBrokerZone(times, 'EURUSD')).toEqual({ zones: ['us-dst'], weeks: 9 });
  });
});
