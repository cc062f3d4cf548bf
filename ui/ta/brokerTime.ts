// Broker server time. MetaTrader writes bar times in the broker's wall clock;
// the journal keeps UTC seconds. A wall-clock value here is a millisecond
// count "as if UTC" (a number, not an instant), so it is built and read with
// Date.UTC only, never with the local-time Date methods.
import { pairGroup, stockCodes } from './symbols';

export const brokerZones = ['us-dst', 'eu-dst', 'utc+0', 'utc+1', 'utc+2', 'utc+3'] as const;
export type BrokerZone = (typeof brokerZones)[number];

export const brokerZoneLabels: Record<BrokerZone, string> = {
  'us-dst': 'GMT+2 / +3 (US DST)',
  'eu-dst': 'GMT+2 / +3 (EU DST)',
  'utc+0': 'GMT+0',
  'utc+1': 'GMT+1',
  'utc+2': 'GMT+2',
  'utc+3': 'GMT+3',
};

export function isBrokerZone(value: unknown): value is BrokerZone {
  return typeof value === 'string' && (brokerZones as readonly string[]).includes(value);
}

export interface ZoneGuess {
  zones: BrokerZone[];
  weeks: number;
}

/** Symbols whose week opens say nothing about the broker's clock (own exchange hours). */
export const zoneDetectExcluded: readonly string[] = ['GER40', ...stockCodes()];

const HOUR_MS = 3_600_000;
const NEW_YORK = 'America/New_York';
const ATHENS = 'Europe/Athens';
// New York + 7 hours is the clock most brokers run: midnight there is the
// New York 17:00 roll-over, so every trading day has five daily candles.
const US_DST_SHIFT_MS = 7 * HOUR_MS;

const formatters = new Map<string, Intl.DateTimeFormat>();
// Per zone, offset minutes by UTC hour number.
const offsets = new Map<string, Map<number, number>>();

function formatterFor(timeZone: string): Intl.DateTimeFormat {
  let f = formatters.get(timeZone);
  if (!f) {
    f = new Intl.DateTimeFormat('en-US', {
      timeZone,
      hourCycle: 'h23',
      year: 'numeric',
      month: 'numeric',
      day: 'numeric',
      hour: 'numeric',
      minute: 'numeric',
    });
    formatters.set(timeZone, f);
  }
  return f;
}

/**
 * The zone's UTC offset in minutes at the start of the UTC hour that holds
 * the instant. Taking it per hour (and caching it) is what fixes the answers
 * at clock changes and keeps a large file to one lookup per distinct hour.
 */
export function zoneOffsetMinutes(timeZone: string, instantMs: number): number {
  const hour = Math.floor(instantMs / HOUR_MS);
  let byHour = offsets.get(timeZone);
  if (!byHour) offsets.set(timeZone, (byHour = new Map()));
  const cached = byHour.get(hour);
  if (cached !== undefined) return cached;
  const start = hour * HOUR_MS;
  const parts: Record<string, number> = {};
  for (const part of formatterFor(timeZone).formatToParts(new Date(start))) {
    if (part.type !== 'literal') parts[part.type] = Number(part.value);
  }
  const shown = Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute);
  const offset = Math.round((shown - start) / 60_000);
  byHour.set(hour, offset);
  return offset;
}

/**
 * A local time of a zone to UTC milliseconds. Two steps: estimate with the
 * offset at the local value taken as an instant, then correct with the offset
 * at that estimate. At a skipped or repeated hour this gives fixed answers
 * (New York: a skipped time maps an hour earlier, a repeated one to its
 * daylight occurrence; Athens: skipped an hour later, repeated to standard).
 */
export function wallClockToUtc(timeZone: string, localMs: number): number {
  const estimate = localMs - zoneOffsetMinutes(timeZone, localMs) * 60_000;
  return localMs - zoneOffsetMinutes(timeZone, estimate) * 60_000;
}

function fixedHours(zone: BrokerZone): number {
  return Number(zone.slice('utc+'.length));
}

