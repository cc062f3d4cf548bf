// A similar-pattern result in words: the fact bullets the trader sees, and
// the prompt that asks the AI for a neutral headline and a caution over them.
// The bullets stay the app's own; the model's points are never shown.
import type { AiConfig } from '../shell/ai/config';
import { intlLocales } from '../i18n/languages';
import { currentLocale, translate } from '../i18n/translate';
import { tradingSessionAt, type Bar, type ChartPattern, type Trend } from './technical';
import { pairDisplayName } from '../shell/pairs';
import { answerLanguageLine, coachingCall, trendTextKeys } from './facts';
import { patternName } from './patternCopy';
import { weekdayOf, type Outcome, type PatternSearchResult } from './patternSearch';

export interface PatternFactsInput {
  symbol: string;
  timeframe: string;
  bars: readonly Bar[];
  result: PatternSearchResult;
  window: number;
  lookAhead: number;
  sameTrend: boolean;
  samePosition: boolean;
  sameWeekday: boolean;
  higher: { timeframe: string; trend: Trend } | null;
}

export interface PatternsSummary {
  headline: string;
  points: string[];
  caution: string;
}

/** "+0.4 ATR(14)", with a true minus sign for a fall. */
export function formatAtrMove(move: number, period: number): string {
  return `${move >= 0 ? '+' : '\u2212'}${Math.abs(move).toFixed(1)} ATR(${period})`;
}

const outcomes: readonly Outcome[] = ['continued', 'reversed', 'sideways'];
const share = (part: number, whole: number) => (whole === 0 ? 0 : Math.round((part / whole) * 100));
const trendWord = (trend: Trend) => translate(trendTextKeys[trend]).toLowerCase();
/** The middle of the sorted moves (the upper one of an even count). */
const medianMove = (moves: readonly number[]) => [...moves].sort((x, y) => x - y)[Math.floor(moves.length / 2)];

function monthYear(ts: number): string {
  return new Intl.DateTimeFormat(intlLocales[currentLocale()], { month: 'short', year: 'numeric' }).format(ts * 1000);
}

export function patternFacts(input: PatternFactsInput): string[] {
  const { result: r, lookAhead: k } = input;
  const matches = r.matches;
  const n = matches.length;
  const move = (m: number) => formatAtrMove(m, r.atrPeriod);
  const facts: string[] = [];

  const [c, v, s] = outcomes.map((o) => r.counts[o]);
  facts.push(translate('patterns.fact.split', { n, c, cp: share(c, n), v, vp: share(v, n), s, sp: share(s, n) }));

  facts.push(
    translate(input.sameTrend ? 'patterns.fact.contextSame' : 'patterns.fact.context', {
      trend: trendWord(r.context.trend),
      position: translate(`patterns.pos.${r.context.position}`),
    }),
  );

  const p = r.pressure;
  const change = translate(`patterns.pressure.change.${p.change}`).toLowerCase();
  if (p.side === 'balanced') {
    facts.push(translate('patterns.fact.pressureBalanced', { change, k: p.recent.n }));
  } else {
    facts.push(
      translate('patterns.fact.pressure', {
        level: translate(`patterns.pressure.level.${p.level}`).toLowerCase(),
        side: translate(p.side === 'buy' ? 'patterns.pressure.bullish' : 'patterns.pressure.bearish'),
        change,
        k: p.recent.n,
      }),
    );
  }

  if (r.chartPattern !== null) {
    const { pattern, history } = r.chartPattern;
    const name = patternName(pattern, translate);
    facts.push(
      history.count < 5
        ? translate('patterns.fact.chartPatternFew', { name, n: history.count })
        : translate('patterns.fact.chartPattern', { name, n: history.count, k, up: history.up, down: history.down, flat: history.flat }),
    );
  }

  if (input.higher !== null) facts.push(translate('patterns.fact.higher', { tf: input.higher.timeframe, trend: trendWord(input.higher.trend) }));

  if (r.avgMove !== null && n > 0) {
    const median = medianMove(matches.map((m) => m.move));
    const vars = { median: move(median), avg: move(r.avgMove), n: k };
    const skewed = Math.sign(r.avgMove) !== Math.sign(median) && Math.abs(median) >= 0.2;
    facts.push(translate(skewed ? 'patterns.fact.skew' : 'patterns.fact.avg', vars));
  }

  if (n < 10) facts.push(translate('patterns.fact.sampleFew', { n }));
  else if (n < 20) facts.push(translate('patterns.fact.sampleModest', { n }));
  else {
    const first = input.bars[0];
    const anchor = input.bars[r.anchor];
    facts.push(translate('patterns.fact.sampleOk', { n, from: monthYear(first.ts), to: monthYear(anchor.ts) }));
  }

  const top = matches.slice(0, 5);
  if (top.length >= 3) {
    facts.push(
      translate('patterns.fact.top', {
        n: top.length,
        c: top.filter((m) => m.outcome === 'continued').length,
        v: top.filter((m) => m.outcome === 'reversed').length,
        sim: Math.round(top[0].similarity * 100),
        outcome: translate(`patterns.fact.outcome.${top[0].outcome}`),
      }),
    );
  }

  if (n > 0) {
    const worst = Math.min(...matches.map((m) => m.drawdown));
    facts.push(translate('patterns.fact.worst', { worst: move(worst), trend: translate(r.direction === 1 ? 'patterns.fact.up' : 'patterns.fact.down'), n: k }));
  }
  return facts;
}

