import { describe, expect, it } from 'vitest';
import { classifyDbOpenError } from './classify';

describe('classifyDbOpenError', () => {
  it.each([
    ['migration 99 was previously applied but is missing in the resolved migrations', 'newer'],
    ['MIGRATION 99 WAS PREVIOUSLY APPLIED BUT IS MISSING IN THE RESOLVED MIGRATIONS', 'newer'],
    ['migration 3 was previously applied but has been modified', 'failed'],
    ['database is locked', 'failed'],
    ['', 'failed'],
  ] as const)('%s → %s', (message, kind) => {
    expect(classifyDbOpenError(message)).toBe(kind);
  });
});
