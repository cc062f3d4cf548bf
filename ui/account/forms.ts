// The rules the sign-in forms share: password strength, the e-mail shape the
// pages accept before asking the service, and the editing of the six-box
// code, kept apart from the components so they can be read and tested alone.

export type PasswordStrength = 0 | 1 | 2 | 3 | 4;

const letter = /\p{L}/u;
const digit = /\p{Nd}/u;
const symbol = /[^\p{L}\p{Nd}]/u;

/** 0 empty, 1 short, 2 lacks a letter or a digit, 3 good, 4 strong. */
export function passwordStrength(password: string): PasswordStrength {
  // Characters, not UTF-16 units: an emoji or an accented letter counts once.
  const length = [...password].length;
  if (length === 0) return 0;
  if (length < 8) return 1;
  if (!letter.test(password) || !digit.test(password)) return 2;
  if (symbol.test(password) || length >= 12) return 4;
  return 3;
}

export function isStrongPassword(password: string): boolean {
  return passwordStrength(password) >= 3;
}

/** The digits of a text, at most the first six. */
export function codeDigits(text: string): string {
  return text.replace(/[^0-9]/g, '').slice(0, CODE_LENGTH);
}

export function isEmail(text: string): boolean {
  return /^[^\s@]+@[^\s@]+\.[^\s@]+$/u.test(text.trim());
}

/** Minutes, a colon and two-digit seconds: 60 → "1:00". */
export function formatCountdown(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const CODE_LENGTH = 6;

export interface CodeEdit {
  value: string;
  /** The box to focus next, or null to leave the focus where it is. */
  focus: number | null;
}

const boxAfter = (digits: number) => Math.min(digits, CODE_LENGTH - 1);

/**
 * The code after box `box` came to hold `text` (typed over, or pasted into
 * the box). The value is the digits entered so far; it never holds a gap.
 */
export function codeAfterInput(value: string, box: number, text: string): CodeEdit {
  let digits = text.replace(/[^0-9]/g, '');
  if (digits.length <= 1) {
    const chars = value.padEnd(CODE_LENGTH, ' ').split('');
    chars[box] = digits || ' ';
    const next = chars.join('').replace(/ /g, '');
    // A letter typed after a digit leaves the box as it was, and the focus too.
    const typedDigit = /[0-9]$/.test(text);
    return { value: next, focus: typedDigit ? Math.min(box + 1, CODE_LENGTH - 1) : null };
  }
  // Typing into a filled box whose text was not selected leaves the old digit
  // in front of the new one: the new one replaces it.
  const old = value[box];
  if (old !== undefined && digits.startsWith(old) && digits.length < CODE_LENGTH) digits = digits.slice(1);
  const next = digits.length >= CODE_LENGTH ? digits.slice(0, CODE_LENGTH) : (value.slice(0, box) + digits).slice(0, CODE_LENGTH);
  return { value: next, focus: boxAfter(next.length) };
}

/** A paste anywhere in the code: its digits, when it has any, become the whole code. */
export function codeAfterPaste(value: string, pasted: string): CodeEdit {
  const digits = codeDigits(pasted);
  if (!digits) return { value, focus: null };
  return { value: digits, focus: boxAfter(digits.length) };
}

/** Backspace in an empty box clears the box before it and moves there. */
export function codeAfterBackspace(value: string, box: number): CodeEdit | null {
  if (value[box] !== undefined || box === 0) return null;
  return { value: value.slice(0, box - 1) + value.slice(box), focus: box - 1 };
}

/**
 * Whether an edit completed the code, so it can go off at once: the sixth
 * digit came in, the last box was typed over, or a whole new code was pasted.
 * Typing over an inner box of a full code is a correction in progress.
 */
export function completesCode(before: string, after: string): boolean {
  if (after.length !== CODE_LENGTH) return false;
  if (before.length < CODE_LENGTH) return true;
  const changed = [...after].filter((d, i) => d !== before[i]).length;
  return changed > 1 || after[CODE_LENGTH - 1] !== before[CODE_LENGTH - 1];
}
