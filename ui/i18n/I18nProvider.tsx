// Holds the interface language for the whole tree. Nothing below it shows
// until the stored language is known, and a switch re-creates everything
// below it, so no component keeps text built in the old language.
import { createContext, Fragment, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { getSetting, setSetting } from '../db';
import { invoke } from '../bridge';
import { isLanguage } from './languages';
import { settlePlatform } from './platform';
import { setCurrentLocale, translateIn, translatePluralIn, type TextVars } from './translate';
import type { Language } from './types';

export interface I18nValue {
  locale: Language;
  setLocale: (language: Language) => void;
  t: (key: string, vars?: TextVars) => string;
  tn: (stem: string, count: number, vars?: TextVars) => string;
}

/** Exported for static renders of single components. */
export const I18nContext = createContext<I18nValue | null>(null);

/** The stored language; anything but "en" or "id", or a failed read, is English. */
export async function readLanguage(): Promise<Language> {
  try {
    const stored = await getSetting('language');
    return isLanguage(stored) ? stored : 'en';
  } catch {
    return 'en';
  }
}

/** Settles the platform strings from the core's own reports before any text shows. */
export async function loadPlatform(): Promise<void> {
  const [system, info] = await Promise.all([
    invoke<{ os?: unknown }>('support_system').catch(() => null),
    invoke<{ env?: unknown }>('app_info').catch(() => null),
  ]);
  settlePlatform(
    typeof system?.os === 'string' ? system.os : null,
    typeof info?.env === 'string' ? info.env : null,
  );
}

/** The language outside the tree first (read by `translate` and the formatters), then the page. */
function applyLanguageOutside(language: Language): void {
  setCurrentLocale(language);
  if (typeof document !== 'undefined') document.documentElement.lang = language;
}

export function I18nProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState<Language | null>(null);

  useEffect(() => {
    let live = true;
    void Promise.all([readLanguage(), loadPlatform()]).then(([language]) => {
      if (!live) return;
      applyLanguageOutside(language);
      setLocaleState(language);
    });
    return () => {
      live = false;
    };
  }, []);

  const setLocale = useCallback((language: Language) => {
    applyLanguageOutside(language);
    setLocaleState(language);
    setSetting('language', language).catch((e: unknown) => console.error('Failed to save language', e));
  }, []);

  const value = useMemo<I18nValue | null>(
    () =>
      locale === null
        ? null
        : {
            locale,
            setLocale,
            t: (key, vars) => translateIn(locale, key, vars),
            tn: (stem, count, vars) => translatePluralIn(locale, stem, count, vars),
          },
    [locale, setLocale],
  );

  if (value === null) return null;
  return (
    <I18nContext.Provider value={value}>
      <Fragment key={value.locale}>{children}</Fragment>
    </I18nContext.Provider>
  );
}

export function useT(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error('useT must be used inside <I18nProvider>');
  return value;
}
