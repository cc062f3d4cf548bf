// The chart-read facts, levels to watch, evidence and the similar-pattern
// bullets on hand-made reads and search results, each expected text worked
// out by hand from the inputs. Dates are read in UTC.
process.env.TZ = 'UTC';
import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../i18n/translate';
import type { ChartPattern, ChartRead, SrZone, Structure, SwingPivot } from './technical';
import { pairDisplayName } from '../shell/pairs';
import { formatAtrMove, patternFacts, patternLine, patternsPrompt, type PatternFactsInput } from './explain';
import { levelsPrompt } from './explainLevels';
import { analysisEvidence, analysisFacts, analysisPrompt, levelsToWatchRows } from './facts';
import type { Outcome, PatternMatch, PatternSearchResult } from './patternSearch';

afterEach(() => setCurrentLocale('en'));

const MAR_2_2026 = Date.UTC(2026, 2, 2, 12) / 1000;
const pivot = (ts: number, price: number, kind: SwingPivot['kind']): SwingPivot => ({ index: 0, ts, price, kind });
const structure = (trend: Structure['trend'], highs: number[], lows: number[], ts = MAR_2_2026): Structure => ({
  trend,
  highs: highs.map((p, i) => pivot(ts + i * 7200, p, 'high')),
  lows: lows.map((p, i) => pivot(ts + 3600 + i * 7200, p, 'low')),
});
const zone = (low: number, high: number, touches = 3): SrZone => ({ low, high, touches });

const upRead: ChartRead = {
  anchor: 240,
  price: 1.09,
  atr: 0.0012,
  main: structure('up', [1.09, 1.095], [1.08, 1.085]),
  // The higher timeframe's first swing low comes an hour before its first high.
  higher: structure('up', [1.1, 1.12], [1.07, 1.075], MAR_2_2026 - 7200),
  support: null,
  resistance: zone(1.0982, 1.1),
  momentum: 'slowing',
  watch: { trend: 'up', above: zone(1.0982, 1.1), below: null, structureLevel: 1.085 },
};
const downRead: ChartRead = {
  ...upRead,
  main: structure('down', [1.1, 1.095], [1.09, 1.085]),
  higher: null,
  support: zone(1.08, 1.082),
  momentum: 'rising',
  watch: { trend: 'down', above: zone(1.0982, 1.1), below: zone(1.08, 1.082), structureLevel: null },
};
const rangeRead: ChartRead = {
  ...upRead,
  main: structure('range', [1.1, 1.099], [1.08, 1.081]),
  higher: structure('range', [1.1], [1.07]),
  support: zone(1.08, 1.082),
  resistance: null,
  momentum: 'steady',
  watch: { trend: 'range', low: 1.08, high: 1.1 },
};
const upWithOneLow: ChartRead = { ...upRead, main: structure('up', [1.09, 1.095], [1.08]), higher: null, resistance: null };

