// Numbers and dates in the interface language. Formatter objects are costly
// to build, so each language's set is made on first use and kept; every call
// looks up the set of the language current at that moment.
import { intlLocales } from '../i18n/languages';
import { currentLocale } from '../i18n/translate';
import type { Language } from '../i18n/types';

export interface LocaleFormatters {
  price: Intl.NumberFormat;
  count: Intl.NumberFormat;
  date: Intl.DateTimeFormat;
  weekdayDate: Intl.DateTimeFormat;
  weekday: Intl.DateTimeFormat;
  longDate: Intl.DateTimeFormat;
  time: Intl.DateTimeFormat;
}

const cache = new Map<Language, LocaleFormatters>();

// How each formatter is made, in the locale given.
const makers: { [K in keyof LocaleFormatters]: (tag: string) => LocaleFormatters[K] } = {
  price: (tag) => new Intl.NumberFormat(tag, { minimumFractionDigits: 2, maximumFractionDigits: 2 }),
  count: (tag) => new Intl.NumberFormat(tag),
  date: (tag) => new Intl.DateTimeFormat(tag, { month: 'short', day: 'numeric', year: 'numeric' }),
  weekdayDate: (tag) => new Intl.DateTimeFormat(tag, { weekday: 'short', month: 'short', day: 'numeric' }),
  weekday: (tag) => new Intl.DateTimeFormat(tag, { weekday: 'long' }),
  longDate: (tag) => new Intl.DateTimeFormat(tag, { weekday: 'long', month: 'long', day: 'numeric', year: 'numeric' }),
  // hourCycle rather than hour12: false, which some engines render as "24:05" after midnight.
  time: (tag) => new Intl.DateTimeFormat(tag, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }),
};

/**
 * The formatters of a language, one set per language kept for the run. Each
 * is made on its first use only: a page that writes one date (the chat page
 * as a reply streams in) pays for that formatter, not for all seven.
 */
export function localeFormatters(language: Language = currentLocale()): LocaleFormatters {
  let set = cache.get(language);
  if (!set) {
    const tag = intlLocales[language];
    const made: Partial<LocaleFormatters> = {};
    set = {} as LocaleFormatters;
    for (const key of Object.keys(makers) as (keyof LocaleFormatters)[]) {
      Object.defineProperty(set, key, {
        enumerable: true,
        get: () => (made[key] ??= makers[key](tag) as never),
      });
    }
    cache.set(language, set);
  }
  return set;
}

type Instant = Date | number;

export const formatDecimal2 = (n: number): string => localeFormatters().price.format(n);
export const formatCount = (n: number): string => localeFormatters().count.format(n);
export const formatDate = (d: Instant): string => localeFormatters().date.format(d);
export const formatWeekdayDate = (d: Instant): string => localeFormatters().weekdayDate.format(d);
export const formatWeekday = (d: Instant): string => localeFormatters().weekday.format(d);
export const formatLongDate = (d: Instant): string => localeFormatters().longDate.format(d);
/** HH:MM on a 24-hour clock in every language (the Indonesian locale writes 09.05). */
export const formatTime = (d: Instant): string => localeFormatters().time.format(d).replace('.', ':');

/** Exactly `digits` fraction digits, grouped, in the current language. */
export function formatNumber(n: number, digits: number): string {
  return new Intl.NumberFormat(intlLocales[currentLocale()], {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(n);
}

/**
 * A number as an input field shows it: in the current language, ungrouped, up
 * to `maxDigits` decimals. Ungrouped because `parseDecimal` reads a lone
 * separator as the decimal one: a grouped whole number ("2.350" in Indonesian)
 * would come back as 2.35.
 */
export function formatFieldNumber(n: number, maxDigits = 8): string {
  return new Intl.NumberFormat(intlLocales[currentLocale()], { useGrouping: false, maximumFractionDigits: maxDigits }).format(n);
}
