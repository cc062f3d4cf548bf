import { describe, expect, it } from 'vitest';
import { parseSessions, sessionsText, toggleSession } from './sessions';

describe('active sessions', () => {
  it.each([
    [null, []],
    ['["LONDON","NEW_YORK"]', ['LONDON', 'NEW_YORK']],
    ['["NEW_YORK","ASIA","TOKYO",3]', ['ASIA', 'NEW_YORK']],
    ['[]', []],
    ['not json', null],
    ['{"ASIA":true}', null],
    ['"ASIA"', null],
  ])('%s reads as %o', (stored, selection) => {
    expect(parseSessions(stored)).toEqual(selection);
  });

  it('keeps session order whatever the pressing order, and stores compact JSON', () => {
    let s = toggleSession([], 'NEW_YORK');
    s = toggleSession(s, 'ASIA');
    expect(sessionsText(s)).toBe('["ASIA","NEW_YORK"]');
    s = toggleSession(toggleSession(s, 'ASIA'), 'NEW_YORK');
    expect(sessionsText(s)).toBe('[]');
  });
});
