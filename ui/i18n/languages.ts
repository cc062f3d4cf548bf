import type { Language } from './types';

/** The languages offered to the trader, in this order; labels are never translated. */
export const languageOptions: ReadonlyArray<{ value: Language; label: string }> = [
  { value: 'en', label: 'English' },
  { value: 'id', label: 'Bahasa Indonesia' },
];

/** The locale tag each language formats numbers and dates with. */
export const intlLocales: Readonly<Record<Language, string>> = { en: 'en-US', id: 'id-ID' };

export function isLanguage(value: unknown): value is Language {
  return value === 'en' || value === 'id';
}

/** The same list under the name other subsystems use for it. */
export const interfaceLanguages = languageOptions;
