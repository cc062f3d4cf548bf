// The trading sessions a trader can mark as theirs, in the order every list
// shows them, and the stored choice as the journal reads it. The settings
// page, the first-run setup and the rule generator all take the codes from
// here, so a session added once shows everywhere.
import { getSetting } from '../db';

export const tradingSessions = ['ASIA', 'LONDON', 'NEW_YORK'] as const;
export type TradingSession = (typeof tradingSessions)[number];

export const isTradingSession = (value: unknown): value is TradingSession =>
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
  return Array.isArray(parsed) ? parsed.filter(isTradingSession) : [];
}
