// Turns a broker's or a file's symbol name into a journal code: broker
// suffixes and prefixes go (XAUUSD.m, #AAPL, EUR/USD, US30.cash), index
// aliases become the journal's index code, anything unknown stays cleaned.
import { indexAliases, pairCatalogue } from './catalogue';

const stocks = pairCatalogue.filter((p) => p.group === 'Stocks').map((p) => p.code);
const prefixCodes = pairCatalogue.filter((p) => p.group !== 'Stocks');

// Longest first so USTECH100 wins over USTECH; the sort is stable, so equal
// lengths keep table order.
const aliasesLongestFirst = Object.entries(indexAliases)
  .flatMap(([index, aliases]) => aliases.map((alias) => ({ alias, index })))
  .sort((a, b) => b.alias.length - a.alias.length);

const isDigit = (c: string | undefined) => c !== undefined && c >= '0' && c <= '9';
const isAsciiAlnum = (c: string) => /^[A-Za-z0-9]$/.test(c);
const isAsciiLower = (c: string) => c >= 'a' && c <= 'z';

/** A stock ticker, read before cleaning: case tells "AAPLm" (a suffix) from "AAPLX" (another ticker). */
function stockTicker(text: string): string | null {
  let raw = text.trim();
  if (raw.startsWith('#')) raw = raw.slice(1);
  for (const ticker of stocks) {
    const head = raw.slice(0, ticker.length);
    if (head.toUpperCase() !== ticker) continue;
    const next = raw[ticker.length];
    if (next === undefined || !isAsciiAlnum(next) || (head === ticker && isAsciiLower(next))) return ticker;
  }
  return null;
}

export function normalizeSymbol(text: string): string {
  const stock = stockTicker(text);
  if (stock) return stock;

  const cleaned = text.toUpperCase().replace(/[^A-Z0-9!]/g, '').slice(0, 16);

  for (const { code, group } of prefixCodes) {
    // An index followed by a digit is another instrument (US300 is not US30).
    if (cleaned.startsWith(code) && !(group === 'Indices' && isDigit(cleaned[code.length]))) return code;
  }
  for (const { alias, index } of aliasesLongestFirst) {
    if (cleaned.startsWith(alias) && !isDigit(cleaned[alias.length])) return index;
  }
  return cleaned;
}

const exportName = /^([A-Za-z0-9!._:]+?)_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}/;

/** The pair in a chart export's name (FX:EURUSD_2025-01-15_10-30-00.png), or null. */
export function symbolFromFileName(name: string): string | null {
  const m = exportName.exec(name);
  if (!m) return null;
  const pieces = m[1].split(/[:_]/);
  const code = normalizeSymbol(pieces[pieces.length - 1]);
  return code.length >= 3 ? code : null;
}
