// What the pair picker lists: the trader's own pairs, the tabs, search results
// and row notes. Kept free of React so each rule can be checked on its own.
import { ALL_PAIRS, findPair, pairCatalogue, pairDisplayName, pairGroupLabels, type PairGroup, type PairGroupName } from './catalogue';
import { normalizeSymbol } from './normalize';
import type { PairStat } from './pairStats';

export type PickerTab = 'your' | 'forex' | 'metals' | 'indices' | 'stocks' | 'custom';

export const pickerTabLabels: Readonly<Record<PickerTab, string>> = {
  your: 'pairs.yourPairs',
  forex: 'pairs.forex',
  metals: 'pairs.metals',
  indices: 'pairs.indices',
  stocks: 'pairs.stocks',
  custom: 'pairs.custom',
};

export interface CodeGroup {
  /** Text key of the group header. */
  label: string;
  codes: string[];
}

const hasData = (s: PairStat) => s.trades > 0 || s.shots > 0 || s.candles;

/** Recent codes first, then symbols with data, newest first (no time last, ties by symbol); each once. */
export function yourPairs(recent: readonly string[], stats: readonly PairStat[]): string[] {
  const withData = stats.filter(hasData).sort((a, b) => {
    if (a.last !== b.last) {
      if (a.last === null) return 1;
      if (b.last === null) return -1;
      return a.last < b.last ? 1 : -1;
    }
    return a.symbol < b.symbol ? -1 : a.symbol > b.symbol ? 1 : 0;
  });
  const out: string[] = [];
  for (const code of [...recent.filter((c) => c !== '' && c !== ALL_PAIRS), ...withData.map((s) => s.symbol)]) {
    if (!out.includes(code)) out.push(code);
  }
  return out;
}

/** Codes outside the catalogue: the custom list and every symbol the journal holds, sorted. */
export function customCodes(custom: readonly string[], stats: readonly PairStat[]): string[] {
  const codes = new Set<string>();
  for (const code of [...custom, ...stats.map((s) => s.symbol)]) {
    if (code !== '' && code !== ALL_PAIRS && !findPair(code)) codes.add(code);
  }
  return [...codes].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

const codesOf = (...groups: PairGroup[]) => pairCatalogue.filter((p) => groups.includes(p.group)).map((p) => p.code);
const groupOf = (group: PairGroupName, codes: string[]): CodeGroup => ({ label: pairGroupLabels[group], codes });

/** The groups a tab lists. */
export function tabGroups(tab: PickerTab, your: string[], custom: string[]): CodeGroup[] {
  switch (tab) {
    case 'your':
      return [{ label: 'pairs.inJournal', codes: your }];
    case 'forex':
      return [groupOf('Majors', codesOf('Majors')), groupOf('Crosses', codesOf('Crosses'))];
    case 'metals':
      return [groupOf('Metals', codesOf('Metals'))];
    case 'indices':
      return [groupOf('Indices', codesOf('Indices'))];
    case 'stocks':
      return [groupOf('Stocks', codesOf('Stocks'))];
    case 'custom':
      return [groupOf('Custom', custom)];
  }
}

export function visibleTabs(custom: readonly string[]): PickerTab[] {
  const tabs: PickerTab[] = ['your', 'forex', 'metals', 'indices', 'stocks'];
  return custom.length > 0 ? [...tabs, 'custom'] : tabs;
}

const tabOfGroup: Record<PairGroup, PickerTab> = {
  Majors: 'forex',
  Crosses: 'forex',
  Metals: 'metals',
  Indices: 'indices',
  Stocks: 'stocks',
};

export function firstTab(your: readonly string[], active: string): PickerTab {
  if (your.length > 0) return 'your';
  if (active === ALL_PAIRS) return 'forex';
  const entry = findPair(active);
  return entry ? tabOfGroup[entry.group] : 'custom';
}

const searchOrder: PairGroup[] = ['Majors', 'Crosses', 'Metals', 'Indices', 'Stocks'];

/** Search results by group; empty groups are left out. */
export function searchPairs(query: string, custom: readonly string[]): CodeGroup[] {
  const trimmed = query.trim();
  if (trimmed === '') return [];
  const q = trimmed.toUpperCase();
  const c = q.replace(/[^A-Z0-9!]/g, '');
  const normalized = normalizeSymbol(query);
  const matches = (code: string) =>
    (c !== '' && code.includes(c)) || pairDisplayName(code).toUpperCase().includes(q) || code === normalized;
  const groups = searchOrder.map((g) => groupOf(g, codesOf(g).filter(matches)));
  groups.push(groupOf('Custom', custom.filter(matches)));
  return groups.filter((g) => g.codes.length > 0);
}

/** The note of a row: its trades, else its screenshots, else "candles only", else nothing. */
export function rowNote(stat: PairStat | undefined): { stem: string; count: number } | { key: string } | null {
  if (!stat) return null;
  if (stat.trades > 0) return { stem: 'pairs.tradeCount', count: stat.trades };
  if (stat.shots > 0) return { stem: 'pairs.shotCount', count: stat.shots };
  if (stat.candles) return { key: 'pairs.candlesOnly' };
  return null;
}

/** The add field starts with the query, unless the query already names a catalogue code. */
export function addPrefill(query: string): string {
  const trimmed = query.trim();
  return trimmed !== '' && !findPair(trimmed.toUpperCase()) ? trimmed : '';
}
