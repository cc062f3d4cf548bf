// The dashboard's figures: the heat map's geometry and tones by hand, and the
// two SQL windows against the real core.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { configureBridge } from '../bridge';
import { getDb } from '../db';
import { startCore, type Core } from '../test/core';
import {
  activityByDay,
  dashboardStats,
  dayShade,
  dayTone,
  heatmapLayout,
  longestStreak,
  marketSessionNow,
  monthsShown,
  type ActivityDay,
} from './dashboardStats';

const day = (d: string, fields: Partial<ActivityDay>): ActivityDay => ({ day: d, trades: 1, wins: 0, losses: 0, followed: 0, ...fields });

describe('heatmapLayout', () => {
  it.each([
    ['900 px at ratio 1', 900, 1, { available: 871, weeks: 52, devCell: 13, devGap: 3 }, 12],
    ['500 px at ratio 1', 500, 1, { available: 471, weeks: 31, devCell: 12, devGap: 3 }, 7],
    ['too narrow keeps four weeks', 40, 1, { weeks: 4, devCell: 12 }, 1],
    ['ratio 2 works in device pixels', 500, 2, { available: 942, weeks: 31, devCell: 24, devGap: 6 }, 7],
    ['a ratio of 0 counts as 1', 500, 0, { weeks: 31, devCell: 12 }, 7],
    ['wide cells stop at 20', 2000, 1, { weeks: 52, devCell: 20 }, 12],
  ])('%s', (_what, width, ratio, expected, months) => {
    const layout = heatmapLayout(width, ratio);
    expect(layout).toMatchObject(expected);
    expect(monthsShown(layout.weeks)).toBe(months);
  });

  it('places columns at whole device steps', () => {
    const l = heatmapLayout(900, 1);
    expect(l.step).toBe(16);
    expect(heatmapLayout(500, 2).step).toBe(15);
  });
});

describe('tones, shades and streaks', () => {
  it.each<[string, Partial<ActivityDay>, 'result' | 'plan', string, number]>([
    ['2 wins 2 losses is even', { trades: 4, wins: 2, losses: 2, followed: 4 }, 'result', 'even', 0.5],
    ['the same day on plan', { trades: 4, wins: 2, losses: 2, followed: 4 }, 'plan', 'win', 1],
    ['one broken trade breaks the plan', { trades: 2, wins: 2, followed: 1 }, 'plan', 'loss', 0.65],
    ['one win', { trades: 1, wins: 1 }, 'result', 'win', 0.35],
    ['three losses', { trades: 3, losses: 3 }, 'result', 'loss', 1],
  ])('%s', (_what, fields, mode, tone, shade) => {
    const d = day('2026-03-02', fields);
    expect(dayTone(d, mode)).toBe(tone);
    expect(dayShade(d, dayTone(d, mode))).toBe(shade);
  });

  it('losing days break a streak and days without trades do not', () => {
    const days = [
      day('2026-03-02', { wins: 1 }),
      day('2026-03-03', { wins: 1 }),
      day('2026-03-04', { losses: 1 }),
      day('2026-03-05', { wins: 1 }),
      // 6 to 9 March without trades.
      day('2026-03-10', { wins: 1 }),
      day('2026-03-11', { wins: 1 }),
    ];
    expect(longestStreak(days, 'result')).toBe(3);
    expect(longestStreak(days, 'plan')).toBe(0);
  });
});

describe('marketSessionNow', () => {
  it.each([
    ['Saturday', '2026-03-07T12:00:00Z', 'closed'],
    ['Friday 21:00', '2026-03-06T21:00:00Z', 'closed'],
    ['Friday 20:59', '2026-03-06T20:59:00Z', 'newYork'],
    ['Sunday 21:59', '2026-03-08T21:59:00Z', 'closed'],
    ['Sunday 22:00', '2026-03-08T22:00:00Z', 'asia'],
    ['Monday 08:00', '2026-03-09T08:00:00Z', 'london'],
  ])('%s is %s', (_what, iso, session) => {
    expect(marketSessionNow(new Date(iso))).toBe(session);
  });
});

describe('against the real core', () => {
  let core: Core;
  beforeAll(async () => {
    core = await startCore();
    configureBridge({ baseUrl: core.baseUrl, key: core.key });
  });
  afterAll(() => core.stop());
  beforeEach(async () => {
    await (await getDb()).execute('DELETE FROM trades');
  });

  // Wednesday 18 March 2026, noon local time.
  const now = new Date(2026, 2, 18, 12);

  async function add(openedAt: string, outcome: string | null, followed = 1, symbol = 'XAUUSD') {
    await (await getDb()).execute(
      'INSERT INTO trades (opened_at, symbol, direction, entry, outcome, followed_plan) VALUES ($1, $2, $3, $4, $5, $6)',
      [openedAt, symbol, 'BUY', 1, outcome, followed],
    );
  }

  it('has nothing to show for an empty journal', async () => {
    expect(await dashboardStats(null, now)).toEqual({
      winRate30: null,
      winRateDelta: null,
      week: { wins: 0, losses: 0, total: 0, winRate: null },
      adherence: { followed: 0, total: 0 },
    });
    expect(await activityByDay(null, '2025-01-01')).toEqual([]);
  });

  it('compares 60 % with 50 % before as +10, and counts this week from Monday', async () => {
    // Last 30 days (from 16 February): 3 wins, 2 losses, one breakeven, one broken plan.
    for (const at of ['2026-02-16T00:00', '2026-03-16T09:00', '2026-03-17T09:00']) await add(at, 'WIN');
    await add('2026-03-02T09:00', 'LOSS', 0);
    await add('2026-03-18T09:00', 'LOSS');
    await add('2026-03-10T09:00', 'BE');
    // The 30 days before: 1 win, 1 loss; 15 February is the last day of that window.
    await add('2026-02-15T23:59', 'WIN');
    await add('2026-01-17T09:00', 'LOSS');
    // Older than both windows, and another pair.
    await add('2026-01-16T09:00', 'WIN');
    await add('2026-03-17T10:00', 'LOSS', 1, 'EURUSD');

    const gold = await dashboardStats('XAUUSD', now);
    expect(gold).toEqual({
      winRate30: 0.6,
      winRateDelta: 10,
      week: { wins: 2, losses: 1, total: 3, winRate: 2 / 3 },
      adherence: { followed: 5, total: 6 },
    });
    const all = await dashboardStats(null, now);
    expect(all.winRate30).toBe(0.5);
    expect(all.winRateDelta).toBe(0);
  });

  it('groups activity by local day', async () => {
    await add('2026-03-16T09:00', 'WIN');
    await add('2026-03-16T23:30', 'LOSS', 0);
    await add('2026-03-17T00:10', null);
    await add('2026-03-01T10:00', 'WIN');
    expect(await activityByDay('XAUUSD', '2026-03-02')).toEqual([
      { day: '2026-03-16', trades: 2, wins: 1, losses: 1, followed: 1 },
      { day: '2026-03-17', trades: 1, wins: 0, losses: 0, followed: 1 },
    ]);
  });
});
