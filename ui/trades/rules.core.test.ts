// Rules, limits and the checklist draft against the real core and schema.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { getDb, setSetting } from '../db';
import { configureBridge } from '../bridge';
import { dayOf, toLocalIso } from '../shell/localTime';
import { startCore, type Core } from '../test/core';
import { createTrade, type TradeDraft } from './stats';
import {
  clearChecklistDraft,
  loadChecklistDraft,
  loadDailyLimits,
  loadLimits,
  loadRules,
  mostMissedRules,
  relocalizeRules,
  saveChecklist,
  saveChecklistDraft,
} from './rules';

let core: Core;
beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(() => core.stop());

const today = dayOf(toLocalIso(new Date()));
const draft = (outcome: TradeDraft['outcome'], openedAt = `${today}T09:00`): TradeDraft => ({
  openedAt,
  symbol: 'XAUUSD',
  direction: 'BUY',
  entry: 1,
  stopLoss: null,
  takeProfit: null,
  lot: null,
  outcome,
  setupId: null,
  emotion: null,
  followedPlan: true,
});

describe('rules and limits', () => {
  it('starts from the seeded rules and limits, and counts only today', async () => {
    expect((await loadRules()).map((r) => r.required)).toEqual([true, true, true, true, true, false]);
    expect(await loadLimits()).toEqual({ maxTradesPerDay: 3, maxLossesPerDay: 2, minRR: 2, lockLogging: true });
    await createTrade(draft('LOSS'), { 1: false, 2: true }, []);
    await createTrade(draft('WIN'), { 1: true }, []);
    await createTrade(draft('LOSS', '2020-01-01T09:00'), { 1: false }, []);
    expect(await loadDailyLimits()).toEqual({ trades: 2, maxTrades: 3, losses: 1, maxLosses: 2, lockLogging: true });
  });

  it('archives removed rules in one batch and keeps counting their misses', async () => {
    const rules = await loadRules();
    await saveChecklist(
      [
        { id: rules[1].id, text: '  Entry at my zone ', required: false },
        { id: null, text: 'Wait for the close', required: true },
        { id: null, text: '   ', required: true },
      ],
      { maxTradesPerDay: 0, maxLossesPerDay: 1, minRR: 2.5, lockLogging: false },
    );
    expect((await loadRules()).map((r) => [r.text, r.required])).toEqual([
      ['Entry at my zone', false],
      ['Wait for the close', true],
    ]);
    expect(await loadLimits()).toEqual({ maxTradesPerDay: 0, maxLossesPerDay: 1, minRR: 2.5, lockLogging: false });
    // Rule 1 is archived now, and still the most missed on losing trades.
    expect(await mostMissedRules('2000-01-01')).toEqual([{ ruleId: rules[0].id, text: rules[0].text, count: 2 }]);
    expect(await mostMissedRules(today)).toEqual([{ ruleId: rules[0].id, text: rules[0].text, count: 1 }]);
  });

  it('rewrites default and catalogue rules into the language and leaves the trader\'s own', async () => {
    const db = await getDb();
    await db.execute("INSERT INTO rules (text, required, position) VALUES ('Trade only during the London or New York session', 1, 9)");
    expect(await relocalizeRules('id')).toBe(6);
    const texts = (await db.select<{ text: string }[]>('SELECT text FROM rules ORDER BY id')).map((r) => r.text);
    expect(texts).toContain('Tren H4 & H1 searah');
    expect(texts).toContain('Trade hanya di sesi London atau New York');
    expect(texts).toContain('Entry at my zone');
    expect(await relocalizeRules('id')).toBe(0);
    expect(await relocalizeRules('en')).toBe(6);
  });

  it.each([
    ['{"day":"%today%","checks":{"4":true,"7":false}}', { 4: true, 7: false }],
    ['{"day":"2020-01-01","checks":{"4":true}}', {}],
    ['not json', {}],
    ['null', {}],
    ['[1]', {}],
  ])('reads the draft %s', async (stored, expected) => {
    await setSetting('checklist_draft', stored.replace('%today%', today));
    expect(await loadChecklistDraft()).toEqual(expected);
  });

  it('keeps a draft for its day and clears it', async () => {
    await saveChecklistDraft({ 3: true });
    expect(await loadChecklistDraft()).toEqual({ 3: true });
    await clearChecklistDraft();
    expect(await loadChecklistDraft()).toEqual({});
  });
});
