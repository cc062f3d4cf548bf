import { describe, expect, it } from 'vitest';
import { canvasPixelRatio, fontFamilies, fontStacks, isFontFamily, isTheme, isZoomLevel } from './appearance';

describe('canvasPixelRatio', () => {
  it.each([
    [2, 1.25, 2.5],
    [1, 1.1, 1.1],
    [1.5, 1.25, 1.5],
    [3, 0.9, 2.7],
  ])('device ratio %s at zoom %s draws at %s', (ratio, zoom, expected) => {
    expect(canvasPixelRatio(ratio, zoom)).toBeCloseTo(expected, 10);
  });

  it('uses the current zoom factor, 1 until a zoom succeeded', () => {
    expect(canvasPixelRatio(2)).toBe(2);
  });
});

describe('appearance choices', () => {
  it('accepts only the exact stored texts', () => {
    expect(['1', '1.25'].every(isZoomLevel)).toBe(true);
    expect(['1.0', '2', ' 1', 1].some(isZoomLevel)).toBe(false);
    expect(isTheme('blue')).toBe(false);
    expect(isTheme('system')).toBe(true);
    expect(isFontFamily('opensans')).toBe(false);
    expect(isFontFamily('openSans')).toBe(true);
  });

  it('has a stack for every font, Inter first', () => {
    expect(fontFamilies[0]).toBe('inter');
    expect(fontStacks.inter).toBe('"Inter Variable", ui-sans-serif, system-ui, sans-serif');
    expect(fontFamilies.every((f) => fontStacks[f].length > 0)).toBe(true);
  });
});