/** Broker wall clock (ms) to UTC seconds. */
export function brokerToUtc(zone: BrokerZone, wallMs: number): number {
  let utcMs: number;
  if (zone === 'us-dst') utcMs = wallClockToUtc(NEW_YORK, wallMs - US_DST_SHIFT_MS);
  else if (zone === 'eu-dst') utcMs = wallClockToUtc(ATHENS, wallMs);
  else utcMs = wallMs - fixedHours(zone) * HOUR_MS;
  return Math.round(utcMs / 1000);
}

/** UTC seconds to the broker's wall clock (ms). */
export function utcToBroker(zone: BrokerZone, ts: number): number {
  const ms = ts * 1000;
  if (zone === 'us-dst') return ms + (zoneOffsetMinutes(NEW_YORK, ms) + 420) * 60_000;
  if (zone === 'eu-dst') return ms + zoneOffsetMinutes(ATHENS, ms) * 60_000;
  return ms + fixedHours(zone) * HOUR_MS;
}

// A trading week opens after at least 36 hours without bars.
const WEEK_OPEN_GAP_MS = 36 * HOUR_MS;

export function weekOpensFromGaps(pairs: ReadonlyArray<readonly [number, number]>): number[] {
  const opens: number[] = [];
  for (const [a, b] of pairs) if (b - a >= WEEK_OPEN_GAP_MS) opens.push(b);
  return opens;
}

/** Hours (Sunday, New York time) at which the symbol's week normally opens. */
export function expectedWeekOpenHours(symbol: string): number[] {
  if (zoneDetectExcluded.includes(symbol)) return [];
  const group = pairGroup(symbol);
  if (group === null) return [17, 18];
  if (group === 'Metals' || group === 'Indices') return [18];
  return [17];
}

const MINUTES_PER_WEEK = 10_080;
// Minute 0 of the count is Thursday 00:00 New York (1970-01-01 was a Thursday).
const SUNDAY_MINUTE = 4_320;
const MIN_OPENS = 4;
const MIN_SHARE = 0.8;

function newYorkMinuteOfWeek(ts: number): number {
  const ms = ts * 1000;
  const minutes = ms / 60_000 + zoneOffsetMinutes(NEW_YORK, ms);
  const rounded = Math.round(minutes);
  return ((rounded % MINUTES_PER_WEEK) + MINUTES_PER_WEEK) % MINUTES_PER_WEEK;
}

export function zoneFromWeekOpens(opens: readonly number[], symbol: string): ZoneGuess | null {
  const hours = expectedWeekOpenHours(symbol);
  if (opens.length < MIN_OPENS || hours.length === 0) return null;
  const results = brokerZones.map((zone) => {
    const counts = new Map<number, number>();
    const order: number[] = [];
    for (const open of opens) {
      const minute = newYorkMinuteOfWeek(brokerToUtc(zone, open));
      if (!counts.has(minute)) order.push(minute);
      counts.set(minute, (counts.get(minute) ?? 0) + 1);
    }
    let best = order[0];
    for (const minute of order) if (counts.get(minute)! > counts.get(best)!) best = minute;
    return { zone, best, share: counts.get(best)! / opens.length };
  });
  const top = Math.max(...results.map((r) => r.share));
  if (top < MIN_SHARE) return null;
  const tied = results.filter((r) => r.share === top);
  const fitting = tied.filter((r) =>
    hours.some((h) => r.best >= SUNDAY_MINUTE + 60 * h && r.best < SUNDAY_MINUTE + 60 * h + 60),
  );
  const kept = fitting.length > 0 ? fitting : tied;
  return { zones: kept.map((r) => r.zone), weeks: opens.length };
}

/** The zone guess of a file: its ascending wall-clock bar times and its symbol. */
export function detectBrokerZone(wallTimes: readonly number[], symbol: string): ZoneGuess | null {
  const pairs: Array<[number, number]> = [];
  for (let i = 1; i < wallTimes.length; i++) pairs.push([wallTimes[i - 1], wallTimes[i]]);
  return zoneFromWeekOpens(weekOpensFromGaps(pairs), symbol);
}
