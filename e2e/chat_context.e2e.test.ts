// The chart reading and the similar-pattern facts of the chat's data block,
// built by the page in Chromium (the search in its worker) from candles in
// the real journal, compared with the same builders run here on the same
// candles.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { patternFacts } from '../ui/ta/explain';
import { analysisFacts, levelsToWatchRows } from '../ui/ta/facts';
import { searchSimilarPatterns } from '../ui/ta/patternSearch';
import { readChart, type Bar } from '../ui/ta/technical';
import { answerSessionAsSignedIn, openSession, sql, storeSetting, type Session } from './harness';
import { startHeldProvider, type HeldProvider } from './held_provider';

let s: Session;
let provider: HeldProvider;

const HOUR = 3600;
const START = Date.UTC(2026, 0, 5) / 1000;
// A rising wave with swings of a few dozen dollars: enough structure for
// zones, swings and similar windows.
const bars: Bar[] = [];
for (let i = 0, prev = 2300; i < 400; i++) {
  const close = Math.round((2300 + 20 * Math.sin(i / 6) + 8 * Math.sin(i / 2.3) + i * 0.15) * 100) / 100;
  const open = prev;
  bars.push({ ts: START + i * HOUR, open, high: Math.max(open, close) + 1.5, low: Math.min(open, close) - 1.25, close });
  prev = close;
}

beforeAll(async () => {
  provider = await startHeldProvider('/v1/chat/completions');
  s = await openSession({ context: { timezoneId: 'UTC' } });
  await answerSessionAsSignedIn(s.page);
  await sql(
    s.core,
    `INSERT INTO candles (symbol, timeframe, ts, open, high, low, close) VALUES ${bars
      .map((_, i) => `('XAUUSD', 'H1', $${i * 5 + 1}, $${i * 5 + 2}, $${i * 5 + 3}, $${i * 5 + 4}, $${i * 5 + 5})`)
      .join(', ')}`,
    bars.flatMap((b) => [b.ts, b.open, b.high, b.low, b.close]),
  );
  for (const [key, value] of [
    ['active_pair', 'XAUUSD'],
    ['default_timeframe', 'H1'],
    ['ai_provider', 'local'],
    ['ai_model', 'qwen3'],
    ['ai_base_url', `${provider.root}/v1`],
  ]) {
    await storeSetting(s.core, key, value);
  }
  await s.page.goto(`${s.core.url}#/chat`);
});
afterAll(async () => {
  await s.close();
  await provider.close();
});

describe("chat data block for the active pair", () => {
  it('carries the chart facts, the levels to watch and the similar-pattern facts', async () => {
    const input = s.page.getByRole('textbox', { name: 'Ask about your journal, rules or chart…' });
    await input.fill('Describe the chart');
    await input.press('Enter');
    const call = await provider.next();
    call.answer(200, 'Read.');
    await s.page.locator('[data-role="assistant"]').first().waitFor();
    expect(provider.calls).toHaveLength(1);
    const block = call.system;

    const anchor = bars.length - 1;
    const read = readChart(bars, anchor);
    const chart = [
      // 2026-01-05 00:00 UTC + 399 hours.
      `Chart: XAUUSD (Gold) H1, latest imported candle 2026-01-21 15:00 UTC, close ${bars[anchor].close.toLocaleString('en-US', { minimumFractionDigits: 2 })}. ` +
        'Read as on AI Analysis (market structure from swing highs and lows, support/resistance zones from swings in the last 200 candles):',
      ...analysisFacts(read, 'XAUUSD', 'H1', null).map((f) => `- ${f}`),
      ...levelsToWatchRows(read, 'XAUUSD').map((r) => `- ${r.label}: ${r.value}`),
    ].join('\n');
    expect(block).toContain(chart);
    expect(chart).toMatch(/\n- Momentum is (slowing|rising|steady)/);

    const options = { window: 30, lookAhead: 12, limit: 20, sameTrend: true, samePosition: false, sameWeekday: false, since: null };
    const result = searchSimilarPatterns(bars, anchor, options);
    const facts = patternFacts({ symbol: 'XAUUSD', timeframe: 'H1', bars, result, window: 30, lookAhead: 12, sameTrend: true, samePosition: false, sameWeekday: false, higher: null });
    expect(facts[0]).toMatch(/^Of \d+ past windows, /);
    expect(block).toContain(
      [
        'Similar Patterns: XAUUSD H1, the last 30 candles compared with past windows of the same shape; outcomes over the next 12 candles, in ATR. Statistics of the past, not a forecast:',
        ...facts.map((f) => `- ${f}`),
      ].join('\n'),
    );
    // Failed requests are logged by the browser for calls the page expects to fail (the session read before sign-in).
    expect(s.consoleErrors.filter((e) => !e.startsWith('Failed to load resource'))).toEqual([]);
  });
});
