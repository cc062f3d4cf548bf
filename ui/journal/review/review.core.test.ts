// The journal review and the rule generator through the real core: the SQL
// over the real schema, the coaching commands over HTTP, and an
// OpenAI-compatible stand-in on loopback that records what it was asked and
// answers what the test sets.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { AiConfig } from '../../shell/ai/config';
import { getSetting, setSetting } from '../../db';
import { configureBridge, invoke } from '../../bridge';
import { dayOf, toLocalIso } from '../../shell/localTime';
import { startAnsweringProvider, type AnsweringProvider } from '../../test/answeringProvider';
import { startCore, type Core } from '../../test/core';
import { generateRules, journalFacts30Days, type GeneratorInput } from '../rules/ruleGenerator';
import { loadRules } from '../../trades/rules';
import { createTrade, listTrades, type TradeDraft } from '../../trades/stats';
import { journalReviewKey, loadJournalReview, mostBrokenRuleOnLosses, saveJournalReview, writeJournalReview } from './journalReview';

let core: Core;
let provider: AnsweringProvider;

beforeAll(async () => {
  provider = await startAnsweringProvider();
  core = await startCore({ env: { VANTORELL_SECRET_STORE: 'memory' } });
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
  await invoke('set_api_key', { provider: 'openai', key: 'sk-test-review-1' });
});
afterAll(async () => {
  await core.stop();
  await provider.close();
});
beforeEach(() => {
  provider.asked.length = 0;
});

const local: () => AiConfig = () => ({ kind: 'local', model: 'qwen3', baseUrl: provider.base });
const cloud: () => AiConfig = () => ({ kind: 'openai', model: 'gpt-test', baseUrl: provider.base });

const daysAgo = (n: number, time = '10:00') => {
  const now = new Date();
  return `${dayOf(toLocalIso(new Date(now.getFullYear(), now.getMonth(), now.getDate() - n)))}T${time}`;
};
const draft = (openedAt: string, outcome: TradeDraft['outcome'], fields: Partial<TradeDraft> = {}): TradeDraft => ({
  openedAt,
  symbol: 'XAUUSD',
  direction: 'BUY',
  entry: 100,
  stopLoss: 99,
  takeProfit: 102,
  lot: null,
  outcome,
  setupId: null,
  emotion: null,
  followedPlan: true,
  ...fields,
});

describe('journal data of the last 30 days', () => {
  it('has none without a trade, then counts, missed rules and losing emotions', async () => {
    expect(await journalFacts30Days()).toBeNull();
    const [first, second] = await loadRules();
    await createTrade(draft(daysAgo(1), 'LOSS', { emotion: 'FOMO', followedPlan: false }), { [first.id]: false, [second.id]: false }, []);
    await createTrade(draft(daysAgo(2), 'LOSS', { emotion: 'FOMO' }), { [first.id]: false, [second.id]: true }, []);
    await createTrade(draft(daysAgo(3), 'LOSS', { emotion: 'REVENGE' }), { [first.id]: true, [second.id]: false }, []);
    await createTrade(draft(daysAgo(4), 'LOSS'), { [first.id]: false }, []);
    await createTrade(draft(daysAgo(5), 'WIN', { emotion: 'CALM' }), { [first.id]: false }, []);
    await createTrade(draft(daysAgo(6), null), {}, []);
    // Older than 30 days: left out.
    await createTrade(draft(daysAgo(31), 'WIN', { followedPlan: false }), {}, []);

    const facts = await journalFacts30Days();
    expect(facts).toEqual({
      text: [
        'Last 30 days: 6 trades, 1 wins, 4 losses (win rate 20%), 1 logged against the plan.',
        `Rules left unchecked on losing trades: "${first.text}" ×3; "${second.text}" ×2.`,
        'Emotion at entry on losing trades: fomo ×2, revenge ×1.',
      ].join('\n'),
      lossEmotions: ['FOMO', 'REVENGE'],
    });
    const losses = (await listTrades(null, null)).filter((t) => t.outcome === 'LOSS').map((t) => t.id);
    expect(await mostBrokenRuleOnLosses(losses)).toEqual({ text: first.text, count: 3 });
    // Equal counts go to the rule placed first.
    expect(await mostBrokenRuleOnLosses([losses[0]])).toEqual({ text: first.text, count: 1 });
    expect(await mostBrokenRuleOnLosses([])).toBeNull();
  });
});

