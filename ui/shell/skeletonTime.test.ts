// The skeleton's minimum time, counted at start from the start screen's first paint.
import { describe, expect, it } from 'vitest';
import { skeletonTimeLeft } from './skeletonTime';

describe('skeleton time left', () => {
  it.each([
    // now, start screen painted at, a page already shown, time left
    [300, 100, false, 300],
    [600, 100, false, 0],
    [2000, 100, false, 0],
    [100, 100, false, 500],
    [300, undefined, false, 500],
    [2000, 100, true, 500],
  ])('at %d ms, painted at %s, after the first page %s: %d ms', (now, painted, after, left) => {
    expect(skeletonTimeLeft(now, painted, after)).toBe(left);
  });
});
