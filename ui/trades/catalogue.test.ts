import { describe, expect, it } from 'vitest';
import {
  checklistCatalogue,
  jaccardSimilarity,
  pickCatalogueItems,
  rankCatalogueItems,
  relocalizeCatalogueText,
  renderCatalogueText,
  ruleHigherTimeframe,
  unusedCatalogueItems,
  type CatalogueParams,
} from './catalogue';

const params = (p: Partial<CatalogueParams> = {}): CatalogueParams => ({ timeframe: 'H1', sessions: [], minRR: 2, ...p });
const item = (id: string) => checklistCatalogue.find((i) => i.id === id)!;
const ids = (items: { id: string }[]) => items.map((i) => i.id);

describe('catalogue texts', () => {
  it('holds 24 items with unique ids', () => {
    expect(new Set(ids([...checklistCatalogue])).size).toBe(24);
  });

  it.each([
    ['M5', 'M15'], ['M15', 'H1'], ['M30', 'H4'], ['H1', 'H4'], ['H4', 'D1'], ['D1', 'W1'], ['W1', 'H4'], ['', 'H4'],
  ])('the higher timeframe of %s is %s', (tf, htf) => {
    expect(ruleHigherTimeframe(tf)).toBe(htf);
  });

  it.each([
    ['trend-aligned', 'en', params({ timeframe: 'M15' }), 'H1 and M15 trends point the same way'],
    ['rr-min', 'id', params({ minRR: 2.5 }), 'Reward:risk terencana minimal 1:2.5'],
    ['rr-min', 'en', params({ minRR: null }), 'Planned reward:risk is at least 1:2'],
    ['session-only', 'en', params(), 'Trade only during the London or New York session'],
    ['session-only', 'id', params({ sessions: ['Asia', 'London'] }), 'Trade hanya di sesi Asia atau London'],
  ] as const)('renders %s in %s', (id, language, p, expected) => {
    expect(renderCatalogueText(item(id), language, p)).toBe(expected);
  });
});

describe('recognising a catalogue rule across languages', () => {
  it.each([
    ['Trade only during the London or New York session', 'id', 'Trade hanya di sesi London atau New York'],
    ['Trade hanya di sesi Asia atau London atau New York', 'en', 'Trade only during the Asia or London or New York session'],
    ['Planned reward:risk is at least 1:2.5', 'id', 'Reward:risk terencana minimal 1:2.5'],
    ['Tren D1 dan H4 searah', 'en', 'D1 and H4 trends point the same way'],
    ['A rejection candle (pin bar or engulfing) formed at the level', 'id', 'Ada candle rejection (pin bar atau engulfing) di level'],
    ['{tf} candles are moving (not a dead market)', 'id', null],
    ['M15 candles are moving (not a dead market)', 'en', 'M15 candles are moving (not a dead market)'],
    ['Trade only during the London or New York session!', 'id', null],
    ['My own rule about patience', 'id', null],
    ['Planned reward:risk is at least 1:x', 'id', null],
  ] as const)('%s -> %s: %s', (text, language, expected) => {
    expect(relocalizeCatalogueText(text, language)).toBe(expected);
  });
});

describe('similarity and unused items', () => {
  it.each([
    ['Planned reward:risk is at least 1:2', 'planned REWARD risk is at least 1 2', 1],
    ['a b', 'b c', 1 / 3],
    ['', '', 0],
    ['Tren H4 & H1 searah', 'tren h4 h1', 0.75],
  ])('jaccard(%s, %s) = %d', (a, b, expected) => {
    expect(jaccardSimilarity(a, b)).toBeCloseTo(expected);
  });

  it('hides rr-min once the trader has that rule at the same minimum', () => {
    expect(ids(unusedCatalogueItems(['Planned reward:risk is at least 1:2'], params()))).not.toContain('rr-min');
    expect(ids(unusedCatalogueItems([], params()))).toHaveLength(24);
  });
});

describe('ranking and picking', () => {
  it.each([
    // style bonus and penalty, emotion bonus, sessions bonus; ties keep catalogue order
    [params({ style: 'Swing' }), [], ['trend-aligned', 'trigger-retest', 'trend-daily', 'level-marked', 'trigger-close']],
    [params({ style: 'Scalping' }), ['FOMO'], ['no-chase', 'calm', 'trend-aligned', 'level-marked', 'trigger-close']],
    [params({ sessions: ['London'] }), [], ['trend-aligned', 'level-marked', 'trigger-close', 'rr-min', 'news-clear', 'session-only']],
  ] as const)('ranks for %o with losses %o', (p, losses, top) => {
    expect(ids(rankCatalogueItems(checklistCatalogue, p, losses)).slice(0, top.length)).toEqual(top);
  });

  it('takes the picks in order, skipping unknown ids and repeats, then new topics', () => {
    const ranked = rankCatalogueItems(checklistCatalogue, params());
    expect(ids(pickCatalogueItems(['news-clear', 'unknown', 'news-clear'], ranked))).toEqual([
      'news-clear', 'trend-aligned', 'level-marked', 'trigger-close', 'rr-min',
    ]);
  });

  it('fills with any item once every topic is taken', () => {
    const ranked = rankCatalogueItems(checklistCatalogue, params());
    expect(pickCatalogueItems([], ranked, 10).map((i) => i.topic)).toEqual([
      'trend', 'level', 'trigger', 'target', 'news', 'stop', 'session', 'emotion', 'discipline', 'trend',
    ]);
  });

  it.each([
    [['trend-aligned', 'level-marked', 'trigger-close', 'rr-min', 'news-clear'], 5, ['trend-aligned', 'level-marked', 'trigger-close', 'rr-min', 'no-revenge']],
    [['trend-aligned', 'level-marked'], 3, ['trend-aligned', 'level-marked', 'no-revenge']],
    // a picked REVENGE rule needs no fix; its rival still comes in as a new topic
    [['trend-aligned', 'daily-limits'], 5, ['trend-aligned', 'daily-limits', 'no-revenge', 'level-marked', 'trigger-close']],
  ])('puts a REVENGE rule in when none was picked: %o (n = %d)', (picked, n, expected) => {
    const ranked = rankCatalogueItems(checklistCatalogue, params(), ['REVENGE']);
    expect(ids(pickCatalogueItems(picked, ranked, n, ['REVENGE']))).toEqual(expected);
  });
});
