// The data block sent with every question: the trader's own records, read
// fresh each time, in fixed English frames the model can rely on. Each
// source stands alone, so one that fails is named in its place and the
// others still go.
import { getSetting } from '../db';
import { translate } from '../i18n/translate';
import { loadLimits, loadRules, mostMissedRules } from '../trades/rules';
import { listTrades, plannedRR, tradeStats, type Trade } from '../trades/stats';
import { candleCountsByTimeframe, loadCandles } from '../ta/candles';
import { readingSearchSettings } from '../ta/patternSearch';
import { higherTimeframe, readChart } from '../ta/technical';
import { tradingSessionAt } from '../ta/technical';
import type { Timeframe } from '../ta/timeframes';
import { parseLocalIso } from '../shell/localTime';
import { formatPairPrice, pairDisplayName } from '../shell/pairs';
import { errorText } from '../shell/errorText';
import { chartReadingLines, patternReadingFacts } from './readings';

export const chatContextSources = ['journal', 'rules', 'chart', 'patterns'] as const;
export type ChatContextSource = (typeof chatContextSources)[number];
export type ProviderReach = 'cloud' | 'local';

export const chatContextBudget: Record<ProviderReach, number> = { cloud: 24000, local: 6000 };
export const recentTradeCounts: Record<ProviderReach, number> = { cloud: 60, local: 15 };
const CHART_MIN_CANDLES = 60;
const PATTERN_MIN_CANDLES = 300;
const HIGHER_MIN_CANDLES = 30;
// Two windows, their look-ahead and room for the limit before the anchor.
const PATTERN_MIN_INDEX = 2 * 30 + 12 + 20;
const contextTimeframes: readonly Timeframe[] = ['M5', 'M15', 'M30', 'H1', 'H4', 'D1'];
const weekdays = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const CUT_MARKER = '[… cut to fit the model\'s context window]';
const NOTES_LENGTH = 160;

const percent = (part: number, whole: number) => `${Math.round((part / whole) * 100)}%`;
// Cuts by code points: half an emoji would make the text unreadable as JSON.
const clip = (text: string, n: number) => Array.from(text).slice(0, n).join('');

/** One line per key value, most decided trades first; ties keep their first appearance. */
export function outcomeBreakdown(trades: readonly Trade[], key: (t: Trade) => string | null): string[] {
  const tally = new Map<string, { w: number; l: number; be: number }>();
  for (const t of trades) {
    const k = key(t);
    if (k === null || t.outcome === null) continue;
    const row = tally.get(k) ?? { w: 0, l: 0, be: 0 };
    if (t.outcome === 'WIN') row.w += 1;
    else if (t.outcome === 'LOSS') row.l += 1;
    else row.be += 1;
    tally.set(k, row);
  }
  return [...tally.entries()]
    .sort(([, a], [, b]) => b.w + b.l - (a.w + a.l))
    .map(([k, { w, l, be }]) => `${k}: ${w}W ${l}L${be > 0 ? ` ${be}BE` : ''}${w + l > 0 ? ` (win rate ${percent(w, w + l)})` : ''}`);
}

export function tradeContextLine(t: Trade): string {
  const parts = [
    t.openedAt.replace('T', ' '),
    t.symbol,
    t.direction,
    `entry ${t.entry}`,
    t.stopLoss === null ? 'no SL' : `SL ${t.stopLoss}`,
    t.takeProfit === null ? 'no TP' : `TP ${t.takeProfit}`,
  ];
  if (t.lot !== null) parts.push(`lot ${t.lot}`);
  parts.push(t.outcome ?? 'open');
  if (t.setupName !== null) parts.push(`"${t.setupName}"`);
  if (t.emotion !== null) parts.push(`emotion ${t.emotion.toLowerCase()}`);
  parts.push(t.followedPlan ? 'followed plan' : `broke plan${t.overrideReason ? ` (${t.overrideReason})` : ''}`);
  if (t.notes) parts.push(`"${clip(t.notes.replace(/\s+/g, ' '), NOTES_LENGTH)}"`);
  return parts.join(' · ');
}

const plan = (t: Trade) => (t.followedPlan ? 'followed plan' : 'broke plan');

