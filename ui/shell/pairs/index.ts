export {
  ALL_PAIRS,
  pairCatalogue,
  pairGroupLabels,
  indexAliases,
  findPair,
  pairDisplayName,
  priceDecimals,
  formatPairPrice,
  pairPriceText,
  pairPriceField,
  type PairEntry,
  type PairGroup,
  type PairGroupName,
} from './catalogue';
export { normalizeSymbol, symbolFromFileName } from './normalize';
export { PairProvider, PairContext, usePair, type PairState } from './PairProvider';
export { pairStats, type PairStat } from './pairStats';
export { PairPicker } from './PairPicker';
export { PairSelect, type PairSelectOption } from './PairSelect';
export { PairBadge } from './PairBadge';
