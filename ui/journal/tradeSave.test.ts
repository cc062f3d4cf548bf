// Saving from the trade page against the real core: a save that failed half
// way can be tried again without storing an image or the trade twice.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { getDb } from '../db';
import { configureBridge } from '../bridge';
import { changeJournalFile, startCore, type Core } from '../test/core';
import { newSaveMemo, saveTradeAttempt, type ShotItem } from './tradeSave';
import type { TradeDraft } from '../trades/stats';

let core: Core;

beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(() => core.stop());

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1]);

const draft = (symbol: string): TradeDraft => ({
  openedAt: '2026-03-02T09:30',
  symbol,
  direction: 'BUY',
  entry: 2350,
  stopLoss: 2340,
  takeProfit: 2370,
  lot: null,
  outcome: null,
  setupId: null,
  emotion: null,
  followedPlan: true,
  overrideReason: null,
  notes: '',
});

const pending = (key: string, chartTime: string): ShotItem => ({
  key,
  kind: 'BEFORE',
  pending: { blob: new Blob([PNG], { type: 'image/png' }), url: 'blob:x', chartTime, timeframe: 'H1' },
});

async function rows<T>(sql: string, values: unknown[] = []): Promise<T[]> {
  const db = await getDb();
  return db.select<T[]>(sql, values);
}

async function execute(sql: string): Promise<void> {
  const db = await getDb();
  await db.execute(sql);
}

const faults = {
  // The trade batch itself is refused.
  tradeBatch: {
    create: "CREATE TRIGGER refuse_trade BEFORE INSERT ON trades BEGIN SELECT RAISE(ABORT, 'trade refused'); END",
    drop: 'DROP TRIGGER refuse_trade',
    message: /trade refused/,
  },
  // The trade is stored, then clearing the checklist draft fails.
  afterCommit: {
    create:
      "CREATE TRIGGER refuse_draft BEFORE UPDATE ON settings WHEN NEW.key = 'checklist_draft' BEGIN SELECT RAISE(ABORT, 'draft refused'); END",
    drop: 'DROP TRIGGER refuse_draft',
    message: /draft refused/,
  },
} as const;

describe('retrying a failed trade save', () => {
  it.each([
    ['tradeBatch', 'RETRY1', 0],
    ['afterCommit', 'RETRY2', 1],
  ] as const)('after a %s failure stores each image and the trade once (%s)', async (fault, symbol, tradesAfterFailure) => {
    await execute("INSERT INTO settings (key, value) VALUES ('checklist_draft', 'x') ON CONFLICT (key) DO UPDATE SET value = 'x'");
    const items = [pending('shot-1', '2026-02-27T09:00'), pending('shot-2', '2026-03-02T11:00')];
    const request = { tradeId: null, draft: draft(symbol), checks: { 1: true, 2: false }, items };
    const memo = newSaveMemo();

    await changeJournalFile(core, faults[fault].create);
    await expect(saveTradeAttempt(request, memo)).rejects.toMatch(faults[fault].message);
    await changeJournalFile(core, faults[fault].drop);
    expect(await rows('SELECT id FROM trades WHERE symbol = $1', [symbol])).toHaveLength(tradesAfterFailure);

    const id = await saveTradeAttempt(request, memo);
    const shots = await rows<{ id: number; chart_time: string; file_path: string }>(
      'SELECT id, chart_time, file_path FROM screenshots WHERE symbol = $1 ORDER BY id',
      [symbol],
    );
    // Two images, each stored once, moved onto the trade's day.
    expect(shots.map((s) => s.chart_time)).toEqual(['2026-03-02T09:00', '2026-03-02T11:00']);
    for (const s of shots) expect(existsSync(join(core.dataDir, 'screenshots', ...s.file_path.split('/')))).toBe(true);
    expect(await rows('SELECT id FROM trades WHERE symbol = $1', [symbol])).toEqual([{ id }]);
    expect(await rows('SELECT screenshot_id, kind FROM trade_screenshots WHERE trade_id = $1 ORDER BY screenshot_id', [id])).toEqual(
      shots.map((s) => ({ screenshot_id: s.id, kind: 'BEFORE' })),
    );
    expect(await rows('SELECT rule_id, checked FROM trade_rule_checks WHERE trade_id = $1 ORDER BY rule_id', [id])).toEqual([
      { rule_id: 1, checked: 1 },
      { rule_id: 2, checked: 0 },
    ]);
    expect(await rows("SELECT value FROM settings WHERE key = 'checklist_draft'")).toEqual([{ value: 'null' }]);
  });

  it('stores an image again when it was changed between the attempts', async () => {
    const memo = newSaveMemo();
    const first = [pending('shot-1', '2026-03-02T09:00')];
    await changeJournalFile(core, faults.tradeBatch.create);
    await expect(saveTradeAttempt({ tradeId: null, draft: draft('RETRY3'), checks: {}, items: first }, memo)).rejects.toMatch(/trade refused/);
    await changeJournalFile(core, faults.tradeBatch.drop);
    const changed: ShotItem[] = [{ key: 'shot-1', kind: 'BEFORE', pending: { ...first[0].pending!, timeframe: 'H4' } }];
    const id = await saveTradeAttempt({ tradeId: null, draft: draft('RETRY3'), checks: {}, items: changed }, memo);
    const linked = await rows<{ timeframe: string }>(
      'SELECT s.timeframe FROM trade_screenshots ts JOIN screenshots s ON s.id = ts.screenshot_id WHERE ts.trade_id = $1',
      [id],
    );
    expect(linked).toEqual([{ timeframe: 'H4' }]);
  });
});
