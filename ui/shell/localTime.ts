// Local times: the trader's own wall-clock minute, written YYYY-MM-DDTHH:MM
// with no zone. Every text has the same width and field order, so comparing
// texts orders them in time and a day text is a prefix of its times; the
// journal's queries rely on both. Candles, by contrast, carry UTC instants.
import { currentLocale, translate } from '../i18n/translate';

const pad2 = (n: number) => String(n).padStart(2, '0');
const pad4 = (n: number) => String(n).padStart(4, '0');

/** The instant's local minute; seconds are dropped, never rounded. */
export function toLocalIso(instant: Date | number): string {
  const d = typeof instant === 'number' ? new Date(instant) : instant;
  return `${pad4(d.getFullYear())}-${pad2(d.getMonth() + 1)}-${pad2(d.getDate())}T${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/**
 * The instant of a local time text (or of a day text, at midnight). Built
 * from its fields in the computer's zone: `new Date("YYYY-MM-DD")` would read
 * the day as UTC. Out-of-range fields carry over like calendar arithmetic; a
 * time skipped by daylight saving moves forward by the gap, and a time that
 * happens twice is the earlier instant.
 */
export function parseLocalIso(text: string): Date {
  const [datePart, timePart = '00:00'] = text.split('T');
  const [year, month, day] = datePart.split('-').map(Number);
  const [hour, minute] = timePart.split(':').map(Number);
  const d = new Date(year, month - 1, day, hour, minute);
  // The constructor maps years 0–99 onto 1900–1999.
  if (year >= 0 && year < 100) d.setFullYear(year, month - 1, day);
  return d;
}

export const dayOf = (value: string): string => value.slice(0, 10);
export const timeOf = (value: string): string => value.slice(11, 16);
export const monthPath = (value: string): string => `${value.slice(0, 4)}/${value.slice(5, 7)}`;

/** Keeps the time of `value` and puts it on the day of `daySource`. */
export function moveToDay(value: string, daySource: string): string {
  return dayOf(value) === dayOf(daySource) ? value : `${dayOf(daySource)}T${timeOf(value)}`;
}

export function dateInputFormat(): 'DD/MM/YYYY' | 'MM/DD/YYYY' {
  return currentLocale() === 'id' ? 'DD/MM/YYYY' : 'MM/DD/YYYY';
}

/** A day text in the language's order; no checking. */
export function formatDay(day: string): string {
  const y = day.slice(0, 4);
  const m = day.slice(5, 7);
  const d = day.slice(8, 10);
  return currentLocale() === 'id' ? `${d}/${m}/${y}` : `${m}/${d}/${y}`;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** Whether the day exists in the calendar; Date would silently roll 30 February into March. */
function isRealDate(year: number, month: number, day: number): boolean {
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

const dayInput = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4})$/;

export function parseDayInput(text: string): string | null {
  const m = dayInput.exec(text.trim());
  if (!m) return null;
  const [first, second, year] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const [month, day] = currentLocale() === 'id' ? [second, first] : [first, second];
  if (!isRealDate(year, month, day)) return null;
  return `${m[3]}-${pad2(month)}-${pad2(day)}`;
}

const timeInput = /^(\d{1,2})[:.](\d{2})$/;

export function parseTimeInput(text: string): string | null {
  const m = timeInput.exec(text.trim());
  if (!m) return null;
  const hour = Number(m[1]);
  const minute = Number(m[2]);
  if (hour > 23 || minute > 59) return null;
  return `${pad2(hour)}:${m[2]}`;
}

// Chart-platform exports: SYMBOL_YYYY-MM-DD_HH-MM-SS, in UTC.
const exportName = /^[A-Za-z0-9!._:]*?_(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})/;
// Screenshot tools: "Screenshot 2025-01-15 at 10.30.45", "Cuplikan layar 2025-01-15 pukul 10.30.45", in local time.
const screenshotName = /(\d{4})[-_.](\d{2})[-_.](\d{2})[\s_T]+(?:(?:at|pukul)[\s_]+)?(\d{2})[.:\-_](\d{2})/;

export function chartTimeFromFileName(name: string): string | null {
  const exp = exportName.exec(name);
  if (exp) {
    const [year, month, day, hour, minute] = exp.slice(1, 6).map(Number);
    // A name in the export form with impossible values is not read any other way.
    if (!isRealDate(year, month, day) || hour >= 24 || minute >= 60) return null;
    return toLocalIso(Date.UTC(year, month - 1, day, hour, minute));
  }
  const shot = screenshotName.exec(name);
  if (!shot) return null;
  const [, y, mo, d, h, mi] = shot;
  const time = parseTimeInput(`${h}:${mi}`);
  if (!isRealDate(Number(y), Number(mo), Number(d)) || time === null) return null;
  return `${y}-${mo}-${d}T${time}`;
}

/** Warnings for a chart time: in the future (first), on a weekend. */
export function chartTimeWarnings(value: string, now: Date | number = Date.now()): string[] {
  const instant = parseLocalIso(value);
  if (Number.isNaN(instant.getTime())) return [];
  const warnings: string[] = [];
  if (instant.getTime() > (typeof now === 'number' ? now : now.getTime())) warnings.push(translate('time.futureWarning'));
  const weekday = instant.getDay();
  if (weekday === 0 || weekday === 6) warnings.push(translate('time.weekendWarning'));
  return warnings;
}
