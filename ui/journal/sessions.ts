// The trader's active trading sessions, as the Trading settings store them.
import { getSetting } from '../db';

export const tradingSessions = ['ASIA', 'LONDON', 'NEW_YORK'] as const;
export type TradingSession = (typeof tradingSessions)[number];

const isSession = (value: unknown): value is TradingSession =>
  typeof value === 'string' && (tradingSessions as readonly string[]).includes(value);

/** The stored sessions in stored order; unknown codes and unreadable text give none. */
export async function loadActiveSessions(): Promise<TradingSession[]> {
  const text = (await getSetting('active_sessions')) ?? '[]';
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  return Array.isArray(parsed) ? parsed.filter(isSession) : [];
}
