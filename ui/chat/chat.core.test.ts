// The chat's SQL and its data block against the real core and schema, on a
// small fixture journal. Opening times are read in UTC so the session and
// weekday lines are the same on every machine.
process.env.TZ = 'UTC';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { dbTransaction, getDb, setSetting } from '../db';
import { createSetup, createTrade, type TradeDraft } from '../trades/stats';
import { configureBridge } from '../bridge';
import { pairDisplayName } from '../shell/pairs';
import { changeJournalFile, startCore, type Core } from '../test/core';
import {
  addChatMessage,
  conversationTitle,
  deleteConversation,
  listChatMessages,
  listConversations,
  renameConversation,
  startConversation,
  storedChatMessage,
} from './chatData';
import { buildChatContext, chatContextSources, fitToBudget, journalContext, rulesContext } from './context';

let core: Core;
beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(() => core.stop());

const all = new Set(chatContextSources);

describe('conversation titles', () => {
  it.each([
    ['  Why do  I\n lose\tafter a win? ', 'Why do I lose after a win?'],
    ['a'.repeat(60), 'a'.repeat(60)],
    ['a'.repeat(100), `${'a'.repeat(59)}…`],
    [`${'a'.repeat(57)} b${'c'.repeat(40)}`, `${'a'.repeat(57)} b…`],
    [`${'a'.repeat(58)}  ${'c'.repeat(40)}`, `${'a'.repeat(58)}…`],
    // An emoji at the cut stays whole: half of one would not be valid text.
    [`${'a'.repeat(58)}😀😀😀`, `${'a'.repeat(58)}😀…`],
  ])('%j → %j', (typed, title) => {
    expect(conversationTitle(typed)).toBe(title);
  });
});

describe('conversations', () => {
  it('stores a question with its conversation, replies, renames and deletes', async () => {
    const question = `  ${'Why '.repeat(25)} `;
    const id = await startConversation(question);
    const replyId = await addChatMessage(id, 'assistant', 'Because.', { provider: 'local', model: 'qwen3', elapsedMs: 1234, guarded: true });
    // Read back without its text, the stored reply is the one a full reload shows.
    expect(await storedChatMessage(replyId, 'Because.')).toEqual((await listChatMessages(id))[1]);
    expect(await storedChatMessage(replyId + 1000, 'Because.')).toBeNull();
    const other = await startConversation('Second');
    expect((await listConversations()).map((c) => [c.id, c.messages])).toEqual([
      [other, 1],
      [id, 2],
    ]);
    const [conversation] = (await listConversations()).filter((c) => c.id === id);
    expect(conversation.title).toBe(`${'Why '.repeat(15).trimEnd()}…`);
    expect(conversation.updatedAt).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    expect(await listChatMessages(id)).toMatchObject([
      { role: 'user', content: question.trim(), provider: null, model: null, elapsedMs: null, guarded: false },
      { role: 'assistant', content: 'Because.', provider: 'local', model: 'qwen3', elapsedMs: 1234, guarded: true },
    ]);

    await renameConversation(id, '   ');
    await renameConversation(other, ' Gold  review ');
    const titles = Object.fromEntries((await listConversations()).map((c) => [c.id, c.title]));
    expect(titles).toEqual({ [id]: conversation.title, [other]: 'Gold review' });

    await deleteConversation(id);
    expect((await listConversations()).map((c) => c.id)).toEqual([other]);
    expect(await listChatMessages(id)).toEqual([]);
    await deleteConversation(other);
  });
});

const trade = (d: Partial<TradeDraft> & Pick<TradeDraft, 'openedAt' | 'symbol' | 'direction' | 'entry'>): TradeDraft => ({
  stopLoss: null,
  takeProfit: null,
  lot: null,
  outcome: null,
  setupId: null,
  emotion: null,
  followedPlan: true,
  ...d,
});

