// The journal review: the app finds what is working and what is costing the
// trader in a list of trades by fixed rules, with the numbers; the model only
// words a headline and three habits from those facts. A review is kept in the
// settings under the scope it was written for (pair and period or day).
import { coachingCall } from '../../ta/facts';
import type { AiConfig } from '../../shell/ai/config';
import { getDb, getSetting, JOURNAL_REVIEW_PREFIX, setSetting } from '../../db';
import { currentLocale, translate } from '../../i18n/translate';
import { formatWeekday } from '../../shell/format';
import { dayOf, parseLocalIso } from '../../shell/localTime';
import { tradingSessionAt } from '../../ta/technical';
import { plannedRR, type Trade } from '../../trades/stats';

/** Fewer closed trades than this behind a fact make it a small sample; the review needs as many. */
export const REVIEW_MIN_CLOSED = 5;
const FACTS_PER_KIND = 4;

export interface ReviewFact {
  kind: 'strength' | 'weakness';
  text: string;
  small: boolean;
  weight: number;
}

export interface ReviewPoint {
  text: string;
  small: boolean;
}

export interface ReviewFacts {
  strengths: ReviewPoint[];
  weaknesses: ReviewPoint[];
}

export interface SavedJournalReview {
  headline: string;
  actions: string[];
  strengths: ReviewPoint[];
  weaknesses: ReviewPoint[];
  trades: number;
  createdAt: string;
  provider: string;
  model: string;
  ms: number;
}

export interface ReviewLimits {
  maxTradesPerDay: number;
  minRR: number;
}

/** The rule most often left unticked on the losing trades, with how often. */
export interface BrokenRule {
  text: string;
  count: number;
}

type ReviewTrade = Pick<Trade, 'id' | 'openedAt' | 'outcome' | 'followedPlan' | 'setupName' | 'emotion' | 'direction' | 'entry' | 'stopLoss' | 'takeProfit'>;

interface Tally {
  wins: number;
  closed: number;
}

function tally(trades: readonly ReviewTrade[]): Tally {
  const wins = trades.filter((t) => t.outcome === 'WIN').length;
  return { wins, closed: wins + trades.filter((t) => t.outcome === 'LOSS').length };
}

const rateOf = (t: Tally): number | null => (t.closed === 0 ? null : t.wins / t.closed);
const percent = (rate: number): string => `${Math.round(rate * 100)}%`;

