// The trades data layer against the real core: batches meet the real schema,
// and the journal pages hear of every write that took effect.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { configureBridge } from '../bridge';
import { getDb, setSetting } from '../db';
import { startCore, type Core } from '../test/core';
import { createScreenshot } from '../screenshots/api';
import { loadActiveSessions } from './sessions';
import {
  createSetup,
  createTrade,
  deleteTrade,
  getTrade,
  listSetups,
  listTrades,
  tradeScreenshots,
  tradesOfDay,
  updateTrade,
  TRADES_CHANGED,
  type TradeDraft,
} from './stats';

let core: Core;
let events = 0;

beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
  // The page's window, as far as these modules use it.
  const target = new EventTarget();
  target.addEventListener(TRADES_CHANGED, () => (events += 1));
  (globalThis as { window?: unknown }).window = target;
});
afterAll(async () => {
  delete (globalThis as { window?: unknown }).window;
  await core.stop();
});
beforeEach(() => {
  events = 0;
});

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 7]);

function draft(fields: Partial<TradeDraft> = {}): TradeDraft {
  return {
    openedAt: '2026-03-02T09:30',
    symbol: 'XAUUSD',
    direction: 'BUY',
    entry: 2350.5,
    stopLoss: 2345.5,
    takeProfit: 2365.5,
    lot: 0.1,
    outcome: 'WIN',
    setupId: 1,
    emotion: 'CALM',
    followedPlan: true,
    overrideReason: '   ',
    notes: '  held the line  ',
    ...fields,
  };
}

async function screenshotOf(symbol: string, chartTime: string, tags: string[] = []): Promise<number> {
  return createScreenshot({
    image: new Blob([PNG], { type: 'image/png' }),
    chartTime,
    timeframe: 'H1',
    symbol,
    source: null,
    note: null,
    tags,
  });
}

async function count(sql: string, values: unknown[]): Promise<number> {
  const db = await getDb();
  const [row] = await db.select<{ n: number }[]>(sql, values);
  return row.n;
}

describe('writing trades', () => {
  it('logs a trade with its rule checks and screenshots in one batch', async () => {
    const later = await screenshotOf('WRITE1', '2026-03-02T10:00', ['Retest']);
    const sooner = await screenshotOf('WRITE1', '2026-03-02T09:00');
    const id = await createTrade(draft({ symbol: 'WRITE1' }), { 3: true, 1: false, 2: true }, [
      { id: later, kind: 'AFTER' },
      { id: sooner, kind: 'BEFORE' },
    ]);
    expect(events).toBe(1);

    expect(await getTrade(id)).toEqual({
      id,
      openedAt: '2026-03-02T09:30',
      symbol: 'WRITE1',
      direction: 'BUY',
      entry: 2350.5,
      stopLoss: 2345.5,
      takeProfit: 2365.5,
      lot: 0.1,
      outcome: 'WIN',
      setupId: 1,
      setupName: 'Breakout Retest',
      emotion: 'CALM',
      followedPlan: true,
      overrideReason: null,
      notes: 'held the line',
      shotCount: 2,
    });
    const db = await getDb();
    expect(
      await db.select('SELECT rule_id, checked FROM trade_rule_checks WHERE trade_id = $1 ORDER BY rule_id', [id]),
    ).toEqual([
      { rule_id: 1, checked: 0 },
      { rule_id: 2, checked: 1 },
      { rule_id: 3, checked: 1 },
    ]);
    const shots = await tradeScreenshots(id);
    expect(shots.map((s) => [s.id, s.kind, s.tags])).toEqual([
      [sooner, 'BEFORE', []],
      [later, 'AFTER', ['Retest']],
    ]);
    expect(shots[0].url).toContain('/asset/');
  });

  it('writes nothing and tells no one when the database refuses the trade', async () => {
    const shotId = await screenshotOf('WRITE2', '2026-03-02T09:00');
    const before = await count('SELECT COUNT(*) AS n FROM trades', []);
    const checksBefore = await count('SELECT COUNT(*) AS n FROM trade_rule_checks', []);
    await expect(
      createTrade(draft({ symbol: 'WRITE2', direction: 'LONG' as 'BUY' }), { 1: true }, [{ id: shotId, kind: 'BEFORE' }]),
    ).rejects.toMatch(/CHECK constraint failed/);
    // A later statement failing takes the earlier ones back too.
    await expect(
      createTrade(draft({ symbol: 'WRITE2' }), { 1: true }, [{ id: shotId, kind: 'DURING' as 'BEFORE' }]),
    ).rejects.toMatch(/CHECK constraint failed/);
    expect(events).toBe(0);
    expect(await count('SELECT COUNT(*) AS n FROM trades', [])).toBe(before);
    expect(await count('SELECT COUNT(*) AS n FROM trade_rule_checks', [])).toBe(checksBefore);
    expect(await count('SELECT COUNT(*) AS n FROM trade_screenshots WHERE screenshot_id = $1', [shotId])).toBe(0);
  });

  it('updates the trade and all its links, and keeps the rule checks as logged', async () => {
    const shotId = await screenshotOf('WRITE3', '2026-03-02T09:00');
    const id = await createTrade(draft({ symbol: 'WRITE3' }), { 1: true, 2: true }, [{ id: shotId, kind: 'BEFORE' }]);
    events = 0;
    await updateTrade(
      id,
      draft({ symbol: 'WRITE3', outcome: null, stopLoss: null, setupId: null, followedPlan: false, notes: '', overrideReason: ' late ' }),
      [],
    );
    expect(events).toBe(1);
    expect(await getTrade(id)).toMatchObject({
      outcome: null,
      stopLoss: null,
      setupId: null,
      setupName: null,
      followedPlan: false,
      notes: null,
      overrideReason: 'late',
      shotCount: 0,
    });
    expect(await count('SELECT COUNT(*) AS n FROM trade_rule_checks WHERE trade_id = $1', [id])).toBe(2);
  });

  it('deletes a trade with its checks and links but keeps its screenshots', async () => {
    const shotId = await screenshotOf('WRITE4', '2026-03-02T09:00');
    const id = await createTrade(draft({ symbol: 'WRITE4' }), { 1: true }, [{ id: shotId, kind: 'AFTER' }]);
    events = 0;
    await deleteTrade(id);
    expect(events).toBe(1);
    expect(await getTrade(id)).toBeNull();
    expect(await count('SELECT COUNT(*) AS n FROM trade_rule_checks WHERE trade_id = $1', [id])).toBe(0);
    expect(await count('SELECT COUNT(*) AS n FROM trade_screenshots WHERE trade_id = $1', [id])).toBe(0);
    expect(await count('SELECT COUNT(*) AS n FROM screenshots WHERE id = $1', [shotId])).toBe(1);
  });
});

