// Market calendars: which symbols follow which exchange clock, and the US and
// German holiday tables (built per family and year on first use).
import { zoneOffsetMinutes } from './brokerTime';
import { pairGroup } from './symbols';

export type MarketCalendar = 'us' | 'nyse' | 'de';
export type HolidayKey =
  | 'newYear' | 'mlk' | 'presidents' | 'goodFriday' | 'memorial' | 'juneteenth' | 'independence'
  | 'labor' | 'thanksgiving' | 'dayAfterThanksgiving' | 'christmasEve' | 'christmas' | 'newYearsEve'
  | 'easterMonday' | 'labourDay' | 'boxingDay';

export function marketCalendar(symbol: string): MarketCalendar {
  if (symbol === 'GER40') return 'de';
  if (pairGroup(symbol) === 'Stocks') return 'nyse';
  return 'us';
}

/** The zone whose local dates the calendar's holidays are. */
export function calendarZone(calendar: MarketCalendar): string {
  return calendar === 'de' ? 'Europe/Berlin' : 'America/New_York';
}

type Family = 'us' | 'de';
type Table = Map<number, HolidayKey>; // key: month * 100 + day

const DAY_MS = 86_400_000;

function weekday(year: number, month: number, day: number): number {
  return new Date(Date.UTC(year, month - 1, day)).getUTCDay();
}

function daysInMonth(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

/** Day of month of the n-th (1..4) given weekday. */
function nthWeekday(year: number, month: number, wd: number, n: number): number {
  return 1 + ((wd - weekday(year, month, 1) + 7) % 7) + 7 * (n - 1);
}

function lastWeekday(year: number, month: number, wd: number): number {
  const last = daysInMonth(year, month);
  return last - ((weekday(year, month, last) - wd + 7) % 7);
}

/** Easter Sunday, anonymous Gregorian algorithm (Meeus/Jones/Butcher): [month, day]. */
export function easterSunday(year: number): [number, number] {
  const a = year % 19;
  const b = Math.floor(year / 100);
  const c = year % 100;
  const d = Math.floor(b / 4);
  const e = b % 4;
  const f = Math.floor((b + 8) / 25);
  const g = Math.floor((b - f + 1) / 3);
  const h = (19 * a + b - d - g + 15) % 30;
  const i = Math.floor(c / 4);
  const k = c % 4;
  const l = (32 + 2 * e + 2 * i - h - k) % 7;
  const m = Math.floor((a + 11 * h + 22 * l) / 451);
  const month = Math.floor((h + l - 7 * m + 114) / 31);
  const day = ((h + l - 7 * m + 114) % 31) + 1;
  return [month, day];
}

/** [month, day] shifted by a number of days within the year. */
function shift(year: number, month: number, day: number, days: number): [number, number] {
  const date = new Date(Date.UTC(year, month - 1, day) + days * DAY_MS);
  return [date.getUTCMonth() + 1, date.getUTCDate()];
}

/** Saturday to the Friday before, Sunday to the Monday after. */
function observed(year: number, month: number, day: number): [number, number] {
  const wd = weekday(year, month, day);
  if (wd === 6) return shift(year, month, day, -1);
  if (wd === 0) return shift(year, month, day, 1);
  return [month, day];
}

function usTable(year: number): Table {
  const table: Table = new Map();
  // Later rules overwrite earlier ones that land on the same date.
  const put = ([month, day]: [number, number], key: HolidayKey) => table.set(month * 100 + day, key);
  const jan1 = weekday(year, 1, 1);
  // A Saturday New Year is observed on 31 December of the year before, which
  // stays that year's New Year's Eve: no New Year's day at all.
  if (jan1 !== 6) put(observed(year, 1, 1), 'newYear');
  put([1, nthWeekday(year, 1, 1, 3)], 'mlk');
  put([2, nthWeekday(year, 2, 1, 3)], 'presidents');
  const [em, ed] = easterSunday(year);
  put(shift(year, em, ed, -2), 'goodFriday');
  put([5, lastWeekday(year, 5, 1)], 'memorial');
  if (year >= 2022) put(observed(year, 6, 19), 'juneteenth');
  put(observed(year, 7, 4), 'independence');
  put([9, nthWeekday(year, 9, 1, 1)], 'labor');
  const thanksgiving = nthWeekday(year, 11, 4, 4);
  put([11, thanksgiving], 'thanksgiving');
  put([11, thanksgiving + 1], 'dayAfterThanksgiving');
  put([12, 24], 'christmasEve');
  put(observed(year, 12, 25), 'christmas');
  put([12, 31], 'newYearsEve');
  return table;
}

function germanTable(year: number): Table {
  const table: Table = new Map();
  const put = ([month, day]: [number, number], key: HolidayKey) => table.set(month * 100 + day, key);
  const [em, ed] = easterSunday(year);
  put([1, 1], 'newYear');
  put(shift(year, em, ed, -2), 'goodFriday');
  put(shift(year, em, ed, 1), 'easterMonday');
  put([5, 1], 'labourDay');
  put([12, 24], 'christmasEve');
  put([12, 25], 'christmas');
  put([12, 26], 'boxingDay');
  put([12, 31], 'newYearsEve');
  return table;
}

const tables = new Map<string, Table>();

function tableFor(family: Family, year: number): Table {
  const key = `${family}|${year}`;
  let table = tables.get(key);
  if (!table) {
    table = family === 'us' ? usTable(year) : germanTable(year);
    tables.set(key, table);
  }
  return table;
}

/** Every holiday of a year as [month, day, key], in date order (for tables and tests). */
export function holidaysOfYear(family: Family, year: number): Array<[number, number, HolidayKey]> {
  return [...tableFor(family, year)]
    .sort(([a], [b]) => a - b)
    .map(([md, key]) => [Math.floor(md / 100), md % 100, key]);
}

export interface LocalClock {
  year: number;
  month: number;
  day: number;
  weekday: number; // 0 = Sunday
  minute: number; // minute of the local day
}

/** The local date and time of an instant (UTC seconds) in the given zone. */
export function localClock(timeZone: string, ts: number): LocalClock {
  const ms = ts * 1000;
  const local = new Date(ms + zoneOffsetMinutes(timeZone, ms) * 60_000);
  return {
    year: local.getUTCFullYear(),
    month: local.getUTCMonth() + 1,
    day: local.getUTCDate(),
    weekday: local.getUTCDay(),
    minute: local.getUTCHours() * 60 + local.getUTCMinutes(),
  };
}

/** The holiday of the calendar on the local date of an instant, or null. */
export function holidayAt(ts: number, calendar: MarketCalendar): HolidayKey | null {
  const c = localClock(calendarZone(calendar), ts);
  return tableFor(calendar === 'de' ? 'de' : 'us', c.year).get(c.month * 100 + c.day) ?? null;
}

/** The holiday of a stretch: that of the local date of `from`, else of `to` − 60 s. */
export function holidayIn(from: number, to: number, calendar: MarketCalendar): HolidayKey | null {
  return holidayAt(from, calendar) ?? holidayAt(to - 60, calendar);
}
