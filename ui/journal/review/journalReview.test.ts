// The review's facts worked out by hand over small journals, and the prompt
// the model is given from them.
import { describe, expect, it } from 'vitest';
import type { Trade } from '../../trades/stats';
import { journalReviewPrompt, reviewFacts, type BrokenRule, type ReviewFacts, type ReviewLimits } from './journalReview';

let nextId = 1;
/** A trade on the n-th Monday from 5 January 2026 at 10:00, so weekday and session groups hold every trade. */
function trade(week: number, outcome: Trade['outcome'], fields: Partial<Trade> = {}): Trade {
  const day = new Date(2026, 0, 5 + 7 * week);
  const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
  return {
    id: nextId++,
    openedAt: `${date}T10:00`,
    symbol: 'XAUUSD',
    direction: 'BUY',
    entry: 100,
    stopLoss: 99,
    takeProfit: null,
    lot: null,
    outcome,
    setupId: null,
    setupName: null,
    emotion: null,
    followedPlan: true,
    overrideReason: null,
    notes: null,
    shotCount: 0,
    ...fields,
  };
}

const results = (pattern: string, fields: Partial<Trade> = {}, from = 0) =>
  [...pattern].map((c, i) => trade(from + i, c === 'W' ? 'WIN' : c === 'L' ? 'LOSS' : null, fields));

const limits: ReviewLimits = { maxTradesPerDay: 3, minRR: 2 };
const big = (text: string) => ({ text, small: false });
const small = (text: string) => ({ text, small: true });
const none: ReviewFacts = { strengths: [], weaknesses: [] };

