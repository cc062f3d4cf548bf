// The journal's figures, filters, periods and CSV text, worked out by hand
// over small journals.
import { describe, expect, it } from 'vitest';
import {
  activeFilterCount,
  defaultTradeFilters,
  filterTrades,
  periodStart,
  plannedRR,
  tradeStats,
  tradesCsv,
  type Trade,
  type TradeFilters,
} from './stats';

let nextId = 1;
function trade(fields: Partial<Trade>): Trade {
  return {
    id: nextId++,
    openedAt: '2026-03-02T09:00',
    symbol: 'XAUUSD',
    direction: 'BUY',
    entry: 100,
    stopLoss: null,
    takeProfit: null,
    lot: null,
    outcome: null,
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

describe('plannedRR', () => {
  it.each([
    ['target three times the stop', { entry: 2000, stopLoss: 1990, takeProfit: 2030 }, 3],
    ['sell levels', { entry: 1.1, stopLoss: 1.105, takeProfit: 1.09 }, 2],
    ['target below a long entry still counts', { entry: 50, stopLoss: 49, takeProfit: 48 }, 2],
    ['no stop loss', { entry: 50, stopLoss: null, takeProfit: 48 }, null],
    ['no take profit', { entry: 50, stopLoss: 49, takeProfit: null }, null],
    ['stop at the entry', { entry: 50, stopLoss: 50, takeProfit: 60 }, null],
  ])('%s', (_, levels, expected) => {
    const rr = plannedRR(levels);
    if (expected === null) expect(rr).toBeNull();
    else expect(rr).toBeCloseTo(expected, 10);
  });
});

describe('tradeStats', () => {
  // A journal with every kind of trade; ratios 3, 2, 2, 1 and 2.5 (mean 2.1).
  const journal = [
    trade({ outcome: 'WIN', setupName: 'Breakout Retest', entry: 2000, stopLoss: 1990, takeProfit: 2030 }),
    trade({ outcome: 'WIN', setupName: 'Breakout Retest', entry: 2000, stopLoss: 1995, takeProfit: 2010 }),
    trade({ outcome: 'LOSS', setupName: 'Pullback EMA', entry: 1.1, takeProfit: 1.2 }),
    trade({ outcome: 'WIN', setupName: 'Pullback EMA', entry: 100, stopLoss: 100, takeProfit: 110 }),
    trade({ outcome: 'LOSS', setupName: 'Pullback EMA', entry: 50, stopLoss: 49, takeProfit: 48 }),
    trade({ outcome: 'BE', setupName: 'Breakout Retest', entry: 10, stopLoss: 9, takeProfit: 11 }),
    trade({ outcome: null, entry: 10, stopLoss: 8, takeProfit: 15 }),
    trade({ outcome: 'LOSS', setupName: 'S/R Bounce' }),
  ];
  const closed = (setupName: string, outcomes: ('WIN' | 'LOSS' | 'BE' | null)[]) =>
    outcomes.map((outcome) => trade({ setupName, outcome }));

  it.each<[string, Trade[], Partial<ReturnType<typeof tradeStats>>]>([
    ['an empty journal', [], { total: 0, wins: 0, losses: 0, winRate: null, avgRR: null, bestSetup: null }],
    [
      'the mixed journal',
      journal,
      { total: 8, wins: 3, losses: 3, winRate: 0.5, bestSetup: { name: 'Breakout Retest', wins: 2, closed: 2 } },
    ],
    [
      'breakevens and open trades stay out of the win rate',
      [...closed('', ['WIN', 'WIN', 'WIN', 'LOSS', 'BE', 'BE', null])].map((t) => ({ ...t, setupName: null })),
      { total: 7, wins: 3, losses: 1, winRate: 0.75, avgRR: null, bestSetup: null },
    ],
    [
      'more wins beat a bigger sample',
      [...closed('Many', ['LOSS', 'LOSS', 'WIN', 'LOSS', 'LOSS']), ...closed('Few', ['WIN', 'WIN'])],
      { bestSetup: { name: 'Few', wins: 2, closed: 2 } },
    ],
    [
      'equal wins: the higher share wins',
      [...closed('Half', ['WIN', 'LOSS', 'WIN', 'LOSS']), ...closed('TwoThirds', ['WIN', 'LOSS', 'WIN'])],
      { bestSetup: { name: 'TwoThirds', wins: 2, closed: 3 } },
    ],
    [
      'a full tie keeps the order of first appearance',
      [...closed('Sooner', ['LOSS', 'WIN']), ...closed('Later', ['WIN', 'LOSS'])],
      { bestSetup: { name: 'Sooner', wins: 1, closed: 2 } },
    ],
    [
      'one closed trade or no win is not enough',
      [...closed('Once', ['WIN', 'BE', 'BE']), ...closed('Never', ['LOSS', 'LOSS', 'LOSS'])],
      { bestSetup: null, winRate: 0.25 },
    ],
  ])('%s', (_, trades, expected) => {
    expect(tradeStats(trades)).toMatchObject(expected);
  });

  it('averages the planned ratio over the trades that have one', () => {
    expect(tradeStats(journal).avgRR).toBeCloseTo(2.1, 10);
  });
});

describe('tradesCsv', () => {
  it('writes the header, one quoted-where-needed line per trade and CRLF line ends', () => {
    const trades = [
      trade({
        openedAt: '2026-03-02T09:30',
        entry: 2350.5,
        stopLoss: 2345.5,
        takeProfit: 2365.5,
        lot: 0.1,
        outcome: 'WIN',
        setupName: 'Breakout Retest',
        emotion: 'CALM',
        notes: 'Clean, "textbook" retest\nheld',
        shotCount: 2,
      }),
      trade({
        openedAt: '2026-03-03T14:05',
        symbol: 'EURUSD',
        direction: 'SELL',
        entry: 1.0845,
        takeProfit: 1.08,
        followedPlan: false,
        overrideReason: 'News, but "calm"',
        notes: 'line1\r\nline2',
      }),
      trade({
        openedAt: '2026-03-04T08:00',
        entry: 100,
        stopLoss: 97,
        takeProfit: 101,
        lot: 2,
        outcome: 'LOSS',
        setupName: 'S/R Bounce',
        emotion: 'FOMO',
        shotCount: 1,
      }),
    ];
    expect(tradesCsv(trades)).toBe(
      'opened_at,symbol,direction,entry,stop_loss,take_profit,lot,planned_rr,outcome,setup,emotion,followed_plan,override_reason,notes,images\r\n' +
        '2026-03-02 09:30,XAUUSD,BUY,2350.5,2345.5,2365.5,0.1,3.00,WIN,Breakout Retest,CALM,yes,,"Clean, ""textbook"" retest\nheld",2\r\n' +
        '2026-03-03 14:05,EURUSD,SELL,1.0845,,1.08,,,OPEN,,,no,"News, but ""calm""","line1\r\nline2",0\r\n' +
        '2026-03-04 08:00,XAUUSD,BUY,100,97,101,2,0.33,LOSS,S/R Bounce,FOMO,yes,,,1\r\n',
    );
  });

  it.each([
    ['=HYPERLINK("http://x","y")', `"'=HYPERLINK(""http://x"",""y"")"`],
    ['+1 lot more', "'+1 lot more"],
    ['-2R today', "'-2R today"],
    ['@SUM(A1)', "'@SUM(A1)"],
    ['\tcmd', "'\tcmd"],
    ['\rcmd', `"'\rcmd"`],
    ['calm = good', 'calm = good'],
  ])('keeps the typed text %j from running as a spreadsheet formula', (notes, field) => {
    const csv = tradesCsv([trade({ notes, setupName: notes, entry: -1.5, stopLoss: -2 })]);
    const line = csv.split('\r\n')[1];
    expect(line.startsWith('2026-03-02 09:00,XAUUSD,BUY,-1.5,-2,')).toBe(true);
    expect(csv).toContain(`,${field},`);
    expect(csv.endsWith(`,${field},0\r\n`)).toBe(true);
  });

  it('is the header alone for no trades', () => {
    expect(tradesCsv([])).toBe(
      'opened_at,symbol,direction,entry,stop_loss,take_profit,lot,planned_rr,outcome,setup,emotion,followed_plan,override_reason,notes,images\r\n',
    );
  });
});

describe('periodStart', () => {
  // 1 March 2026 is a Sunday.
  it.each<[string, Parameters<typeof periodStart>[0], Date, string | null]>([
    ['all time', 'All time', new Date(2026, 2, 4, 12), null],
    ['month', 'This month', new Date(2026, 2, 31, 23, 59), '2026-03-01'],
    ['week from a Wednesday', 'This week', new Date(2026, 2, 4, 12), '2026-03-02'],
    ['week from a Monday', 'This week', new Date(2026, 2, 9, 0, 0), '2026-03-09'],
    ['week from a Sunday', 'This week', new Date(2026, 2, 8, 23, 59), '2026-03-02'],
    ['week across months', 'This week', new Date(2026, 2, 1, 8), '2026-02-23'],
    ['week across years', 'This week', new Date(2026, 0, 1, 8), '2025-12-29'],
  ])('%s', (_, period, now, expected) => {
    expect(periodStart(period, now)).toBe(expected);
  });
});

describe('filters', () => {
  const list = [
    trade({ outcome: 'WIN', setupId: 1, setupName: 'Breakout Retest', emotion: 'CALM', notes: 'Asia high taken' }),
    trade({ outcome: 'LOSS', setupId: 2, setupName: 'Pullback EMA', direction: 'SELL', followedPlan: false, emotion: 'FOMO' }),
    trade({ outcome: 'BE', symbol: 'EURUSD' }),
    trade({ outcome: null, setupId: 1, setupName: 'Breakout Retest', direction: 'SELL' }),
  ];
  const ids = (f: Partial<TradeFilters>) => filterTrades(list, { ...defaultTradeFilters, ...f }).map((t) => list.indexOf(t));

  it.each<[string, Partial<TradeFilters>, number[]]>([
    ['nothing chosen', {}, [0, 1, 2, 3]],
    ['wins', { result: 'Wins' }, [0]],
    ['losses', { result: 'Losses' }, [1]],
    ['setups leave out trades without one', { setupIds: [1] }, [0, 3]],
    ['direction', { direction: 'SELL' }, [1, 3]],
    ['plan followed', { plan: 'Followed' }, [0, 2, 3]],
    ['plan broken', { plan: 'Broken' }, [1]],
    ['emotion', { emotion: 'FOMO' }, [1]],
    ['search in notes', { search: '  ASIA ' }, [0]],
    ['search in setup names', { search: 'pullback' }, [1]],
    ['search in symbols', { search: 'eur' }, [2]],
    ['all at once', { result: 'Losses', setupIds: [2], direction: 'SELL', plan: 'Broken', emotion: 'FOMO' }, [1]],
  ])('%s', (_, f, expected) => {
    expect(ids(f)).toEqual(expected);
  });

  it('counts the chosen setups, direction, plan and emotion, not the result or search', () => {
    expect(activeFilterCount(defaultTradeFilters)).toBe(0);
    expect(activeFilterCount({ ...defaultTradeFilters, result: 'Wins', search: 'x' })).toBe(0);
    expect(
      activeFilterCount({ result: 'Wins', search: 'x', setupIds: [1, 2], direction: 'BUY', plan: 'Broken', emotion: 'CALM' }),
    ).toBe(4);
  });
});
