// The built-in instruments: 46 codes in the order every list shows them, with
// their display names and price precision.
import { intlLocales } from '../../i18n/languages';
import { formatFieldNumber } from '../format';
import { currentLocale, translate } from '../../i18n/translate';

export type PairGroup = 'Metals' | 'Indices' | 'Majors' | 'Crosses' | 'Stocks';
/** `Custom` names codes that are not in the catalogue. */
export type PairGroupName = PairGroup | 'Custom';

export interface PairEntry {
  code: string;
  group: PairGroup;
}

/** Stands for every pair at once: pages then filter by no symbol. Never a catalogue code. */
export const ALL_PAIRS = 'ALL';

const groups: ReadonlyArray<readonly [PairGroup, string]> = [
  ['Metals', 'XAUUSD XAGUSD'],
  ['Indices', 'NAS100 US30 US500 GER40'],
  ['Majors', 'EURUSD GBPUSD USDJPY AUDUSD USDCHF USDCAD NZDUSD'],
  [
    'Crosses',
    'EURGBP EURJPY EURCHF EURAUD EURCAD EURNZD GBPJPY GBPCHF GBPAUD GBPCAD GBPNZD AUDJPY AUDCHF AUDCAD AUDNZD NZDJPY NZDCHF NZDCAD CADJPY CADCHF CHFJPY',
  ],
  ['Stocks', 'AAPL MSFT NVDA AMZN GOOGL META TSLA AVGO NFLX AMD JPM ORCL'],
];

export const pairCatalogue: readonly PairEntry[] = groups.flatMap(([group, codes]) =>
  codes.split(' ').map((code) => ({ code, group })),
);

export const pairGroupLabels: Readonly<Record<PairGroupName, string>> = {
  Metals: 'pairs.metals',
  Indices: 'pairs.indices',
  Majors: 'pairs.majors',
  Crosses: 'pairs.crosses',
  Stocks: 'pairs.stocks',
  Custom: 'pairs.custom',
};

/** Broker names of the indices, in the order the bridge receives them. */
export const indexAliases: Readonly<Record<string, readonly string[]>> = {
  NAS100: ['USTEC', 'US100', 'NDX100', 'NQ100', 'USTECH100', 'USTECH'],
  US30: ['DJ30', 'DJI30', 'WS30', 'DOW30', 'USA30'],
  US500: ['SPX500', 'SP500', 'USA500'],
  GER40: ['DE40', 'DAX40', 'GER30', 'DE30', 'DAX30', 'GERMANY40'],
};

const fixedNames: Readonly<Record<string, string>> = {
  NAS100: 'Nasdaq 100',
  US30: 'Dow Jones 30',
  US500: 'S&P 500',
  GER40: 'DAX 40',
  AAPL: 'Apple',
  MSFT: 'Microsoft',
  NVDA: 'NVIDIA',
  AMZN: 'Amazon',
  GOOGL: 'Alphabet (Google)',
  META: 'Meta Platforms',
  TSLA: 'Tesla',
  AVGO: 'Broadcom',
  NFLX: 'Netflix',
  AMD: 'AMD',
  JPM: 'JPMorgan Chase',
  ORCL: 'Oracle',
};

// Traders' nicknames, the same in both languages; USD and the metals are translated.
const currencyNicknames: Readonly<Record<string, string>> = {
  EUR: 'Euro',
  GBP: 'Pound',
  JPY: 'Yen',
  AUD: 'Aussie',
  CAD: 'Loonie',
  NZD: 'Kiwi',
  CHF: 'Franc',
};
const translatedCurrencies = new Set(['USD', 'XAU', 'XAG']);

const byCode = new Map(pairCatalogue.map((p) => [p.code, p]));

export function findPair(code: string): PairEntry | undefined {
  return byCode.get(code);
}

function currencyName(c: string): string {
  if (translatedCurrencies.has(c)) return translate(`currency.${c}`);
  return currencyNicknames[c] ?? c;
}

export function pairDisplayName(code: string): string {
  const entry = findPair(code);
  if (!entry) return translate('pairs.customSymbol');
  if (entry.group === 'Metals') return currencyName(code.slice(0, 3));
  if (entry.group === 'Indices' || entry.group === 'Stocks') return fixedNames[code];
  return `${currencyName(code.slice(0, 3))} / ${currencyName(code.slice(3))}`;
}

export function priceDecimals(code: string): number | undefined {
  const entry = findPair(code);
  if (!entry) return undefined;
  if (code === 'XAUUSD') return 2;
  if (code === 'XAGUSD') return 3;
  if (entry.group === 'Indices' || entry.group === 'Stocks') return 2;
  return code.endsWith('JPY') ? 3 : 5;
}

const priceFormats = new Map<string, Intl.NumberFormat>();

function priceFormat(minDigits: number, maxDigits: number): Intl.NumberFormat {
  const language = currentLocale();
  const key = `${language}:${minDigits}:${maxDigits}`;
  let format = priceFormats.get(key);
  if (!format) {
    format = new Intl.NumberFormat(intlLocales[language], {
      minimumFractionDigits: minDigits,
      maximumFractionDigits: maxDigits,
    });
    priceFormats.set(key, format);
  }
  return format;
}

/** The price in the interface locale, grouped, with the instrument's decimals (0–5 when unknown). */
export function formatPairPrice(code: string, price: number): string {
  const digits = priceDecimals(code);
  return digits === undefined ? priceFormat(0, 5).format(price) : priceFormat(digits, digits).format(price);
}

/**
 * The price as the trade form shows it for editing: in the current language
 * with the instrument's decimals, grouped like every other price on the page.
 * The decimals are never none, so `parseDecimal` tells the grouping from the
 * decimal separator and reads it back to the same number. A code outside the
 * catalogue may have no decimals; it stays ungrouped.
 */
export function pairPriceField(code: string, price: number): string {
  return priceDecimals(code) === undefined ? formatFieldNumber(price) : formatPairPrice(code, price);
}

/** The price as an input field takes it: the instrument's decimals, ".", no grouping. */
export function pairPriceText(code: string, price: number): string {
  const digits = priceDecimals(code);
  return digits === undefined ? String(price) : price.toFixed(digits);
}
