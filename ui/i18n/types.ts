/** A flat map from a text key to its text. Keys may hold dots inside data values, so never nest. */
export type TextTable = Record<string, string>;

/** What a subsystem adds to the text tables: the same keys in both languages. */
export interface TextContribution {
  en: TextTable;
  id: TextTable;
}

export type Language = 'en' | 'id';