describe('chart-read facts', () => {
  it.each([
    [
      'uptrend with both timeframes',
      upRead,
      'H4',
      [
        'H4: higher highs & higher lows since Mar 2, 2026',
        'H1: higher low confirmed at 1.08500',
        // |1.0982 − 1.09| / 1.09 × 100 = 0.752…
        'Price is 0.8% below resistance at 1.09820',
        'Momentum is slowing — recent candles are smaller',
      ],
    ],
    [
      'downtrend measures against support, not resistance',
      downRead,
      'H4',
      ['H1: lower high confirmed at 1.09500', 'Price is 0.7% above support at 1.08200', 'Momentum is rising — recent candles are larger'],
    ],
    [
      'range on both timeframes',
      rangeRead,
      'H4',
      ['H4: no clear trend — highs and lows overlap', 'H1: ranging between 1.08000 and 1.10000', 'Momentum is steady — recent candles are about the usual size'],
    ],
    ['a higher read without its timeframe name is left out', rangeRead, null, ['H1: ranging between 1.08000 and 1.10000', 'Momentum is steady — recent candles are about the usual size']],
    ['an uptrend with one swing low has no structure fact', upWithOneLow, 'H4', ['Momentum is slowing — recent candles are smaller']],
  ])('%s', (_, read, higherTf, facts) => {
    expect(analysisFacts(read, 'EURUSD', 'H1', higherTf)).toEqual(facts);
  });

  it.each([
    [
      upRead,
      [
        { label: 'Nearest above', value: '1.09820 – 1.10000 · Resistance', tone: 'bear' },
        { label: 'Nearest below', value: '—', tone: 'bull' },
        { label: 'Last higher low', value: 'A close below 1.08500 ends the higher-low sequence' },
      ],
    ],
    [
      downRead,
      [
        { label: 'Nearest above', value: '1.09820 – 1.10000 · Resistance', tone: 'bear' },
        { label: 'Nearest below', value: '1.08000 – 1.08200 · Support', tone: 'bull' },
        { label: 'Last lower high', value: '—' },
      ],
    ],
    [
      rangeRead,
      [
        { label: 'Range', value: '1.08000 – 1.10000' },
        { label: 'Above 1.10000', value: 'A close above ends the range' },
        { label: 'Below 1.08000', value: 'A close below ends the range' },
      ],
    ],
  ])('levels to watch %#', (read, rows) => {
    expect(levelsToWatchRows(read, 'EURUSD')).toEqual(rows);
  });

  it('prices and percentages follow the interface language', () => {
    setCurrentLocale('id');
    expect(analysisFacts(upRead, 'EURUSD', 'H1', null)).toEqual([
      'H1: higher low terkonfirmasi di 1,08500',
      'Harga 0,8% di bawah resistance di 1,09820',
      'Momentum melambat — candle terakhir lebih kecil',
    ]);
  });
});

// ------------------------------------------------------------ search ----

const HOUR = 3600;
const START = Date.UTC(2025, 0, 15) / 1000;
const bars = Array.from({ length: 300 }, (_, i) => ({ ts: START + i * 36 * HOUR, open: 1, high: 1.1, low: 0.9, close: 1 }));
const ANCHOR = 299; // 2026-04-08 12:00 UTC, a Wednesday

type MatchRow = [Outcome, number, number, number];
const match = ([outcome, move, drawdown, similarity]: MatchRow, i: number): PatternMatch => ({
  end: 40 + i * 10,
  similarity,
  parts: { shape: similarity, slope: 1, volatility: 1 },
  context: { trend: 'up', support: null, resistance: null, inside: null, position: 'away' },
  atrPeriod: 14,
  outcome,
  move,
  peak: { move: Math.max(move, 0.1), after: 4 },
  drawdown,
  priceFrom: 1,
  priceTo: 1,
});

const bullFlag: ChartPattern = {
  kind: 'bullFlag', shape: 'fallingChannel', pole: 'up', breakout: 'up', points: [], level: null, upper: 1.25, lower: 1.24, lines: null, fit: 0.7,
};

function searchResult(rows: MatchRow[], extra: Partial<PatternSearchResult> = {}): PatternSearchResult {
  const matches = rows.map(match);
  const counts = { continued: 0, reversed: 0, sideways: 0 };
  for (const m of matches) counts[m.outcome]++;
  return {
    anchor: ANCHOR,
    atrPeriod: 14,
    direction: 1,
    context: { trend: 'up', support: null, resistance: null, inside: null, position: 'nearSupport' },
    zones: [],
    pressure: { side: 'buy', level: 'strong', score: 0.3, change: 'building', recent: { n: 8, withSide: 6 }, closeAt: 0.64, rejection: null },
    chartPattern: null,
    hidden: 0,
    matches,
    counts,
    avgMove: matches.length === 0 ? null : matches.reduce((s, m) => s + m.move, 0) / matches.length,
    windowsSearched: 200,
    ms: 5,
    ...extra,
  };
}

