export { I18nProvider, useT, type I18nValue } from './I18nProvider';
export { currentLocale, translate, translateIn, translatePlural, type TextVars } from './translate';
export { languageOptions, interfaceLanguages, intlLocales, isLanguage } from './languages';
export { platformKind, platformStrings, buildFlavour, type PlatformKind, type PlatformStrings } from './platform';
export { buildFlavours, type Flavour } from './flavours';
export type { Language, TextTable, TextContribution } from './types';