describe('reviewFacts', () => {
  const cases: [string, Trade[], ReviewLimits, BrokenRule | null, ReviewFacts][] = [
    ['a win rate of one half says nothing overall', results('WLWLWLWLWL'), limits, null, none],
    ['0.6 over 10 closed trades is a strength', results('WWWWWWLLLL'), limits, null, { strengths: [big('Overall: 6 wins of 10 closed trades (60%).')], weaknesses: [] }],
    ['0.4 over 5 closed trades is a weakness; open trades do not count', results('WWLLL--'), limits, null,
      { strengths: [], weaknesses: [big('Overall: 2 wins of 5 closed trades (40%).')] }],
    ['four closed trades are too few for an overall fact', results('LLLL'), limits, null, none],
    ['a setup with 2 closed trades forms no group', [...results('WLWLWLWL'), ...results('WW', { setupName: 'Breakout' }, 8)], limits, null,
      { strengths: [big('Overall: 6 wins of 10 closed trades (60%).')], weaknesses: [] }],
    ['a setup with 3 closed trades, all won, is a small strength',
      [...results('LWLWLWL'), ...results('WWW', { setupName: 'Breakout' }, 7)], limits, null,
      { strengths: [big('Overall: 6 wins of 10 closed trades (60%).'), small('Breakout: 3 wins of 3 (100%).')], weaknesses: [] }],
    // The small group weighs 0.5 × √4 = 1, the missing stop 0.8: the sample size decides first.
    ['a sound fact comes before a small one of more weight',
      [...results('WWWWWL'), ...results('LLLL', { setupName: 'Fade' }, 6).map((t, i) => (i === 0 ? { ...t, stopLoss: null } : t))], limits, null,
      { strengths: [], weaknesses: [big('1 trade(s) without a stop loss.'), small('Fade: 0 wins of 4 (0%).')] }],
    ['the plan kept wins and the plan broken loses', [...results('WWWL'), ...results('LL', { followedPlan: false }, 4)], limits, null,
      {
        strengths: [small('Following your plan: 75% win rate on 4 trades, vs 0% when you broke it (2).')],
        weaknesses: [small('Breaking your plan: 0% win rate on 2 trades, vs 75% when you followed it.')],
      }],
    ['a plan that loses when kept asks for a look at the rules', [...results('LL'), ...results('WWW', { followedPlan: false }, 2)], limits, null,
      {
        strengths: [big('Overall: 3 wins of 5 closed trades (60%).')],
        weaknesses: [
          small("Your plan isn't paying yet: 0% win rate when followed (2 trades) vs 100% when broken (3) — review the rules or how you tick them."),
        ],
      }],
    ['the next trades after a loss on the same day',
      [...['10:00', '10:10', '10:20', '10:30'].map((time) => trade(0, 'LOSS', { openedAt: `2026-01-05T${time}` })), ...results('WWWWWW', {}, 1)],
      { maxTradesPerDay: 10, minRR: 2 }, null,
      { strengths: [big('Overall: 6 wins of 10 closed trades (60%).')], weaknesses: [small('The next trade after a loss on the same day: 0% win rate (3 trades).')] }],
    ['a day over the limit and ratios below the minimum',
      [101.5, 101.5, 102].map((takeProfit, i) => trade(0, null, { takeProfit, openedAt: `2026-01-05T1${i}:00` })), { maxTradesPerDay: 2, minRR: 2 }, null,
      { strengths: [], weaknesses: [big('2 of 3 trades planned below your minimum RR of 1 : 2.'), big('1 day(s) with more than your limit of 2 trades.')] }],
    // 1.96 rounds to 2.0, which meets a minimum of 2.
    ['every ratio at the minimum after rounding to one decimal', [102, 101.96, 103].map((takeProfit, i) => trade(i, null, { takeProfit })), limits, null,
      { strengths: [big('Every planned trade (3) met your minimum RR of 1 : 2.')], weaknesses: [] }],
    ['a minimum with a decimal, one ratio of four below it', [103, 103, 103, 102].map((takeProfit, i) => trade(i, null, { takeProfit })),
      { maxTradesPerDay: 3, minRR: 2.5 }, null, { strengths: [], weaknesses: [big('1 of 4 trades planned below your minimum RR of 1 : 2.5.')] }],
    ['the rule broken most often on losing trades', results('--'), limits, { text: 'Wait for the close', count: 3 },
      { strengths: [], weaknesses: [big('Most broken rule on losing trades: "Wait for the close" (3 times)')] }],
    ['a rule broken once is no pattern', results('--'), limits, { text: 'Wait for the close', count: 1 }, none],
  ];
  it.each(cases)('%s', (_, trades, l, broken, expected) => {
    expect(reviewFacts(trades, l, broken)).toEqual(expected);
  });

  it('keeps the four weightiest facts of a kind', () => {
    // Five weaknesses: the missing stops (4.0), the plan that loses when kept (3.2), the rule (2.8),
    // the Trend setup (0.3 × √5 ≈ 0.67) and the overall rate (0.2 × √10 ≈ 0.63), which drops out.
    const trades = [
      ...results('LL', { setupName: 'Fade', stopLoss: null }),
      ...results('WWW', { setupName: 'Fade', stopLoss: null, followedPlan: false }, 2),
      ...results('LLLLL', { setupName: 'Trend' }, 5),
    ];
    const facts = reviewFacts(trades, { maxTradesPerDay: 3, minRR: 2 }, { text: 'Wait', count: 4 });
    expect(facts.weaknesses).toEqual([
      big('5 trade(s) without a stop loss.'),
      big("Your plan isn't paying yet: 0% win rate when followed (7 trades) vs 100% when broken (3) — review the rules or how you tick them."),
      big('Most broken rule on losing trades: "Wait" (4 times)'),
      big('Trend: 0 wins of 5 (0%).'),
    ]);
    expect(facts.strengths).toEqual([big('Fade: 3 wins of 5 (60%).')]);
  });
});

describe('journalReviewPrompt', () => {
  it('gives the counts, the biggest strength and leak, and every fact with its sample note', () => {
    const trades = results('WWL--');
    const facts: ReviewFacts = {
      strengths: [big('Overall: 2 wins of 3.'), small('Breakout: 2 wins of 2.')],
      weaknesses: [small('Fade: 0 wins of 1.')],
    };
    expect(journalReviewPrompt('This month', trades, facts)).toBe(
      [
        'Journal: This month, 5 trades (2 wins, 1 losses, 2 break-even or open).',
        'Biggest strength: Overall: 2 wins of 3.\nBiggest leak: Fade: 0 wins of 1.',
        'What is working (good):\n- Overall: 2 wins of 3.\n- Breakout: 2 wins of 2. (small sample)',
        'What is costing the trader (bad):\n- Fade: 0 wins of 1. (small sample)',
        'Write the headline and actions in English.',
      ].join('\n\n'),
    );
  });

  it('says when nothing stands out and leaves the biggest-fact part out', () => {
    expect(journalReviewPrompt('12/01/2026', results('W'), none)).toBe(
      [
        'Journal: 12/01/2026, 1 trades (1 wins, 0 losses, 0 break-even or open).',
        'Nothing stands out as clearly working yet.',
        'Nothing stands out as clearly costing the trader yet.',
        'Write the headline and actions in English.',
      ].join('\n\n'),
    );
  });
});