export async function journalContext(reach: ProviderReach): Promise<string> {
  const trades = await listTrades(null, null);
  const n = trades.length;
  if (n === 0) return 'Journal: no trades logged yet.';
  const stats = tradeStats(trades);
  const byTime = [...trades].sort((a, b) => (a.openedAt < b.openedAt ? -1 : a.openedAt > b.openedAt ? 1 : 0));
  const ratios = trades.map(plannedRR).filter((r): r is number => r !== null);
  const followed = trades.filter((t) => t.followedPlan).length;
  let summary =
    `Journal (all pairs, ${n} trades from ${byTime[0].openedAt.slice(0, 10)} to ${byTime[n - 1].openedAt.slice(0, 10)}): ` +
    `${stats.wins} wins, ${stats.losses} losses`;
  if (stats.winRate !== null) summary += `, win rate ${Math.round(stats.winRate * 100)}%`;
  summary += `; ${followed} followed the plan, ${n - followed} broke it; ${trades.filter((t) => t.stopLoss === null).length} without a stop loss`;
  if (ratios.length > 0) summary += `; average planned reward:risk ${(ratios.reduce((a, b) => a + b, 0) / ratios.length).toFixed(1)}`;
  summary += '.';

  const afterLoss = byTime.filter((t, i) => {
    const before = byTime[i - 1];
    return i > 0 && before.outcome === 'LOSS' && before.openedAt.slice(0, 10) === t.openedAt.slice(0, 10);
  });
  const k = Math.min(n, recentTradeCounts[reach]);
  const sections: [string, string[]][] = [
    ['By pair', outcomeBreakdown(trades, (t) => t.symbol)],
    ['By setup', outcomeBreakdown(trades, (t) => t.setupName)],
    ['By session (UTC hours)', outcomeBreakdown(trades, (t) => tradingSessionAt(parseLocalIso(t.openedAt).getTime() / 1000))],
    ['By weekday', outcomeBreakdown(trades, (t) => weekdays[parseLocalIso(t.openedAt).getDay()])],
    ['By emotion', outcomeBreakdown(trades, (t) => t.emotion?.toLowerCase() ?? null)],
    ['By direction', outcomeBreakdown(trades, (t) => t.direction)],
    ['Plan', outcomeBreakdown(trades, plan)],
    ['Next trade the same day after a loss', outcomeBreakdown(afterLoss, () => 'after a loss')],
    [`Most recent trades (newest first, ${k} of ${n})`, trades.slice(0, k).map(tradeContextLine)],
  ];
  return [summary, ...sections.filter(([, lines]) => lines.length > 0).map(([title, lines]) => `${title}:\n${lines.map((l) => `- ${l}`).join('\n')}`)].join('\n\n');
}

export async function rulesContext(): Promise<string> {
  const [rules, limits, missed] = await Promise.all([loadRules(), loadLimits(), mostMissedRules('0000-01-01', 5)]);
  const ruleLines = rules.length === 0 ? ['- none'] : rules.map((r) => `- ${r.text}${r.required ? ' *' : ''}`);
  const parts = [
    `Checklist rules (the trader ticks these before a trade; * = required):\n${ruleLines.join('\n')}`,
    `Daily limits: at most ${limits.maxTradesPerDay} trades and ${limits.maxLossesPerDay} losses a day; minimum planned reward:risk 1:${limits.minRR}.`,
  ];
  if (missed.length > 0) {
    parts.push(`Rules most often left unchecked on losing trades:\n${missed.map((m) => `- ${m.text} (${m.count}×)`).join('\n')}`);
  }
  return parts.join('\n\n');
}

interface ChosenTimeframe {
  timeframe: Timeframe;
  counts: Map<string, number>;
}

/** The default timeframe when it has enough candles, else the one with the most. */
export async function contextTimeframe(symbol: string, minimum: number): Promise<ChosenTimeframe | null> {
  const [rows, preferred] = await Promise.all([candleCountsByTimeframe(symbol), getSetting('default_timeframe')]);
  const counts = new Map(rows.map((r) => [r.timeframe, r.count]));
  const eligible = contextTimeframes.filter((tf) => (counts.get(tf) ?? 0) >= minimum);
  if (eligible.length === 0) return null;
  const chosen = eligible.find((tf) => tf === preferred) ?? eligible.reduce((best, tf) => (counts.get(tf)! > counts.get(best)! ? tf : best));
  return { timeframe: chosen, counts };
}

