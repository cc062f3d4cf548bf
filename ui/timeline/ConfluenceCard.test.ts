import { describe, expect, it } from 'vitest';
import { translateIn } from '../i18n/translate';
import type { Factor } from './confluence';
import { detailText, shortValue } from './ConfluenceCard';

const t = (key: string, vars?: Record<string, string | number>) => translateIn('en', key, vars);

describe('volume flow in the table', () => {
  it.each([
    [Infinity, 'up', 'buyers ∞×', 'All the volume of the last 20 candles was on up candles; down candles had none.'],
    [0, 'down', 'sellers ∞×', 'All the volume of the last 20 candles was on down candles; up candles had none.'],
    [2, 'up', 'buyers 2.0×', 'Volume on up candles is 2.0× that on down candles over 20 candles.'],
    [0.4, 'down', 'sellers 2.5×', 'Volume on down candles is 2.5× that on up candles over 20 candles.'],
    [1.1, 'neutral', 'balanced', 'Volume on up candles is 1.1× that on down candles over 20 candles.'],
  ] as const)('ratio %s: "%s", "%s" / "%s"', (ratio, lean, short, detail) => {
    const f: Factor = { id: 'volumeFlow', category: 'volume', lean, directional: true, ratio };
    expect(shortValue(t, f)).toBe(short);
    expect(detailText(t, f, String)).toBe(detail);
  });
});
