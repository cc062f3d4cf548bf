// First-run setup: whether a trader still needs it, the values the five
// steps share while the page lives, and what each step stores. Only settings
// are written here; the journal's rules and trades are left alone.
import { getDb, getSetting, setSetting } from '../../db';
import { aiProvider, saveAiConfig } from '../../shell/ai/config';
import { saveBrokerZone } from '../../market/api';
import { isBrokerZone, type BrokerZone } from '../../ta/brokerTime';
import { screenshotTimeframes, type ScreenshotTimeframe } from '../../screenshots/api';
import { tradingStyles } from '../../trades/catalogue';
import { isTradingSession, type TradingSession } from '../../trades/sessions';

export type OnboardingAi = 'local' | 'cloud' | 'none';

export interface OnboardingDefaults {
  pair: string;
  timeframe: ScreenshotTimeframe;
  style: (typeof tradingStyles)[number];
  sessions: TradingSession[];
  maxTrades: string;
  maxLosses: string;
  minRR: string;
  zone: BrokerZone;
  ai: OnboardingAi;
}

/** Shared by every step for the life of the page, so typed values survive moving back and forth. */
export const onboardingDefaults: OnboardingDefaults = {
  pair: 'XAUUSD',
  timeframe: 'H1',
  style: 'Intraday',
  sessions: ['LONDON', 'NEW_YORK'],
  maxTrades: '3',
  maxLosses: '2',
  minRR: '2',
  zone: 'us-dst',
  ai: 'none',
};

let defaultsLoaded = false;

/** Fills the shared values from stored settings, once per run. */
export async function loadOnboardingDefaults(): Promise<void> {
  if (defaultsLoaded) return;
  defaultsLoaded = true;
  const [tf, style, sessions, maxTrades, maxLosses, minRR, zone] = await Promise.all(
    ['default_timeframe', 'trading_style', 'active_sessions', 'max_trades_per_day', 'max_losses_per_day', 'min_rr', 'broker_timezone'].map(
      getSetting,
    ),
  );
  const d = onboardingDefaults;
  if (tf && (screenshotTimeframes as readonly string[]).includes(tf)) d.timeframe = tf as ScreenshotTimeframe;
  if (style && (tradingStyles as readonly string[]).includes(style)) d.style = style as OnboardingDefaults['style'];
  if (sessions) {
    try {
      const parsed: unknown = JSON.parse(sessions);
      if (Array.isArray(parsed)) d.sessions = parsed.filter(isTradingSession);
    } catch {
      // Not JSON: the preset stays.
    }
  }
  if (maxTrades) d.maxTrades = maxTrades;
  if (maxLosses) d.maxLosses = maxLosses;
  if (minRR) d.minRR = minRR;
  if (isBrokerZone(zone)) d.zone = zone;
}

/** A daily limit for the setup: a whole number from 1 to 50. */
export function parseDailyLimit(text: string): number | null {
  const t = text.trim();
  const n = Number(t);
  return t !== '' && Number.isInteger(n) && n > 0 && n <= 50 ? n : null;
}

/** A minimum reward-to-risk, optionally written "1 : x", with a dot or comma decimal. */
export function parseMinRR(text: string): number | null {
  const m = /^(?:1\s*:\s*)?(\d+(?:[.,]\d+)?)$/.exec(text.trim());
  if (!m) return null;
  const n = Number(m[1].replace(',', '.'));
  return n > 0 && n <= 20 ? n : null;
}

export function onboardingLimitsValid(d: OnboardingDefaults): boolean {
  return parseDailyLimit(d.maxTrades) !== null && parseDailyLimit(d.maxLosses) !== null && parseMinRR(d.minRR) !== null;
}

export async function saveOnboardingPair(d: OnboardingDefaults): Promise<void> {
  await setSetting('default_pair', d.pair);
  await setSetting('active_pair', d.pair);
  await setSetting('default_timeframe', d.timeframe);
}

export async function saveOnboardingTrading(d: OnboardingDefaults): Promise<void> {
  await setSetting('trading_style', d.style);
  await setSetting('active_sessions', JSON.stringify(d.sessions));
  await setSetting('max_trades_per_day', String(parseDailyLimit(d.maxTrades)));
  await setSetting('max_losses_per_day', String(parseDailyLimit(d.maxLosses)));
  await setSetting('min_rr', String(parseMinRR(d.minRR)));
}

export function saveOnboardingZone(zone: BrokerZone): Promise<void> {
  onboardingDefaults.zone = zone;
  return saveBrokerZone(zone);
}

export async function saveOnboardingAi(d: OnboardingDefaults): Promise<void> {
  if (d.ai === 'local') {
    const p = aiProvider('local');
    await saveAiConfig({ kind: 'local', model: p.defaultModel, baseUrl: p.defaultBaseUrl });
  } else if (d.ai === 'cloud') {
    await saveAiConfig({ kind: 'anthropic', model: aiProvider('anthropic').defaultModel, baseUrl: '' });
  }
  await markOnboardingDone();
}

export function markOnboardingDone(): Promise<void> {
  return setSetting('onboarding_done', 'true');
}

export async function needsOnboarding(): Promise<boolean> {
  if ((await getSetting('onboarding_done')) === 'true') return false;
  const db = await getDb();
  const [row] = await db.select<{ n: number }[]>('SELECT (SELECT COUNT(*) FROM trades) + (SELECT COUNT(*) FROM screenshots) AS n');
  // A journal that already holds data is never onboarded.
  if ((row?.n ?? 0) > 0) {
    await markOnboardingDone();
    return false;
  }
  return true;
}
