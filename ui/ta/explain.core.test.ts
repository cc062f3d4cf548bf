// The three AI explanations through the real core and its coaching commands,
// against an OpenAI-compatible stand-in on loopback that records what it was
// asked and answers what the test sets.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { AiConfig } from '../shell/ai/config';
import type { ChartRead } from './technical';
import { configureBridge } from '../bridge';
import { startAnsweringProvider, type AnsweringProvider } from '../test/answeringProvider';
import { startCore, type Core } from '../test/core';
import { explainPatterns, patternFacts, type PatternFactsInput } from './explain';
import { explainLevels } from './explainLevels';
import { explainAnalysis } from './facts';
import type { PatternSearchResult } from './patternSearch';

let core: Core;
let provider: AnsweringProvider;
let local: AiConfig;

beforeAll(async () => {
  provider = await startAnsweringProvider();
  local = { kind: 'local', model: 'qwen3', baseUrl: provider.base };
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(async () => {
  await core.stop();
  await provider.close();
});

const read: ChartRead = {
  anchor: 10,
  price: 1.09,
  atr: 0.001,
  main: { trend: 'range', highs: [], lows: [] },
  higher: null,
  support: null,
  resistance: null,
  momentum: 'steady',
  watch: { trend: 'range', low: 1.08, high: 1.1 },
};

const result: PatternSearchResult = {
  anchor: 1,
  atrPeriod: 14,
  direction: 1,
  context: { trend: 'up', support: null, resistance: null, inside: null, position: 'away' },
  zones: [],
  pressure: { side: 'balanced', level: 'balanced', score: 0, change: 'steady', recent: { n: 5, withSide: 2 }, closeAt: 0.5, rejection: null },
  chartPattern: null,
  hidden: 0,
  matches: [],
  counts: { continued: 0, reversed: 0, sideways: 0 },
  avgMove: null,
  windowsSearched: 0,
  ms: 1,
};
const patternInput: PatternFactsInput = {
  symbol: 'EURUSD',
  timeframe: 'H1',
  bars: [0, 1].map((i) => ({ ts: 1_767_225_600 + i * 3600, open: 1, high: 1, low: 1, close: 1 })),
  result,
  window: 30,
  lookAhead: 12,
  sameTrend: false,
  samePosition: false,
  sameWeekday: false,
  higher: null,
};

const analysisInput = { a: read, symbol: 'EURUSD', tf: 'H1', facts: ['A fact'], rows: [], patterns: null, timestamp: 1_767_225_600 };

describe('AI explanations', () => {
  it('explain a chart read; a local model is not sent the evidence', async () => {
    provider.answer = JSON.stringify({ explanation: 'Price is ranging between the two edges.' });
    await expect(explainAnalysis(local, analysisInput)).resolves.toEqual({ explanation: 'Price is ranging between the two edges.' });
    expect(provider.asked.at(-1)?.user).toContain('Facts:\n- A fact');
    expect(provider.asked.at(-1)?.user).not.toContain('Authoritative evidence');
  });

  it("keep the app's own fact bullets in place of the model's points", async () => {
    provider.answer = JSON.stringify({ headline: 'A quiet history', points: ['Price will rise'], caution: 'Few samples.' });
    const summary = await explainPatterns(local, patternInput);
    expect(summary).toEqual({ headline: 'A quiet history', points: patternFacts(patternInput), caution: 'Few samples.' });
    expect(summary.points).not.toContain('Price will rise');
  });

  it('explain a level reading and name the provider', async () => {
    provider.answer = JSON.stringify({ explanation: 'Two zones frame the price.' });
    const summary = { last: 1.09, candles: 60, from: 'candles' as const, trend: 'up' as const, overall: null, zones: [] };
    await expect(explainLevels(local, { symbol: 'EURUSD', timeframe: 'H1' }, summary)).resolves.toEqual({
      text: 'Two zones frame the price.',
      provider: 'Local',
      model: 'qwen3',
    });
    expect(provider.asked.at(-1)?.user).toContain("No zone was touched twice inside this chart's range.");
  });

  it('reject with the error text of the setting or of the command', async () => {
    const none: AiConfig = { kind: 'none', model: '', baseUrl: '' };
    const before = provider.asked.length;
    await expect(explainAnalysis(none, analysisInput)).rejects.toThrow('No AI provider is set up.');
    await expect(explainPatterns(none, patternInput)).rejects.toThrow('No AI provider is set up.');
    await expect(
      explainLevels(none, { symbol: 'EURUSD', timeframe: 'H1' }, { last: 1, candles: 1, from: 'image', trend: 'range', overall: null, zones: [] }),
    ).rejects.toThrow('No AI provider is connected.');
    expect(provider.asked.length).toBe(before);
    provider.answer = JSON.stringify({ explanation: '  ' });
    await expect(explainAnalysis(local, analysisInput)).rejects.toThrow('The model returned an empty explanation. Try again.');
  });
});