/** The strengths and weaknesses of these trades, each list best first and at most four long. */
export function reviewFacts(trades: readonly ReviewTrade[], limits: ReviewLimits, brokenRule: BrokenRule | null = null): ReviewFacts {
  const facts: ReviewFact[] = [];
  const add = (kind: ReviewFact['kind'], text: string, small: boolean, weight: number) => facts.push({ kind, text, small, weight });

  const all = tally(trades);
  const overall = rateOf(all);
  if (overall !== null && all.closed >= REVIEW_MIN_CLOSED && (overall >= 0.55 || overall <= 0.4)) {
    add(overall >= 0.55 ? 'strength' : 'weakness', translate('review.fact.overall', { wins: all.wins, closed: all.closed, rate: percent(overall) }), false,
      Math.abs(overall - 0.5) * Math.sqrt(all.closed));
  }
  const baseline = overall ?? 0;

  const kept = tally(trades.filter((t) => t.followedPlan));
  const broke = tally(trades.filter((t) => !t.followedPlan));
  const keptRate = rateOf(kept);
  const brokeRate = rateOf(broke);
  if (keptRate !== null && brokeRate !== null) {
    const vars = { kept: percent(keptRate), keptN: kept.closed, broke: percent(brokeRate), brokeN: broke.closed };
    const both = Math.sqrt(kept.closed + broke.closed);
    if (kept.closed >= 3 && broke.closed >= 2 && keptRate - brokeRate >= 0.15) {
      add('strength', translate('review.fact.planKept', vars), kept.closed < REVIEW_MIN_CLOSED, (keptRate - brokeRate) * both);
      add('weakness', translate('review.fact.planBroken', vars), broke.closed < REVIEW_MIN_CLOSED, (keptRate - brokeRate) * both);
    } else if (kept.closed >= 2 && broke.closed >= 3 && brokeRate - keptRate >= 0.15) {
      add('weakness', translate('review.fact.planReview', vars), kept.closed < REVIEW_MIN_CLOSED, (brokeRate - keptRate) * both);
    }
  }

  const groupings: ((t: ReviewTrade) => string | null)[] = [
    (t) => t.setupName,
    (t) => (t.emotion === null ? null : translate(`emotion.${t.emotion}`)),
    (t) => translate('review.session', { name: translate(`patterns.session.${tradingSessionAt(parseLocalIso(t.openedAt).getTime() / 1000)}`) }),
    (t) => t.direction,
    (t) => formatWeekday(parseLocalIso(t.openedAt)),
  ];
  for (const nameOf of groupings) {
    const groups = new Map<string, ReviewTrade[]>();
    for (const t of trades) {
      const name = nameOf(t);
      if (name === null || name === '') continue;
      groups.set(name, [...(groups.get(name) ?? []), t]);
    }
    for (const [name, members] of groups) {
      // A group stands out when its win rate is 15 points or more off the overall one.
      const g = tally(members);
      const rate = rateOf(g);
      if (rate === null || g.closed < 3 || Math.abs(rate - baseline) < 0.15) continue;
      add(rate > baseline ? 'strength' : 'weakness', translate('review.fact.group', { name, wins: g.wins, closed: g.closed, rate: percent(rate) }),
        g.closed < REVIEW_MIN_CLOSED, Math.abs(rate - baseline) * Math.sqrt(g.closed));
    }
  }

  const byTime = [...trades].sort((a, b) => (a.openedAt < b.openedAt ? -1 : a.openedAt > b.openedAt ? 1 : a.id - b.id));
  const afterLoss = tally(byTime.filter((t, i) => i > 0 && byTime[i - 1].outcome === 'LOSS' && dayOf(byTime[i - 1].openedAt) === dayOf(t.openedAt)));
  const afterRate = rateOf(afterLoss);
  if (afterRate !== null && afterLoss.closed >= 3 && Math.abs(afterRate - baseline) >= 0.15) {
    add(afterRate < baseline ? 'weakness' : 'strength', translate('review.fact.afterLoss', { rate: percent(afterRate), closed: afterLoss.closed }),
      afterLoss.closed < REVIEW_MIN_CLOSED, Math.abs(afterRate - baseline) * Math.sqrt(afterLoss.closed));
  }

  const perDay = new Map<string, number>();
  for (const t of trades) perDay.set(dayOf(t.openedAt), (perDay.get(dayOf(t.openedAt)) ?? 0) + 1);
  const daysOver = [...perDay.values()].filter((n) => n > limits.maxTradesPerDay).length;
  if (daysOver > 0) add('weakness', translate('review.fact.overLimit', { days: daysOver, max: limits.maxTradesPerDay }), false, daysOver);

  const noStop = trades.filter((t) => t.stopLoss === null).length;
  if (noStop > 0) add('weakness', translate('review.fact.noStop', { n: noStop }), false, noStop * 0.8);

  const ratios = trades.map(plannedRR).filter((r): r is number => r !== null);
  if (ratios.length >= 3) {
    const below = ratios.filter((r) => Math.round(r * 10) / 10 < limits.minRR).length;
    const min = String(limits.minRR);
    if (below > 0 && below >= ratios.length / 4) {
      add('weakness', translate('review.fact.rrBelow', { n: below, total: ratios.length, min }), false, below * 0.6);
    } else if (below === 0) {
      add('strength', translate('review.fact.rrKept', { total: ratios.length, min }), false, Math.sqrt(ratios.length) * 0.4);
    }
  }

  if (brokenRule !== null && brokenRule.count >= 2) {
    add('weakness', translate('review.fact.brokenRule', { rule: brokenRule.text, n: brokenRule.count }), false, brokenRule.count * 0.7);
  }

  const best = (kind: ReviewFact['kind']): ReviewPoint[] =>
    facts
      .filter((f) => f.kind === kind)
      .sort((a, b) => Number(a.small) - Number(b.small) || b.weight - a.weight)
      .slice(0, FACTS_PER_KIND)
      .map(({ text, small }) => ({ text, small }));
  return { strengths: best('strength'), weaknesses: best('weakness') };
}

