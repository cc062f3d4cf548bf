// The few facts about instruments that candle handling needs, taken from the
// shell's catalogue: the catalogue group of a code, the stock codes and the
// broker-name clean-up.
import { findPair, pairCatalogue } from '../shell/pairs/catalogue';
import { normalizeSymbol } from '../shell/pairs/normalize';

export type PairGroup = 'Metals' | 'Indices' | 'Majors' | 'Crosses' | 'Stocks';

/** The catalogue group of a code, or null for a symbol the catalogue does not know. */
export function pairGroup(code: string): PairGroup | null {
  const entry = findPair(code);
  return entry ? (entry.group as PairGroup) : null;
}

/** Stock codes of the catalogue, in catalogue order. */
export function stockCodes(): string[] {
  return pairCatalogue.filter((entry) => entry.group === 'Stocks').map((entry) => entry.code);
}

export { normalizeSymbol };
