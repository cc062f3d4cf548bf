// The daily-limit rules, the rules page's limit fields, the trade form's
// checks and the plan line, as tables.
import { describe, expect, it } from 'vitest';
import { belowMinimum, checklistSummary, minRRText, validateTrade, type TradeForm } from '../validateTrade';
import { parseLimit, parseMinRR } from './RulesPage';
import { loggingLocked, lossLimitReached, relocalizedRuleText, tradeLimitReached, type DailyLimits } from '../../trades/rules';

const day = (d: Partial<DailyLimits>): DailyLimits => ({ trades: 0, maxTrades: 3, losses: 0, maxLosses: 2, lockLogging: true, ...d });

describe('daily limits', () => {
  it.each([
    // trades, maxTrades, losses, maxLosses, lock -> trade limit, loss limit, locked
    [0, 3, 0, 2, true, false, false, false],
    [3, 3, 0, 2, true, true, false, true],
    [1, 3, 2, 2, true, false, true, true],
    [1, 3, 2, 2, false, false, true, false],
    [9, 0, 9, 0, true, false, false, false],
    [4, 3, 3, 2, true, true, true, true],
  ])('%d/%d trades, %d/%d losses, lock %s', (trades, maxTrades, losses, maxLosses, lockLogging, trade, loss, locked) => {
    const d = day({ trades, maxTrades, losses, maxLosses, lockLogging });
    expect([tradeLimitReached(d), lossLimitReached(d), loggingLocked(d)]).toEqual([trade, loss, locked]);
  });

  it.each([
    ['0', 0], ['3', 3], [' 999 ', 999], ['1000', null], ['-1', null], ['2.5', null], ['', null],
  ])('daily limit %j -> %j', (typed, expected) => {
    expect(parseLimit(typed)).toBe(expected);
  });

  it.each([
    ['2', 2], ['1:2,5', 2.5], ['1 : 2.5', 2.5], [' 1.5 ', 1.5], ['20', 20], ['0', null], ['21', null], ['1:', null], ['2:1', null], ['abc', null],
  ])('minimum RR %j -> %j', (typed, expected) => {
    expect(parseMinRR(typed)).toBe(expected);
  });
});

describe('re-localising stored rules', () => {
  it.each([
    ['H4 & H1 trends are aligned', 'id', 'Tren H4 & H1 searah'],
    ['Trade hanya di sesi London atau New York', 'en', 'Trade only during London or New York session'],
    ['Calm mindset (no revenge trading / FOMO)', 'en', 'Calm mindset (no revenge trading / FOMO)'],
    ['Trade only during the Asia session', 'id', 'Trade hanya di sesi Asia'],
    ['My own rule', 'id', null],
  ] as const)('%s -> %s', (text, language, expected) => {
    expect(relocalizedRuleText(text, language)).toBe(expected);
  });
});

const form = (f: Partial<TradeForm>): TradeForm => ({
  direction: 'BUY',
  symbol: 'XAUUSD',
  openedAt: '2026-03-02T09:30',
  entry: '2350',
  stopLoss: '',
  takeProfit: '',
  lot: '',
  outcome: null,
  setupId: null,
  emotion: null,
  followedPlan: true,
  overrideReason: '',
  notes: '',
  ...f,
});

describe('trade form', () => {
  it.each([
    [{}, {}],
    [{ entry: '' }, { entry: 'trade.err.entry' }],
    [{ entry: '0' }, { entry: 'trade.err.entry' }],
    [{ stopLoss: 'x' }, { stopLoss: 'trade.err.stopLoss' }],
    [{ takeProfit: '-1' }, { takeProfit: 'trade.err.takeProfit' }],
    [{ lot: '0' }, { lot: 'trade.err.lot' }],
    [{ stopLoss: '2360' }, { stopLoss: 'trade.err.buySl' }],
    [{ direction: 'SELL', stopLoss: '2340', takeProfit: '2360' }, { stopLoss: 'trade.err.sellSl', takeProfit: 'trade.err.sellTp' }],
    [{ takeProfit: '2350' }, { takeProfit: 'trade.err.buyTp' }],
    [{ stopLoss: '2340,5', takeProfit: '2 370', lot: '0.01' }, {}],
  ] as const)('%o -> %o', (fields, errors) => {
    expect(validateTrade(form(fields as Partial<TradeForm>))).toEqual(errors);
  });

  it.each([
    [null, true, null],
    [{}, false, null],
    [{ 1: true, 2: true }, true, { kind: 'allMet', total: 2 }],
    [{ 1: true, 2: false, 3: false }, true, { kind: 'optionalNotMet', unmet: 2 }],
    [{ 1: true, 2: false, 3: false }, false, { kind: 'rulesNotMet', unmet: 2, total: 3 }],
  ])('plan line of %o, followed %s', (checks, followed, expected) => {
    expect(checklistSummary(checks, followed)).toEqual(expected);
  });

  it.each([
    [1.96, 2, false],
    [1.94, 2, true],
    [2.5, 2.5, false],
    [2.44, 2.5, true],
  ])('ratio %d against minimum %d warns: %s', (ratio, min, warns) => {
    expect(belowMinimum(ratio, min)).toBe(warns);
  });

  it.each([
    [2, '2'],
    [2.5, '2.5'],
  ])('minimum %d reads %s', (min, text) => {
    expect(minRRText(min)).toBe(text);
  });
});
