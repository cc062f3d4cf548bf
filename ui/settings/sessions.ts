export const sessionCodes = ['ASIA', 'LONDON', 'NEW_YORK'] as const;
export type SessionCode = (typeof sessionCodes)[number];

export const initialSessions: readonly SessionCode[] = ['LONDON', 'NEW_YORK'];

/**
 * The stored selection of active sessions. A missing row is an empty
 * selection; text that is not a JSON array gives null (keep what is shown).
 * Unknown names are dropped.
 */
export function parseSessions(stored: string | null): SessionCode[] | null {
  if (stored === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return null;
  }
  if (!Array.isArray(value)) return null;
  return sessionCodes.filter((code) => value.includes(code));
}

/** Presses a chip: removes a selected code, adds another; always in session order. */
export function toggleSession(selected: readonly SessionCode[], code: SessionCode): SessionCode[] {
  const next = selected.includes(code) ? selected.filter((c) => c !== code) : [...selected, code];
  return sessionCodes.filter((c) => next.includes(c));
}

export function sessionsText(selected: readonly SessionCode[]): string {
  return JSON.stringify(sessionCodes.filter((c) => selected.includes(c)));
}