describe('writeJournalReview', () => {
  it('sends the facts with the rule broken most on losses and answers the trimmed review', async () => {
    provider.answer = '```json\n{"headline": "  Good entries; stops missing. ", "actions": ["Set a stop.", "", "Set a stop.", "Stop at 3 trades."]}\n```';
    const trades = await listTrades(null, null);
    const review = await writeJournalReview(local(), 'All time', trades, { maxTradesPerDay: 3, minRR: 2 });
    expect(review).toMatchObject({ headline: 'Good entries; stops missing.', actions: ['Set a stop.', 'Stop at 3 trades.'], trades: 7, provider: 'local', model: 'qwen3' });
    expect(provider.asked).toHaveLength(1);
    expect(provider.asked[0].system.startsWith('You coach a forex, metals, index and stock trader')).toBe(true);
    expect(provider.asked[0].user.startsWith('Journal: All time, 7 trades (2 wins, 4 losses, 1 break-even or open).')).toBe(true);
    const [rule] = await loadRules();
    expect(review.weaknesses).toContainEqual({ text: `Most broken rule on losing trades: "${rule.text}" (3 times)`, small: false });
    expect(provider.asked[0].user).toContain(`- Most broken rule on losing trades: "${rule.text}" (3 times)`);
  });

  it('fails without a provider before asking anything', async () => {
    await expect(writeJournalReview({ kind: 'none', model: '', baseUrl: '' }, 'All time', [], { maxTradesPerDay: 3, minRR: 2 })).rejects.toThrow(
      'No AI provider is connected.',
    );
    expect(provider.asked).toHaveLength(0);
  });

  it('is stored under its scope, and a stored value that is not a review reads as none', async () => {
    const review = { headline: 'h', actions: ['a'], strengths: [{ text: 's', small: true }], weaknesses: [], trades: 3, createdAt: '2026-01-05T10:00:00.000Z', provider: 'openai', model: 'm', ms: 1200 };
    await saveJournalReview('XAUUSD:thisMonth', review);
    expect(await getSetting(journalReviewKey('XAUUSD:thisMonth'))).toBe(JSON.stringify(review));
    expect(await loadJournalReview('XAUUSD:thisMonth')).toEqual(review);
    expect(await loadJournalReview('XAUUSD:thisWeek')).toBeNull();
    for (const broken of ['{not json', 'null', '[]', JSON.stringify({ ...review, strengths: 'x' })]) {
      await setSetting(journalReviewKey('all:allTime'), broken);
      expect(await loadJournalReview('all:allTime'), broken).toBeNull();
    }
  });
});

const input = (fields: Partial<GeneratorInput> = {}): GeneratorInput => ({
  style: 'Intraday',
  timeframe: 'H1',
  sessions: ['London'],
  notes: '',
  useJournal: true,
  existing: ['Stop loss and take profit are set before entering', 'No high-impact news in the next 30 minutes'],
  minRR: 2,
  ...fields,
});

describe('generateRules', () => {
  it('cloud: flags rules in another language and drops echoes of existing ones', async () => {
    provider.answer = JSON.stringify({
      rules: [
        { text: 'The H1 candle closed beyond the level', reason: 'Avoids a wick that reverses.', required: true },
        { text: 'Stop Loss and take-profit are set before entering!', reason: 'Repeats a rule.', required: true },
        { text: 'Entry di level yang ditandai', reason: 'Level yang sudah ditandai.', required: false },
        { text: 'Wait for the retest', reason: 'Harga sudah retest di level yang ditembus.', required: false },
      ],
    });
    const rules = await generateRules(cloud(), input());
    expect(rules).toEqual([
      { text: 'The H1 candle closed beyond the level', reason: 'Avoids a wick that reverses.', required: true, offLanguage: false },
      { text: 'Entry di level yang ditandai', reason: 'Level yang sudah ditandai.', required: false, offLanguage: true },
      { text: 'Wait for the retest', reason: 'Harga sudah retest di level yang ditembus.', required: false, offLanguage: true },
    ]);
    expect(provider.asked[0].system).toContain('Example of a good rule: {"text": "H1 candle has closed beyond the level"');
    expect(provider.asked[0].user).toContain('Journal facts:\nLast 30 days: 6 trades');
  });

  it('cloud: a reply that only repeats the checklist fails with the echo text', async () => {
    provider.answer = JSON.stringify({ rules: [{ text: 'no HIGH-impact news in the next 30 minutes.', reason: 'r', required: true }] });
    await expect(generateRules(cloud(), input())).rejects.toThrow('The model only repeated rules you already have.');
  });

  it('local: offers the unused catalogue ids best first and keeps only offered picks', async () => {
    provider.answer = JSON.stringify({ picks: ['made-up', 'level-htf', 'stop-set', 'level-htf'] });
    const rules = await generateRules(local(), input());
    const offered = (provider.asked[0].schema as { properties: { picks: { items: { enum: string[] } } } }).properties.picks.items.enum;
    // The existing rules hide their catalogue items; the losing trades' FOMO lifts the rules for it.
    expect(offered).not.toContain('stop-set');
    expect(offered).not.toContain('news-clear');
    expect(offered.slice(0, 3)).toEqual(['no-chase', 'calm', 'trend-aligned']);
    expect(provider.asked[0].user).toContain('level-htf — the level also shows on the higher timeframe [level]');
    expect(rules[0]).toEqual({ text: 'The level also shows on H4', reason: 'Levels seen on a bigger timeframe hold better.', required: false });
    expect(rules.map((r) => r.text)).not.toContain('Stop loss and take profit are set before entering');
    expect(rules).toHaveLength(5);
  });

  it('local: with every catalogue rule in the checklist nothing is asked', async () => {
    const { checklistCatalogue, renderCatalogueText } = await import('../../trades/catalogue');
    const existing = checklistCatalogue.map((item) => renderCatalogueText(item, 'en', { timeframe: 'H1', sessions: ['London'], minRR: 2 }));
    await expect(generateRules(local(), input({ existing }))).rejects.toThrow('You already have every rule in the catalog.');
    expect(provider.asked).toHaveLength(0);
  });
});
