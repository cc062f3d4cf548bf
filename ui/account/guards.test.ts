import { describe, expect, it } from 'vitest';
import { accountErrorCode } from './errors';
import { guestReturnPath } from './guards';

describe('guestReturnPath', () => {
  it.each([
    [{ from: '/journal' }, '/journal'],
    [{ from: '/sign-up' }, '/'],
    [{ from: '/sign-in' }, '/'],
    [{ from: 5 }, '/'],
    [null, '/'],
    [undefined, '/'],
  ])('%o → %s', (state, path) => {
    expect(guestReturnPath(state)).toBe(path);
  });
});

describe('accountErrorCode', () => {
  it.each([
    [{ code: 'offline', message: 'x' }, 'offline'],
    [{ code: 7 }, '7'],
    ['Command auth_session not found', 'server'],
    [null, 'server'],
  ])('%o → %s', (error, code) => {
    expect(accountErrorCode(error)).toBe(code);
  });
});
