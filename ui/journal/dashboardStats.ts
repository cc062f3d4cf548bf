// The dashboard's figures: win rates over two 30-day windows and this week,
// plan adherence, trading activity per day, the heat map's geometry, and
// the market session of the moment. Every day here is a LOCAL date.
import { getDb } from '../db';
import { dayOf, toLocalIso } from '../shell/localTime';
import { tradingSessionAt } from '../ta/technical';
import { periodStart } from '../trades/stats';

export interface WeekFigures {
  wins: number;
  losses: number;
  total: number;
  winRate: number | null;
}

export interface DashboardStats {
  winRate30: number | null;
  winRateDelta: number | null;
  week: WeekFigures;
  adherence: { followed: number; total: number };
}

export interface ActivityDay {
  day: string;
  trades: number;
  wins: number;
  losses: number;
  followed: number;
}

export type ActivityMode = 'result' | 'plan';
export type DayTone = 'win' | 'loss' | 'even';

const WINDOW_SQL =
  "SELECT COUNT(*) AS total, SUM(outcome = 'WIN') AS wins, SUM(outcome = 'LOSS') AS losses, SUM(followed_plan = 1) AS followed FROM trades WHERE ($1 IS NULL OR symbol = $1) AND opened_at >= $2 AND ($3 IS NULL OR opened_at < $3)";

interface WindowRow {
  total: number;
  wins: number | null;
  losses: number | null;
  followed: number | null;
}

/** The local day `n` days before `now`. */
export function localDayBefore(now: Date, n: number): string {
  return dayOf(toLocalIso(new Date(now.getFullYear(), now.getMonth(), now.getDate() - n)));
}

const rateOf = (wins: number, losses: number) => (wins + losses === 0 ? null : wins / (wins + losses));

export async function dashboardStats(symbol: string | null, now: Date = new Date()): Promise<DashboardStats> {
  const db = await getDb();
  const d30 = localDayBefore(now, 30);
  const d60 = localDayBefore(now, 60);
  const week = periodStart('This week', now)!;
  const windows = await Promise.all(
    [
      [d30, null],
      [d60, d30],
      [week, null],
    ].map(async ([from, to]) => {
      const [r] = await db.select<WindowRow[]>(WINDOW_SQL, [symbol, from, to]);
      return { total: r?.total ?? 0, wins: r?.wins ?? 0, losses: r?.losses ?? 0, followed: r?.followed ?? 0 };
    }),
  );
  const [last30, before, thisWeek] = windows;
  const rate1 = rateOf(last30.wins, last30.losses);
  const rate2 = rateOf(before.wins, before.losses);
  return {
    winRate30: rate1,
    winRateDelta: rate1 !== null && rate2 !== null ? Math.round((rate1 - rate2) * 100) : null,
    week: { wins: thisWeek.wins, losses: thisWeek.losses, total: thisWeek.total, winRate: rateOf(thisWeek.wins, thisWeek.losses) },
    adherence: { followed: last30.followed, total: last30.total },
  };
}

export async function activityByDay(symbol: string | null, since: string): Promise<ActivityDay[]> {
  const db = await getDb();
  return db.select<ActivityDay[]>(
    "SELECT substr(opened_at, 1, 10) AS day, COUNT(*) AS trades, COALESCE(SUM(outcome = 'WIN'), 0) AS wins, COALESCE(SUM(outcome = 'LOSS'), 0) AS losses, COALESCE(SUM(followed_plan = 1), 0) AS followed FROM trades WHERE ($1 IS NULL OR symbol = $1) AND opened_at >= $2 GROUP BY day ORDER BY day",
    [symbol, since],
  );
}

export function dayTone(d: ActivityDay, mode: ActivityMode): DayTone {
  if (mode === 'plan') return d.followed === d.trades ? 'win' : 'loss';
  return d.wins > d.losses ? 'win' : d.losses > d.wins ? 'loss' : 'even';
}

export function dayShade(d: ActivityDay, tone: DayTone): number {
  if (tone === 'even') return 0.5;
  return d.trades >= 3 ? 1 : d.trades === 2 ? 0.65 : 0.35;
}

/** The longest run of trading days in a row whose tone is win; days without trades are not in the list. */
export function longestStreak(days: ActivityDay[], mode: ActivityMode): number {
  let best = 0;
  let run = 0;
  for (const d of [...days].sort((a, b) => (a.day < b.day ? -1 : 1))) {
    run = dayTone(d, mode) === 'win' ? run + 1 : 0;
    best = Math.max(best, run);
  }
  return best;
}

export interface HeatmapLayout {
  weeks: number;
  /** Cell and step in CSS pixels. */
  cell: number;
  step: number;
  /** The same in device pixels, as worked out. */
  devCell: number;
  devGap: number;
  available: number;
}

/** How many weeks fit a container `width` CSS pixels wide at pixel ratio `ratio`, and how big the cells are. */
export function heatmapLayout(width: number, ratio: number): HeatmapLayout {
  const p = ratio > 0 ? ratio : 1;
  const g = Math.max(1, Math.round(3 * p));
  const c0 = Math.round(12 * p);
  const c1 = Math.round(20 * p);
  const a = Math.max(0, Math.floor((width - 32) * p)) + g;
  const n = Math.max(4, Math.min(52, Math.floor(a / (c0 + g))));
  const c = Math.max(c0, Math.min(c1, Math.floor(a / n) - g));
  return { weeks: n, cell: c / p, step: (c + g) / p, devCell: c, devGap: g, available: a };
}

export function monthsShown(weeks: number): number {
  return weeks === 52 ? 12 : Math.max(1, Math.round((weeks * 7) / 30.44));
}

export type MarketSession = 'closed' | 'asia' | 'london' | 'newYork';

export function marketSessionNow(now: Date = new Date()): MarketSession {
  const day = now.getUTCDay();
  const hour = now.getUTCHours();
  if (day === 6 || (day === 5 && hour >= 21) || (day === 0 && hour < 22)) return 'closed';
  return tradingSessionAt(Math.floor(now.getTime() / 1000));
}