const factsInput = (result: PatternSearchResult, extra: Partial<PatternFactsInput> = {}): PatternFactsInput => ({
  symbol: 'EURUSD',
  timeframe: 'H1',
  bars,
  result,
  window: 30,
  lookAhead: 12,
  sameTrend: true,
  samePosition: false,
  sameWeekday: false,
  higher: null,
  ...extra,
});

const rows = (n: number, row: MatchRow): MatchRow[] => Array.from({ length: n }, () => row);
// 15 continued, 5 reversed, 5 sideways; the closest five: c, r, c, s, c.
const twentyFive: MatchRow[] = [
  ['continued', 1.0, -0.2, 0.876],
  ['reversed', -0.8, -1.24, 0.85],
  ['continued', 0.9, -0.1, 0.84],
  ['sideways', 0.1, -0.3, 0.83],
  ['continued', 0.7, -0.2, 0.82],
  ...rows(12, ['continued', 0.6, -0.3, 0.8]),
  ...rows(4, ['reversed', -0.6, -0.9, 0.7]),
  ...rows(4, ['sideways', 0, -0.4, 0.7]),
];

describe('similar-pattern facts', () => {
  it('tell a full result in order', () => {
    const result = searchResult(twentyFive, { chartPattern: { pattern: bullFlag, history: { count: 7, up: 4, down: 2, flat: 1, avgMove: 0.35, since: START } } });
    // Moves: 1 + 0.9 + 0.7 + 0.1 + 12 × 0.6 − 0.8 − 4 × 0.6 = 6.7 → average 0.268; the middle (13th) of 25 sorted is 0.6.
    expect(patternFacts(factsInput(result, { higher: { timeframe: 'H4', trend: 'down' } }))).toEqual([
      'Of 25 past windows, 15 continued (60%), 5 reversed (20%) and 5 went sideways (20%).',
      'Every match had the same market structure as now: uptrend. Position against support/resistance now: Near support.',
      'Market pressure over the window: strong bullish, building over the last 8 candles.',
      'Chart pattern in the window: Bull flag. It formed 7 times before in this history; over the next 12 candles price rose after 4, fell after 2 and moved less after 1.',
      'On H4, the timeframe above, the market structure is downtrend.',
      'The average move over the next 12 candles was +0.3 ATR(14) (median +0.6 ATR(14)).',
      '25 matches from Jan 2025 to Apr 2026 is a reasonable sample.',
      'Of the 5 closest matches, 3 continued and 1 reversed; the closest (88% similar) continued.',
      'In the worst case price moved \u22121.2 ATR(14) against the uptrend within 12 candles.',
    ]);
  });

  it.each([
    [8, 'Only 8 matches — too few to rely on.'],
    [12, '12 matches is a modest sample; read the split with care.'],
    [25, '25 matches from Jan 2025 to Apr 2026 is a reasonable sample.'],
  ])('%i matches: the sample sentence', (n, sentence) => {
    expect(patternFacts(factsInput(searchResult(twentyFive.slice(0, n))))).toContain(sentence);
  });

  it.each([
    // Average +0.4 against a median of −0.3: the median is the honest figure.
    [0.4, -0.3, 'The typical (median) move was \u22120.3 ATR(14) over 12 candles; the average +0.4 ATR(14) is pulled by a few large moves, so trust the median more.'],
    [0.4, -0.1, 'The average move over the next 12 candles was +0.4 ATR(14) (median \u22120.1 ATR(14)).'],
    [-0.5, -0.3, 'The average move over the next 12 candles was \u22120.5 ATR(14) (median \u22120.3 ATR(14)).'],
  ])('average %d, median %d', (avg, median, sentence) => {
    // Three matches: the sorted middle (index 1) is the median.
    const result = searchResult([['reversed', -2, -2, 0.9], ['sideways', median, -0.5, 0.8], ['continued', 3, 0, 0.7]], { avgMove: avg });
    const facts = patternFacts(factsInput(result));
    expect(facts).toContain(sentence);
    expect(facts.filter((f) => f.includes('(median)') || f.startsWith('The average'))).toHaveLength(1);
  });

  it('leave out the top matches with two matches, and every move fact with none', () => {
    const two = patternFacts(factsInput(searchResult(twentyFive.slice(0, 2))));
    expect(two.some((f) => f.startsWith('Of the'))).toBe(false);
    expect(two).toContain('In the worst case price moved \u22121.2 ATR(14) against the uptrend within 12 candles.');

    const none = searchResult([], {
      direction: -1,
      context: { trend: 'range', support: null, resistance: null, inside: null, position: 'away' },
      pressure: { side: 'balanced', level: 'balanced', score: 0.01, change: 'fading', recent: { n: 5, withSide: 2 }, closeAt: 0.5, rejection: null },
    });
    expect(patternFacts(factsInput(none, { sameTrend: false }))).toEqual([
      'Of 0 past windows, 0 continued (0%), 0 reversed (0%) and 0 went sideways (0%).',
      'Market structure now: range; the matches come from any structure. Position against support/resistance now: Away from S/R.',
      'Market pressure over the window: balanced, fading over the last 5 candles.',
      'Only 0 matches — too few to rely on.',
    ]);
  });

  it('name a pattern seen fewer than five times without its counts', () => {
    const flag: ChartPattern = { ...bullFlag, kind: 'fallingChannel', breakout: null };
    const result = searchResult(twentyFive.slice(0, 3), { chartPattern: { pattern: flag, history: { count: 3, up: 3, down: 0, flat: 0, avgMove: 1, since: START } } });
    expect(patternFacts(factsInput(result))).toContain(
      'Chart pattern in the window: Flag after a rise. It formed only 3 times before in this history — too few to count.',
    );
  });

  it.each([
    [0.44, '+0.4 ATR(14)'],
    [-1.26, '\u22121.3 ATR(14)'],
    [0, '+0.0 ATR(14)'],
  ])('formatAtrMove(%d)', (move, text) => {
    expect(formatAtrMove(move, 14)).toBe(text);
  });
});

