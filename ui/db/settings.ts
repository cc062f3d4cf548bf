// The keys of the settings store. Values are always texts; an absent key
// reads as null and each reader applies its own default (listed here where
// the reader is this module's neighbour, so every page agrees on it).
export const SETTING_KEYS = {
  language: 'language',
  theme: 'theme',
  fontFamily: 'font_family',
  fontWeight: 'font_weight',
  uiZoom: 'ui_zoom',
  symbol: 'symbol',
  activePair: 'active_pair',
  recentPairs: 'recent_pairs',
  customPairs: 'custom_pairs',
  defaultPair: 'default_pair',
  defaultTimeframe: 'default_timeframe',
  activeSessions: 'active_sessions',
  tradingStyle: 'trading_style',
  brokerTimezone: 'broker_timezone',
  mt5Connected: 'mt5_connected',
  mt5Folder: 'mt5_folder',
  mt5Source: 'mt5_source',
  mt5Seen: 'mt5_seen',
  mt5Pairs: 'mt5_pairs',
  onboardingDone: 'onboarding_done',
  maxTradesPerDay: 'max_trades_per_day',
  maxLossesPerDay: 'max_losses_per_day',
  minRr: 'min_rr',
  lockLogging: 'lock_logging',
  checklistDraft: 'checklist_draft',
  journalPageSize: 'journal_page_size',
  aiProvider: 'ai_provider',
  aiModel: 'ai_model',
  aiBaseUrl: 'ai_base_url',
  aiDepth: 'ai_depth',
  lastBackup: 'last_backup',
} as const;

export type SettingKey = (typeof SETTING_KEYS)[keyof typeof SETTING_KEYS];

/** Prefix of the per-scope journal review keys (`journal_review:<scope>`). */
export const JOURNAL_REVIEW_PREFIX = 'journal_review:';

/** The seed values a new database starts with (written again by the settings reset). */
export const SEED_SETTINGS: ReadonlyArray<readonly [SettingKey, string]> = [
  ['symbol', 'XAUUSD'],
  ['default_timeframe', 'H1'],
  ['active_sessions', '["LONDON","NEW_YORK"]'],
  ['theme', 'system'],
  ['max_trades_per_day', '3'],
  ['max_losses_per_day', '2'],
  ['min_rr', '2'],
  ['lock_logging', '1'],
  ['ai_provider', 'none'],
  ['ai_model', ''],
  ['ai_base_url', ''],
  ['broker_timezone', 'us-dst'],
];
