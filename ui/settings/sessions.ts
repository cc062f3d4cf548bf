import { tradingSessions, type TradingSession } from '../trades/sessions';

export const initialSessions: readonly TradingSession[] = ['LONDON', 'NEW_YORK'];

/**
 * The stored selection of active sessions. A missing row is an empty
 * selection; text that is not a JSON array gives null (keep what is shown).
 * Unknown names are dropped.
 */
export function parseSessions(stored: string | null): TradingSession[] | null {
  if (stored === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  return tradingSessions.filter((code) => value.includes(code));
}

/** Presses a chip: removes a selected code, adds another; always in session order. */
export function toggleSession(selected: readonly TradingSession[], code: TradingSession): TradingSession[] {
  const next = selected.includes(code) ? selected.filter((c) => c !== code) : [...selected, code];
  return tradingSessions.filter((c) => next.includes(c));
}

export function sessionsText(selected: readonly TradingSession[]): string {
  return JSON.stringify(tradingSessions.filter((c) => selected.includes(c)));
}
