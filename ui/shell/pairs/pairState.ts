// The active pair's stored state and its rules, apart from React so that the
// provider stays thin: reading the five settings, the recent list, custom codes.
import { getSetting, setSetting } from '../../db';
import { ALL_PAIRS } from './catalogue';
import { normalizeSymbol } from './normalize';

export interface StoredPairs {
  active: string;
  recent: string[];
  custom: string[];
}

export const initialPairs: StoredPairs = { active: 'XAUUSD', recent: [], custom: [] };

/** A stored JSON list of codes: anything but an array reads as empty, non-text entries are dropped. */
export function parseCodeList(text: string | null): string[] {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export interface PairSettings {
  activePair: string | null;
  symbol: string | null;
  recentPairs: string | null;
  customPairs: string | null;
  defaultPair: string | null;
}

export async function readPairSettings(): Promise<PairSettings> {
  const [activePair, symbol, recentPairs, customPairs, defaultPair] = await Promise.all(
    ['active_pair', 'symbol', 'recent_pairs', 'custom_pairs', 'default_pair'].map(getSetting),
  );
  return { activePair, symbol, recentPairs, customPairs, defaultPair };
}

/** The start state; `honourDefault` only at the first start of a run. */
export function startingPairs(s: PairSettings, honourDefault: boolean): StoredPairs {
  let active = s.activePair || s.symbol || 'XAUUSD';
  if (honourDefault && s.defaultPair && s.defaultPair !== 'last') active = s.defaultPair;
  return { active, recent: parseCodeList(s.recentPairs), custom: parseCodeList(s.customPairs) };
}

/** The recent list after choosing `code`: first, without a duplicate, at most three; ALL leaves it. */
export function nextRecent(recent: readonly string[], code: string): string[] {
  if (code === ALL_PAIRS) return [...recent];
  return [code, ...recent.filter((c) => c !== code)].slice(0, 3);
}

const logWrite = (e: unknown) => console.error('Failed to save pair settings', e);

/** Writes the choice; callers do not wait, a failure is logged and the choice stays for the run. */
export function storeActive(active: string, recent: readonly string[]): Promise<void> {
  return Promise.all([
    setSetting('active_pair', active).catch(logWrite),
    setSetting('recent_pairs', JSON.stringify(recent)).catch(logWrite),
  ]).then(() => undefined);
}

/** The custom list with the typed symbol added, or null when it normalises to under 3 characters. */
export function withCustom(custom: readonly string[], typed: string): { code: string; custom: string[]; changed: boolean } | null {
  const code = normalizeSymbol(typed);
  if (code.length < 3) return null;
  if (custom.includes(code)) return { code, custom: [...custom], changed: false };
  // Plain code-unit order, the same on every machine (not localeCompare).
  const next = [...custom, code].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return { code, custom: next, changed: true };
}

export function storeCustom(custom: readonly string[]): Promise<void> {
  return setSetting('custom_pairs', JSON.stringify(custom)).catch(logWrite);
}