describe('reading trades', () => {
  const ids: Record<string, number> = {};

  beforeAll(async () => {
    const rows: [string, Partial<TradeDraft>][] = [
      ['early', { openedAt: '2026-03-01T23:59' }],
      ['midnight', { openedAt: '2026-03-02T00:00' }],
      ['noon', { openedAt: '2026-03-02T12:00', setupId: null }],
      ['noonToo', { openedAt: '2026-03-02T12:00', direction: 'SELL', followedPlan: false }],
      ['next', { openedAt: '2026-03-03T08:00' }],
    ];
    for (const [name, fields] of rows) ids[name] = await createTrade(draft({ symbol: 'READ1', ...fields }), {}, []);
    ids.otherPair = await createTrade(draft({ symbol: 'READ2', openedAt: '2026-03-02T12:00' }), {}, []);
  });

  it('lists newest first from the whole of the since day', async () => {
    expect((await listTrades('READ1', '2026-03-02')).map((t) => t.id)).toEqual([
      ids.next,
      ids.noonToo,
      ids.noon,
      ids.midnight,
    ]);
    expect((await listTrades('READ1', null)).length).toBe(5);
    const all = (await listTrades(null, '2026-03-02')).map((t) => t.id);
    expect(all).toContain(ids.otherPair);
    expect(all).not.toContain(ids.early);
  });

  it('gives only the newest trades when limited, in the same order', async () => {
    expect((await listTrades('READ1', null, 2)).map((t) => t.id)).toEqual([ids.next, ids.noonToo]);
    expect((await listTrades('READ1', '2026-03-02', 10)).length).toBe(4);
  });

  it('gives one day of one symbol, oldest first', async () => {
    const day = await tradesOfDay('READ1', '2026-03-02');
    expect(day.map((t) => t.id)).toEqual([ids.midnight, ids.noon, ids.noonToo]);
    expect(day[2]).toEqual({
      id: ids.noonToo,
      openedAt: '2026-03-02T12:00',
      direction: 'SELL',
      outcome: 'WIN',
      setupName: 'Breakout Retest',
      followedPlan: false,
      notes: 'held the line',
    });
    expect(day[1].setupName).toBeNull();
  });
});

describe('setups and sessions', () => {
  it('reuses and brings back a setup typed in another letter case', async () => {
    const db = await getDb();
    await db.execute("UPDATE setups SET archived = 1 WHERE name = 'S/R Bounce'");
    expect((await listSetups()).map((s) => s.name)).not.toContain('S/R Bounce');

    const again = await createSetup('  s/r bounce ');
    expect(again.name).toBe('S/R Bounce');
    expect((await listSetups()).map((s) => s.id)).toContain(again.id);

    const fresh = await createSetup(' Asia Range ');
    expect(fresh.name).toBe('Asia Range');
    const setups = await listSetups();
    expect(setups[setups.length - 1]).toEqual(fresh);
  });

  it.each([
    ['the seed', null, ['LONDON', 'NEW_YORK']],
    ['unknown codes dropped, stored order kept', '["NEW_YORK","MARS","ASIA"]', ['NEW_YORK', 'ASIA']],
    ['not an array', '{"ASIA":true}', []],
    ['not JSON', 'LONDON', []],
    ['no row', 'DELETE', []],
  ])('reads active sessions: %s', async (_, stored, expected) => {
    if (stored === 'DELETE') await (await getDb()).execute("DELETE FROM settings WHERE key = 'active_sessions'");
    else if (stored !== null) await setSetting('active_sessions', stored);
    expect(await loadActiveSessions()).toEqual(expected);
  });
});