/** The rule left unticked most often on these losing trades (then the earlier rule), or null. */
export async function mostBrokenRuleOnLosses(lossIds: readonly number[]): Promise<BrokenRule | null> {
  if (lossIds.length === 0) return null;
  const db = await getDb();
  // The ids travel as one JSON parameter, so the statement stays the same whatever their number.
  const rows = await db.select<{ text: string; count: number }[]>(
    'SELECT r.text AS text, COUNT(*) AS count FROM trade_rule_checks c JOIN rules r ON r.id = c.rule_id ' +
      'WHERE c.checked = 0 AND c.trade_id IN (SELECT value FROM json_each($1)) GROUP BY r.id ORDER BY count DESC, r.position LIMIT 1',
    [JSON.stringify(lossIds)],
  );
  return rows[0] ?? null;
}

const factLine = (p: ReviewPoint) => `- ${p.text}${p.small ? ' (small sample)' : ''}`;

/** What the model is told: the facts only, with the language of the answer. */
export function journalReviewPrompt(scopeLabel: string, trades: readonly ReviewTrade[], facts: ReviewFacts): string {
  const { wins, closed } = tally(trades);
  const strongest = facts.strengths[0];
  const leak = facts.weaknesses[0];
  const parts = [
    `Journal: ${scopeLabel}, ${trades.length} trades (${wins} wins, ${closed - wins} losses, ${trades.length - closed} break-even or open).`,
    [strongest && `Biggest strength: ${strongest.text}`, leak && `Biggest leak: ${leak.text}`].filter(Boolean).join('\n'),
    facts.strengths.length > 0
      ? ['What is working (good):', ...facts.strengths.map(factLine)].join('\n')
      : 'Nothing stands out as clearly working yet.',
    facts.weaknesses.length > 0
      ? ['What is costing the trader (bad):', ...facts.weaknesses.map(factLine)].join('\n')
      : 'Nothing stands out as clearly costing the trader yet.',
    currentLocale() === 'id' ? 'Tulis headline dan actions dalam Bahasa Indonesia.' : 'Write the headline and actions in English.',
  ];
  return parts.filter((p) => p !== '').join('\n\n');
}

export async function writeJournalReview(
  config: AiConfig,
  scopeLabel: string,
  trades: readonly ReviewTrade[],
  limits: ReviewLimits,
): Promise<SavedJournalReview> {
  if (config.kind === 'none') throw new Error('No AI provider is connected.');
  const start = Date.now();
  const broken = await mostBrokenRuleOnLosses(trades.filter((t) => t.outcome === 'LOSS').map((t) => t.id));
  const facts = reviewFacts(trades, limits, broken);
  const reply = await coachingCall<{ headline: string; actions: string[] }>('review_journal', config, journalReviewPrompt(scopeLabel, trades, facts));
  return {
    headline: reply.headline,
    actions: reply.actions,
    strengths: facts.strengths,
    weaknesses: facts.weaknesses,
    trades: trades.length,
    createdAt: new Date().toISOString(),
    provider: config.kind,
    model: config.model,
    ms: Date.now() - start,
  };
}

export const journalReviewKey = (scope: string): string => `${JOURNAL_REVIEW_PREFIX}${scope}`;

const isPoints = (v: unknown): v is ReviewPoint[] =>
  Array.isArray(v) && v.every((p) => typeof p === 'object' && p !== null && typeof p.text === 'string' && typeof p.small === 'boolean');

/** The stored review of a scope; one that cannot be read as a review counts as none. */
export async function loadJournalReview(scope: string): Promise<SavedJournalReview | null> {
  const text = await getSetting(journalReviewKey(scope));
  if (text === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof v !== 'object' || v === null) return null;
  const r = v as Partial<SavedJournalReview>;
  const ok =
    typeof r.headline === 'string' &&
    Array.isArray(r.actions) &&
    r.actions.every((a) => typeof a === 'string') &&
    isPoints(r.strengths) &&
    isPoints(r.weaknesses) &&
    typeof r.trades === 'number' &&
    typeof r.createdAt === 'string' &&
    typeof r.provider === 'string' &&
    typeof r.model === 'string' &&
    typeof r.ms === 'number';
  return ok ? (r as SavedJournalReview) : null;
}

export function saveJournalReview(scope: string, review: SavedJournalReview): Promise<void> {
  return setSetting(journalReviewKey(scope), JSON.stringify(review));
}
