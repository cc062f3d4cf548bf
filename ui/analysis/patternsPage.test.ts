// The similar-patterns page's choices: the timeframe it searches, the candle
// it searches from, when there is room to search, the history it covers and
// the chart marks of the zones and contexts.
import { describe, expect, it } from 'vitest';
import type { Bar } from '../ta/technical';
import type { MarketContext, PatternMatch, WindowZone } from '../ta/patternSearch';
import {
  anchorIndexOf,
  contextLevels,
  initialSettings,
  pickTimeframe,
  positionSplit,
  searchSettingsOf,
  tooEarly,
  zoneLevels,
} from './patternsPage';

const labels = { support: 'S', resistance: 'R' };

describe('the searched timeframe', () => {
  it.each([
    ['only H1 has 300 candles, H4 stored', [['M5', 299], ['H1', 300], ['H4', 299], ['D1', 50]], 'H4', 'H1'],
    ['the stored default when it has enough', [['M15', 5000], ['H1', 900]], 'H1', 'H1'],
    ['the most candles when none is stored', [['M15', 5000], ['H1', 900]], null, 'M15'],
    ['a timeframe the page does not know is never taken', [['W1', 9000], ['H4', 400]], 'W1', 'H4'],
    ['none with 300 candles', [['H1', 299]], 'H1', null],
  ] as const)('%s', (_, counts, stored, expected) => {
    expect(pickTimeframe(counts.map(([timeframe, count]) => ({ timeframe, count })), stored)).toBe(expected);
  });
});

describe('the candle searched from', () => {
  const bars = [100, 200, 300, 400].map((ts) => ({ ts, open: 1, high: 1, low: 1, close: 1 }));
  it.each([
    [null, 3],
    [250, 1],
    [300, 2],
    [9999, 3],
    [50, 0],
  ])('picked %s → index %i', (at, index) => {
    expect(anchorIndexOf(bars, at)).toBe(index);
  });

  it('needs 2 × window + look-ahead + 20 candles before it', () => {
    expect(tooEarly(243, 100, 24)).toBe(true);
    expect(tooEarly(244, 100, 24)).toBe(false);
    expect(tooEarly(91, 30, 12)).toBe(true);
    expect(tooEarly(92, 30, 12)).toBe(false);
  });

  it.each([
    ['all', null],
    ['1y', 1_000_000_000 - 365 * 86_400],
    ['6m', 1_000_000_000 - 182 * 86_400],
  ] as const)('history %s searches from %s', (history, since) => {
    expect(searchSettingsOf({ ...initialSettings, history }, 1_000_000_000).since).toBe(since);
  });
});

const zone = (low: number, high: number, role: WindowZone['role']): WindowZone => ({ low, high, touches: 2, role, distance: 0 });
const context = (over: Partial<MarketContext>): MarketContext => ({ trend: 'up', support: null, resistance: null, inside: null, position: 'away', ...over });

describe('chart marks', () => {
  it('band the nearest support and resistance and the zone around price, and draw the rest as lines', () => {
    const zones = [zone(120, 122, 'resistance'), zone(110, 112, 'resistance'), zone(104, 106, 'inside'), zone(98, 100, 'support'), zone(90, 91, 'support')];
    const ctx = context({ support: { low: 98, high: 100, touches: 2 }, resistance: { low: 110, high: 112, touches: 2 } });
    expect(zoneLevels(zones, ctx, labels)).toEqual([
      { kind: 'line', from: 121, tone: 'bear' },
      { kind: 'band', from: 110, to: 112, tone: 'bear', label: 'R' },
      { kind: 'band', from: 104, to: 106, tone: 'neutral' },
      { kind: 'band', from: 98, to: 100, tone: 'bull', label: 'S' },
      { kind: 'line', from: 90.5, tone: 'bull' },
    ]);
  });

  it('keep a context zone only when it reaches within half the shown range', () => {
    // Shown range 100 … 110: zones must touch 95 … 115.
    const bars: Bar[] = [{ ts: 0, open: 100, high: 110, low: 100, close: 105 }];
    const near = context({ support: { low: 94, high: 95, touches: 1 }, resistance: { low: 115, high: 116, touches: 1 } });
    const far = context({ support: { low: 93, high: 94.9, touches: 1 }, resistance: { low: 115.1, high: 117, touches: 1 }, inside: { low: 104, high: 106, touches: 3 } });
    expect(contextLevels(near, bars, labels).map((l) => l.label)).toEqual(['S', 'R']);
    expect(contextLevels(far, bars, labels)).toEqual([{ kind: 'band', from: 104, to: 106, tone: 'neutral' }]);
  });
});

describe('outcomes by position', () => {
  const match = (position: MarketContext['position'], outcome: PatternMatch['outcome']) => ({ context: context({ position }), outcome }) as PatternMatch;
  it('splits by position in a fixed order', () => {
    const rows = positionSplit([match('away', 'continued'), match('nearSupport', 'reversed'), match('away', 'sideways'), match('away', 'continued')]);
    expect(rows).toEqual([
      { position: 'nearSupport', total: 1, continued: 0, reversed: 1, sideways: 0 },
      { position: 'away', total: 3, continued: 2, reversed: 0, sideways: 1 },
    ]);
  });
  it('shows nothing when every match has the same position', () => {
    expect(positionSplit([match('breakUp', 'continued'), match('breakUp', 'reversed')])).toEqual([]);
  });
});
