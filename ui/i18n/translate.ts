// Text look-up for the current language. Code outside components (data
// layers, catalogue names, formatters) calls `translate` and `currentLocale`,
// which read the language at each call, so text built after a switch follows
// the new language.
import { platformStringsIn } from './platform';
import type { Language, TextTable } from './types';

export type TextVars = Record<string, string | number | boolean | null | undefined>;

// The tables are joined from every subsystem's texts above this folder, which
// hands them in once at start, before the first look-up.
let tables: Record<Language, TextTable> = { en: {}, id: {} };

export function installTexts(texts: Record<Language, TextTable>): void {
  tables = texts;
}

let current: Language = 'en';

export function currentLocale(): Language {
  return current;
}

/** Sets the module-level language; the provider calls it before its own state. */
export function setCurrentLocale(language: Language): void {
  current = language;
}

const placeholder = /\{([A-Za-z0-9_]+)\}/g;

export function translateIn(language: Language, key: string, vars?: TextVars): string {
  const text = tables[language][key] ?? tables.en[key] ?? key;
  if (!text.includes('{')) return text;
  const platform = platformStringsIn(language);
  const values: TextVars = vars ? { ...platform, ...vars } : platform;
  // One pass: a value that itself holds "{name}" is never filled again.
  return text.replace(placeholder, (whole, name: string) => {
    const value = Object.prototype.hasOwnProperty.call(values, name) ? values[name] : undefined;
    return value === undefined ? whole : String(value);
  });
}

export function translate(key: string, vars?: TextVars): string {
  return translateIn(current, key, vars);
}

/** The plural form of a stem: `.one` for exactly 1, `.other` for anything else. */
export function translatePluralIn(language: Language, stem: string, count: number, vars?: TextVars): string {
  return translateIn(language, `${stem}.${count === 1 ? 'one' : 'other'}`, { count, ...vars });
}

export function translatePlural(stem: string, count: number, vars?: TextVars): string {
  return translatePluralIn(current, stem, count, vars);
}