const utcMinute = (ts: number) => new Date(ts * 1000).toISOString().slice(0, 16).replace('T', ' ');

export async function chartContext(symbol: string): Promise<string> {
  const chosen = await contextTimeframe(symbol, CHART_MIN_CANDLES);
  if (chosen === null) return `Chart (${symbol}): not enough imported candles to read the chart.`;
  const { timeframe, counts } = chosen;
  const higherTf = higherTimeframe[timeframe];
  const useHigher = higherTf !== null && (counts.get(higherTf) ?? 0) >= HIGHER_MIN_CANDLES;
  const [bars, higherBars] = await Promise.all([loadCandles(symbol, timeframe), useHigher ? loadCandles(symbol, higherTf) : null]);
  const anchor = bars.length - 1;
  const last = bars[anchor];
  let higher: { bars: typeof bars; anchor: number } | undefined;
  if (higherBars !== null) {
    let h = higherBars.length - 1;
    while (h >= 0 && higherBars[h].ts > last.ts) h -= 1;
    if (h >= 0) higher = { bars: higherBars, anchor: h };
  }
  const read = readChart(bars, anchor, higher);
  const head =
    `Chart: ${symbol} (${pairDisplayName(symbol)}) ${timeframe}, latest imported candle ${utcMinute(last.ts)} UTC, close ${formatPairPrice(symbol, last.close)}. ` +
    'Read as on AI Analysis (market structure from swing highs and lows, support/resistance zones from swings in the last 200 candles):';
  const lines = chartReadingLines({ read, symbol, timeframe, higherTimeframe: useHigher ? higherTf : null });
  return [head, ...lines].join('\n');
}

export async function patternsContext(symbol: string): Promise<string> {
  const chosen = await contextTimeframe(symbol, PATTERN_MIN_CANDLES);
  if (chosen === null) return `Similar Patterns (${symbol}): fewer than ${PATTERN_MIN_CANDLES} candles imported, no search.`;
  const { timeframe } = chosen;
  const candles = await loadCandles(symbol, timeframe);
  if (candles.length - 1 < PATTERN_MIN_INDEX) return `Similar Patterns (${symbol}): not enough candles to search.`;
  const facts = await patternReadingFacts({ symbol, timeframe, candles });
  const { window, lookAhead } = readingSearchSettings;
  return [
    `Similar Patterns: ${symbol} ${timeframe}, the last ${window} candles compared with past windows of the same shape; outcomes over the next ${lookAhead} candles, in ATR. Statistics of the past, not a forecast:`,
    ...facts.map((f) => `- ${f}`),
  ].join('\n');
}

const NO_PAIR_CHART = "Chart: no single pair is active (All pairs), so there's no chart reading.";

export async function buildChatContext(
  enabled: ReadonlySet<ChatContextSource>,
  symbol: string | null,
  reach: ProviderReach,
): Promise<string> {
  const compute: Record<ChatContextSource, () => Promise<string | null>> = {
    journal: () => journalContext(reach),
    rules: rulesContext,
    chart: () => (symbol === null ? Promise.resolve(NO_PAIR_CHART) : chartContext(symbol)),
    patterns: () => (symbol === null ? Promise.resolve(null) : patternsContext(symbol)),
  };
  const texts = await Promise.all(
    chatContextSources
      .filter((s) => enabled.has(s))
      .map((s) =>
        compute[s]().catch((e: unknown) => `${translate(`chat.source.${s}`)}: couldn't be read (${errorText(e)}).`),
      ),
  );
  return fitToBudget(texts.filter((t): t is string => t !== null && t !== '').join('\n\n'), reach);
}

/** The block cut to what a provider of this reach is sent, marked when cut. */
export function fitToBudget(block: string, reach: ProviderReach): string {
  const budget = chatContextBudget[reach];
  return Array.from(block).length > budget ? `${clip(block, budget)}\n${CUT_MARKER}` : block;
}