const signed = (x: number) => `${x >= 0 ? '+' : ''}${x.toFixed(1)}`;
const utcDate = (ts: number) => new Date(ts * 1000).toISOString().slice(0, 10);
const englishWeekdays = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const pressureLevelWords: Record<string, string> = { veryStrong: 'very strong', strong: 'strong', moderate: 'moderate', weak: 'weak' };

/** The pattern's state in plain words for the prompt: prices as plain numbers. */
export function patternLine(p: ChartPattern): string {
  if (p.level !== null) return ` (neckline ${p.level}, ${p.breakout !== null ? 'last close beyond it' : 'not crossed yet'})`;
  const pole = p.pole === 'up' ? ' after a strong rise' : p.pole === 'down' ? ' after a strong fall' : '';
  const state =
    p.breakout !== null
      ? `a close beyond its ${p.breakout === 'up' ? 'upper' : 'lower'} line (breakout ${p.breakout})`
      : 'price still between its lines (no breakout yet)';
  return ` (consolidation shape: ${p.shape ?? p.kind}${pole}; upper line ${p.upper}, lower line ${p.lower}; ${state})`;
}

export function patternsPrompt(input: PatternFactsInput): string {
  const { result: r, bars, symbol, window, lookAhead } = input;
  const period = r.atrPeriod;
  const anchorBar = bars[r.anchor];
  const n = r.matches.length;
  const parts: string[] = [];

  parts.push(
    `Instrument: ${symbol} (${pairDisplayName(symbol)}), timeframe ${input.timeframe}. History searched: ${utcDate(bars[0].ts)} to ${utcDate(anchorBar.ts)}.`,
  );

  let current =
    `Current window: last ${window} candles, trending ${r.direction === 1 ? 'up' : 'down'}, ${tradingSessionAt(anchorBar.ts)} session. ` +
    `Market structure: ${r.context.trend} (higher/lower swing highs and lows); position against support/resistance: ${r.context.position}.`;
  if (input.higher !== null) current += ` Market structure on ${input.higher.timeframe} (the timeframe above): ${input.higher.trend}.`;
  parts.push(current);

  const p = r.pressure;
  const pressureWords = p.side === 'balanced' ? 'balanced' : `${pressureLevelWords[p.level]} ${p.side === 'buy' ? 'buying' : 'selling'}`;
  let pressure =
    `Market pressure over the current window (descriptive, past candles only): ${pressureWords} (score ${signed(p.score)} on -1 to +1), ` +
    `${p.change} over the last ${p.recent.n} candles; ${p.recent.withSide} of them closed ${p.side === 'sell' ? 'down' : 'up'}; ` +
    `average close at ${Math.round(p.closeAt * 100)}% of the candle range`;
  if (p.rejection !== null) pressure += `; long wicks rejecting ${p.rejection === 'atSupport' ? 'support' : 'resistance'} in the last 5 candles`;
  parts.push(`${pressure}.`);

  if (r.chartPattern !== null) {
    const { pattern, history: h } = r.chartPattern;
    let line =
      `Classic chart pattern found in the current window by fixed swing rules: ${pattern.kind}${patternLine(pattern)}. ` +
      `Same pattern (same breakout state) in this pair's history (${window}-candle windows): ${h.count} times; ` +
      `over the next ${lookAhead} candles price rose 0.5 ATR(14) or more after ${h.up}, fell after ${h.down}, moved less after ${h.flat}`;
    if (h.avgMove !== null) line += `, average ${signed(h.avgMove)} ATR(14)`;
    parts.push(`${line}. Report these counts as what followed before, not as what will happen.`);
  } else {
    parts.push("No classic chart pattern formed in the current window; don't name one.");
  }

  if (r.zones.length > 0) {
    parts.push(
      [
        'Support/resistance zones around the window (ATR(14) from the last close):',
        ...r.zones.map(
          (z) =>
            `- ${z.role}: ${z.low}–${z.high}, ${z.touches} swing touch${z.touches === 1 ? '' : 'es'}, ` +
            (z.role === 'inside' ? 'price inside' : `${z.distance.toFixed(1)} ATR away`),
        ),
      ].join('\n'),
    );
  }

  let search = `Search: the ${n} most similar past windows`;
  if (input.sameTrend) search += ' with the same market structure';
  if (input.samePosition) search += ' and the same support/resistance position';
  if (input.sameWeekday) search += ` and the same weekday (${englishWeekdays[weekdayOf(anchorBar.ts)]})`;
  search +=
    ` (${r.hidden} closer windows left out by those filters), outcome measured over the next ${lookAhead} candles; ` +
    `moves are in ATR(${period}) (Wilder, ${period} candles) at each match; a move of 0.5 ATR or more counts as continued or reversed.`;
  parts.push(search);

  const [c, v, s] = outcomes.map((o) => r.counts[o]);
  parts.push(`Matches: ${n}. Continued ${c} (${share(c, n)}%), reversed ${v} (${share(v, n)}%), sideways ${s} (${share(s, n)}%).`);

  if (r.avgMove === null || n === 0) {
    parts.push('No moves to average.');
  } else {
    const moves = r.matches.map((m) => m.move);
    parts.push(
      `Move after, in ATR(${period}) (+ = current trend's direction): average ${signed(r.avgMove)}, median ${signed(medianMove(moves))}, ` +
        `range ${signed(Math.min(...moves))} to ${signed(Math.max(...moves))}.`,
    );
  }

  if (n > 0) {
    parts.push(
      [
        'Top matches:',
        ...r.matches
          .slice(0, 5)
          .map(
            (m) =>
              `- ${Math.round(m.similarity * 100)}% similar, ${utcDate(bars[m.end].ts)}, ${m.context.trend} structure, ${m.context.position}: ` +
              `${m.outcome} ${signed(m.move)} ATR(${period}) (best ${signed(m.peak.move)} after ${m.peak.after} candles, worst ${signed(m.drawdown)})`,
          ),
      ].join('\n'),
    );
  }

  parts.push(['Facts (shown to the trader as bullet points under your headline):', ...patternFacts(input).map((f) => `- ${f}`)].join('\n'));
  parts.push(
    'Write a neutral headline that sums these facts up without a forecast or a direction, and a short caution. Keep points to one or two extra observations, or none.',
  );
  parts.push(answerLanguageLine('Tulis semuanya dalam Bahasa Indonesia.', 'Write everything in English.'));
  return parts.join('\n\n');
}

export async function explainPatterns(config: AiConfig, input: PatternFactsInput): Promise<PatternsSummary> {
  const reply = await coachingCall<PatternsSummary>('explain_patterns', config, patternsPrompt(input));
  return { headline: reply.headline, points: patternFacts(input), caution: reply.caution };
}