// A slow wave, so the chart reading finds swings.
async function storeCandles(symbol: string, timeframe: string, n: number): Promise<void> {
  const start = Date.UTC(2025, 0, 1) / 1000;
  const statements = Array.from({ length: n }, (_, i) => {
    const mid = 2350 + 20 * Math.sin(i / 9) + i * 0.05;
    return {
      sql: 'INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ($1, $2, $3, $4, $5, $6, $7)',
      values: [symbol, timeframe, start + i * 3600, mid - 1, mid + 2, mid - 2, mid + 1],
    };
  });
  await dbTransaction(statements);
}

describe('the data block', () => {
  it('says when the journal is empty and still sends the rules', async () => {
    const block = await buildChatContext(new Set(['journal', 'rules']), null, 'cloud');
    expect(block.split('\n\n')[0]).toBe('Journal: no trades logged yet.');
    expect(block).toContain('Checklist rules (the trader ticks these before a trade; * = required):');
  });

  it('tells the journal by pair, setup, session, weekday, emotion, direction, plan and after a loss', async () => {
    const db = await getDb();
    await db.execute('UPDATE rules SET archived = 1');
    const [wait, news] = await dbTransaction([
      { sql: "INSERT INTO rules (text, required, position) VALUES ('Wait for the close', 1, 10)" },
      { sql: "INSERT INTO rules (text, required, position) VALUES ('Check the news', 0, 11)" },
    ]);
    await setSetting('max_trades_per_day', '4');
    await setSetting('min_rr', '1.5');
    const breakout = await createSetup('Breakout');
    await createTrade(
      trade({ openedAt: '2025-03-03T09:30', symbol: 'XAUUSD', direction: 'BUY', entry: 2350, stopLoss: 2340, takeProfit: 2370, lot: 0.5, outcome: 'WIN', setupId: breakout.id, emotion: 'CALM', notes: 'Clean  break\n of range' }),
      { [wait]: true, [news]: true },
      [],
    );
    await createTrade(
      trade({ openedAt: '2025-03-03T14:00', symbol: 'XAUUSD', direction: 'SELL', entry: 2360, outcome: 'LOSS', emotion: 'FOMO', followedPlan: false, overrideReason: 'felt sure' }),
      { [wait]: false, [news]: true },
      [],
    );
    await createTrade(trade({ openedAt: '2025-03-03T16:00', symbol: 'EURUSD', direction: 'BUY', entry: 1.085, stopLoss: 1.08, takeProfit: 1.095, outcome: 'BE' }), {}, []);
    await createTrade(trade({ openedAt: '2025-03-04T10:00', symbol: 'EURUSD', direction: 'SELL', entry: 1.09, stopLoss: 1.095, takeProfit: 1.08, setupId: breakout.id }), {}, []);

    expect(await journalContext('cloud')).toBe(
      [
        'Journal (all pairs, 4 trades from 2025-03-03 to 2025-03-04): 1 wins, 1 losses, win rate 50%; 3 followed the plan, 1 broke it; 1 without a stop loss; average planned reward:risk 2.0.',
        'By pair:\n- XAUUSD: 1W 1L (win rate 50%)\n- EURUSD: 0W 0L 1BE',
        'By setup:\n- Breakout: 1W 0L (win rate 100%)',
        'By session (UTC hours):\n- newYork: 0W 1L 1BE (win rate 0%)\n- london: 1W 0L (win rate 100%)',
        'By weekday:\n- Monday: 1W 1L 1BE (win rate 50%)',
        'By emotion:\n- fomo: 0W 1L (win rate 0%)\n- calm: 1W 0L (win rate 100%)',
        'By direction:\n- BUY: 1W 0L 1BE (win rate 100%)\n- SELL: 0W 1L (win rate 0%)',
        'Plan:\n- followed plan: 1W 0L 1BE (win rate 100%)\n- broke plan: 0W 1L (win rate 0%)',
        'Next trade the same day after a loss:\n- after a loss: 0W 0L 1BE',
        [
          'Most recent trades (newest first, 4 of 4):',
          '- 2025-03-04 10:00 · EURUSD · SELL · entry 1.09 · SL 1.095 · TP 1.08 · open · "Breakout" · followed plan',
          '- 2025-03-03 16:00 · EURUSD · BUY · entry 1.085 · SL 1.08 · TP 1.095 · BE · followed plan',
          '- 2025-03-03 14:00 · XAUUSD · SELL · entry 2360 · no SL · no TP · LOSS · emotion fomo · broke plan (felt sure)',
          '- 2025-03-03 09:30 · XAUUSD · BUY · entry 2350 · SL 2340 · TP 2370 · lot 0.5 · WIN · "Breakout" · emotion calm · followed plan · "Clean break of range"',
        ].join('\n'),
      ].join('\n\n'),
    );
    expect(await rulesContext()).toBe(
      [
        'Checklist rules (the trader ticks these before a trade; * = required):\n- Wait for the close *\n- Check the news',
        'Daily limits: at most 4 trades and 2 losses a day; minimum planned reward:risk 1:1.5.',
        'Rules most often left unchecked on losing trades:\n- Wait for the close (1×)',
      ].join('\n\n'),
    );
  });

  it('lists only the newest 15 trades for a local model', async () => {
    const text = await journalContext('local');
    expect(text).toContain('Most recent trades (newest first, 4 of 4):');
    for (let i = 0; i < 14; i++) {
      await createTrade(trade({ openedAt: `2025-04-${String(i + 1).padStart(2, '0')}T08:00`, symbol: 'GBPUSD', direction: 'BUY', entry: 1.2 }), {}, []);
    }
    expect(await journalContext('local')).toContain('Most recent trades (newest first, 15 of 18):');
    expect((await journalContext('cloud')).match(/\n- \d{4}-\d\d-\d\d \d\d:\d\d · /g)).toHaveLength(18);
  });

  it('reads the chart on H1 with 250 candles, and says the pattern search needs 300', async () => {
    await storeCandles('XAUUSD', 'H1', 250);
    await setSetting('default_timeframe', 'H1');
    const block = await buildChatContext(new Set(['chart', 'patterns']), 'XAUUSD', 'cloud');
    const [chart, patterns] = block.split('\n\n');
    expect(chart).toMatch(
      new RegExp(`^Chart: XAUUSD \\(${pairDisplayName('XAUUSD').replace(/[()/]/g, '\\$&')}\\) H1, latest imported candle 2025-01-11 09:00 UTC, close .+\\. Read as on AI Analysis \\(market structure from swing highs and lows, support/resistance zones from swings in the last 200 candles\\):\\n- `),
    );
    expect(patterns).toBe('Similar Patterns (XAUUSD): fewer than 300 candles imported, no search.');
    expect(await buildChatContext(new Set(['chart']), 'EURUSD', 'cloud')).toBe('Chart (EURUSD): not enough imported candles to read the chart.');
  });

  it('has no chart reading and no pattern search when all pairs are active', async () => {
    const block = await buildChatContext(all, null, 'cloud');
    const parts = block.split('\n\n');
    expect(parts).toContain("Chart: no single pair is active (All pairs), so there's no chart reading.");
    expect(block).not.toContain('Similar Patterns');
  });

  it('cuts a long block to the budget and marks the cut', () => {
    const marker = "\n[… cut to fit the model's context window]";
    expect(fitToBudget('x'.repeat(30000), 'cloud')).toBe(`${'x'.repeat(24000)}${marker}`);
    expect(fitToBudget('x'.repeat(30000), 'local')).toBe(`${'x'.repeat(6000)}${marker}`);
    expect(fitToBudget('x'.repeat(24000), 'cloud')).toBe('x'.repeat(24000));
    expect(fitToBudget(`${'x'.repeat(5999)}😀😀`, 'local')).toBe(`${'x'.repeat(5999)}😀${marker}`);
  });

  it('names a source that cannot be read and sends the others', async () => {
    await changeJournalFile(core, 'DROP TABLE trade_rule_checks');
    const block = await buildChatContext(new Set(['journal', 'rules']), null, 'cloud');
    const parts = block.split('\n\n');
    expect(parts[0]).toMatch(/^Journal \(all pairs, 18 trades/);
    expect(parts[parts.length - 1]).toMatch(/^Rules: couldn't be read \(.*trade_rule_checks.*\)\.$/);
  });
});