describe('prompts', () => {
  it('the analysis prompt carries the evidence only for a cloud model', () => {
    const input = {
      a: upRead,
      symbol: 'EURUSD',
      tf: 'H1',
      facts: ['Fact one', 'Fact two'],
      rows: [{ label: 'Nearest above', value: '—' }],
      patterns: null,
      timestamp: Date.UTC(2026, 0, 1) / 1000,
      lag: 2,
    };
    const local = analysisPrompt({ kind: 'local', model: 'm', baseUrl: '' }, input);
    expect(local).toBe(
      `Instrument: EURUSD (${pairDisplayName('EURUSD')}), timeframe H1, last close 1.09000.\n\n` +
        'Structure on H1: Uptrend.\n\nFacts:\n- Fact one\n- Fact two\n\nLevels to watch:\n- Nearest above: —\n\nWrite the explanation in English.',
    );
    const cloud = analysisPrompt({ kind: 'openai', model: 'm', baseUrl: '' }, input).split('\n\n');
    expect(cloud).toHaveLength(6);
    const [head, json] = cloud[4].split('\n');
    expect(head).toBe('Authoritative evidence (JSON):');
    expect(JSON.parse(json)).toMatchObject({ asOf: '2026-01-01T00:00:00.000Z', price: 1.09, dataLagCandles: 2, patterns: null });
    setCurrentLocale('id');
    expect(analysisPrompt({ kind: 'local', model: 'm', baseUrl: '' }, input)).toMatch(/last close 1,09000\.[\s\S]*\n\nTulis penjelasan dalam Bahasa Indonesia\.$/);
  });

  it('the evidence counts a search only from the same candle', () => {
    const result = searchResult(twentyFive.slice(0, 3));
    const same = analysisEvidence({ ...upRead, anchor: ANCHOR }, result, 0);
    expect(same.patterns).toEqual({
      count: 3,
      counts: { continued: 2, reversed: 1, sideways: 0 },
      direction: 1,
      averageMoveAtr: (1.0 - 0.8 + 0.9) / 3,
      interpretation: expect.stringContaining('similarity is not a probability or a forecast'),
    });
    expect(same.limitations).toHaveLength(4);
    expect(same.dataLagCandles).toBe(0);
    expect(analysisEvidence({ ...upRead, anchor: ANCHOR - 1 }, result, 0).patterns).toBeNull();
  });

  it('the patterns prompt states the search, the matches and the facts', () => {
    const doubleTop: ChartPattern = {
      kind: 'doubleTop', shape: null, pole: null, breakout: null, points: [], level: 1.095, upper: null, lower: null, lines: null, fit: 0.6,
    };
    const result = searchResult(twentyFive.slice(0, 3), {
      hidden: 4,
      zones: [{ low: 1.1, high: 1.102, touches: 1, role: 'resistance', distance: 1.26 }, { low: 0.99, high: 1.01, touches: 2, role: 'inside', distance: 0 }],
      pressure: { side: 'sell', level: 'veryStrong', score: -0.42, change: 'steady', recent: { n: 8, withSide: 5 }, closeAt: 0.312, rejection: 'atResistance' },
      chartPattern: { pattern: doubleTop, history: { count: 6, up: 1, down: 4, flat: 1, avgMove: -0.75, since: START } },
    });
    const input = factsInput(result, { samePosition: true, sameWeekday: true, higher: { timeframe: 'H4', trend: 'down' } });
    const parts = patternsPrompt(input).split('\n\n');
    // The anchor's 12:00 UTC falls in the New York session.
    expect(parts.slice(0, 9)).toEqual([
      `Instrument: EURUSD (${pairDisplayName('EURUSD')}), timeframe H1. History searched: 2025-01-15 to 2026-04-08.`,
      'Current window: last 30 candles, trending up, newYork session. Market structure: up (higher/lower swing highs and lows); position against support/resistance: nearSupport. Market structure on H4 (the timeframe above): down.',
      'Market pressure over the current window (descriptive, past candles only): very strong selling (score -0.4 on -1 to +1), steady over the last 8 candles; 5 of them closed down; average close at 31% of the candle range; long wicks rejecting resistance in the last 5 candles.',
      "Classic chart pattern found in the current window by fixed swing rules: doubleTop (neckline 1.095, not crossed yet). Same pattern (same breakout state) in this pair's history (30-candle windows): 6 times; over the next 12 candles price rose 0.5 ATR(14) or more after 1, fell after 4, moved less after 1, average -0.8 ATR(14). Report these counts as what followed before, not as what will happen.",
      'Support/resistance zones around the window (ATR(14) from the last close):\n- resistance: 1.1–1.102, 1 swing touch, 1.3 ATR away\n- inside: 0.99–1.01, 2 swing touches, price inside',
      'Search: the 3 most similar past windows with the same market structure and the same support/resistance position and the same weekday (Wednesday) (4 closer windows left out by those filters), outcome measured over the next 12 candles; moves are in ATR(14) (Wilder, 14 candles) at each match; a move of 0.5 ATR or more counts as continued or reversed.',
      'Matches: 3. Continued 2 (67%), reversed 1 (33%), sideways 0 (0%).',
      "Move after, in ATR(14) (+ = current trend's direction): average +0.4, median +0.9, range -0.8 to +1.0.",
      // Match ends at candles 40, 50, 60: 36 hours apart from 2025-01-15.
      'Top matches:\n- 88% similar, 2025-03-16, up structure, away: continued +1.0 ATR(14) (best +1.0 after 4 candles, worst -0.2)\n' +
        '- 85% similar, 2025-03-31, up structure, away: reversed -0.8 ATR(14) (best +0.1 after 4 candles, worst -1.2)\n' +
        '- 84% similar, 2025-04-15, up structure, away: continued +0.9 ATR(14) (best +0.9 after 4 candles, worst -0.1)',
    ]);
    expect(parts[9].split('\n')[0]).toBe('Facts (shown to the trader as bullet points under your headline):');
    expect(parts[9].split('\n').slice(1)).toEqual(patternFacts(input).map((f) => `- ${f}`));
    expect(parts.slice(10)).toEqual([
      'Write a neutral headline that sums these facts up without a forecast or a direction, and a short caution. Keep points to one or two extra observations, or none.',
      'Write everything in English.',
    ]);
  });

  it.each([
    [{ level: 1.2, breakout: 'down' as const, shape: null, pole: null }, ' (neckline 1.2, last close beyond it)'],
    [{ level: null, breakout: null, shape: 'fallingChannel' as const, pole: 'up' as const },
      ' (consolidation shape: fallingChannel after a strong rise; upper line 1.25, lower line 1.24; price still between its lines (no breakout yet))'],
    [{ level: null, breakout: 'down' as const, shape: 'range' as const, pole: null },
      ' (consolidation shape: range; upper line 1.25, lower line 1.24; a close beyond its lower line (breakout down))'],
  ])('pattern line %#', (fields, line) => {
    expect(patternLine({ ...bullFlag, ...fields })).toBe(line);
  });

  it.each([
    [
      'image candles, no zones, recent swings against the overall move',
      { last: 2345.5, candles: 80, from: 'image' as const, trend: 'down' as const, overall: { trend: 'up' as const, atrMove: 5.26, candles: 80 }, zones: [] },
      [],
      [],
      [
        'Instrument: XAUUSD (Gold), timeframe H1, last price about 2,345.50.',
        'Read from 80 candles measured on the chart image (prices are approximate).',
        'Recent structure (last two swing highs and lows): downtrend (lower highs and lower lows). Overall over the last 80 candles: uptrend (a rise of 5.3 ATR from the first to the last candle). The recent swings run against the overall uptrend; describe both, never the chart by the recent swings alone.',
        "No zone was touched twice inside this chart's range.",
        'Write the explanation in English.',
      ],
    ],
    [
      'imported candles, zones, lines and readings',
      {
        last: 2345.5, candles: 200, from: 'candles' as const, trend: 'range' as const, overall: { trend: 'range' as const, atrMove: -1.04, candles: 200 },
        zones: [{ tone: 'resistance' as const, low: 2360, high: 2362.25, touches: 3 }, { tone: 'neutral' as const, low: 2344, high: 2346, touches: 2 }],
      },
      ['Rising line from 2,300.00 to 2,340.00'],
      ['RSI 14: 55 (neutral)'],
      [
        'Instrument: XAUUSD (Gold), timeframe H1, last price about 2,345.50.',
        'Read from 200 imported candles.',
        'Recent structure (last two swing highs and lows): no clear trend (highs and lows overlap). Overall over the last 200 candles: sideways (a fall of 1.0 ATR from the first to the last candle).',
        'Zones:\n- Resistance 2,360.00 – 2,362.25, touched 3 times\n- Zone around the current price 2,344.00 – 2,346.00, touched 2 times',
        'Lines drawn on the chart (prices measured on the image, approximate):\n- Rising line from 2,300.00 to 2,340.00',
        'Confluence readings from the imported candles (computed by the app, exact):\n- RSI 14: 55 (neutral)\nSay how many readings agree and which disagree; describe them as they stand now, never as what comes next.',
        'Write the explanation in English.',
      ],
    ],
  ])('the level explanation prompt: %s', (_, summary, lines, readings, parts) => {
    expect(levelsPrompt({ symbol: 'XAUUSD', timeframe: 'H1' }, summary, lines, readings).split('\n\n')).toEqual(parts);
  });
});
