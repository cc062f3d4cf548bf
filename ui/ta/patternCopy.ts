// The words for a classic chart pattern found by the detector: its name, the
// state of its breakout, a description with its prices, whether it reads as
// a continuation or a reversal, and what the shape is. The detector keeps the
// bare shape as the kind of a pattern after a pole until it breaks out, so
// the pole is what tells a flag from a plain channel here.
import type { ChartPattern, Direction } from './technical';
import type { TextVars } from '../i18n/translate';

export type TextLookup = (key: string, vars?: TextVars) => string;
export type Tone = 'bull' | 'bear' | 'neutral';

export interface BreakoutState {
  key: string;
  tone: Tone;
}

export type PatternCategoryType = 'continuation' | 'reversal' | 'pending' | 'none';
export interface PatternCategory {
  type: PatternCategoryType;
  why: string;
}

const KIND = 'patterns.cp.kind.';
// A neckline broken downwards confirms these; every other neckline breaks up.
const topsKinds = new Set(['doubleTop', 'headShoulders']);

/** The pole of a pattern that has not yet turned into its after-a-pole kind. */
export function patternPole(p: ChartPattern): Direction | null {
  return p.shape !== null && p.kind === p.shape ? p.pole : null;
}

export function patternKindKey(p: ChartPattern): string {
  if (p.shape !== null && p.kind === p.shape && p.pole !== null) {
    if ((p.shape === 'fallingChannel' && p.pole === 'up') || (p.shape === 'risingChannel' && p.pole === 'down')) return `${KIND}flag`;
    if (p.shape === 'symmetricalTriangle') return `${KIND}pennant`;
  }
  return KIND + p.kind;
}

export function patternName(p: ChartPattern, t: TextLookup): string {
  const name = t(patternKindKey(p));
  const pole = patternPole(p);
  if (pole === 'up') return t('patterns.cp.nameAfterRise', { name });
  if (pole === 'down') return t('patterns.cp.nameAfterFall', { name });
  return name;
}

export function patternAbout(p: ChartPattern, t: TextLookup): string {
  return t(patternKindKey(p).replace(KIND, 'patterns.cp.about.'));
}

export function breakoutState(p: ChartPattern): BreakoutState {
  if (p.level !== null) return { key: p.breakout !== null ? 'patterns.cp.confirmed' : 'patterns.cp.notCrossed', tone: 'neutral' };
  if (p.breakout === 'up') return { key: 'patterns.cp.breakoutUp', tone: 'bull' };
  if (p.breakout === 'down') return { key: 'patterns.cp.breakoutDown', tone: 'bear' };
  return { key: 'patterns.cp.noBreakout', tone: 'neutral' };
}

export function patternDescription(p: ChartPattern, t: TextLookup, formatPrice: (price: number) => string): string {
  const fmt = (v: number | null | undefined) => (v === null || v === undefined ? '—' : formatPrice(v));
  const [a, b, c] = p.points;
  const sentences = [
    t(`patterns.cp.desc.${p.kind}`, {
      a: fmt(a?.price),
      b: fmt(b?.price),
      c: fmt(c?.price),
      neck: fmt(p.level),
      upper: fmt(p.upper),
      lower: fmt(p.lower),
    }),
  ];
  const pole = patternPole(p);
  if (pole !== null) sentences.push(t(pole === 'up' ? 'patterns.cp.afterRise' : 'patterns.cp.afterFall'));
  if (p.level !== null) {
    if (p.breakout === null) sentences.push(t('patterns.cp.notBeyond'));
    else sentences.push(t(topsKinds.has(p.kind) ? 'patterns.cp.belowNeck' : 'patterns.cp.aboveNeck'));
  } else {
    sentences.push(t(p.breakout === 'up' ? 'patterns.cp.brokeUp' : p.breakout === 'down' ? 'patterns.cp.brokeDown' : 'patterns.cp.inside'));
  }
  return sentences.join(' ');
}

/** The move a pattern without a neckline belongs to: its pole, or the slope of a plain channel or wedge. */
export function patternDirection(p: ChartPattern): Direction | null {
  if (p.pole !== null) return p.pole;
  if (p.kind === 'fallingChannel' || p.kind === 'fallingWedge') return 'down';
  if (p.kind === 'risingChannel' || p.kind === 'risingWedge') return 'up';
  return null;
}

export function patternCategory(p: ChartPattern, t: TextLookup): PatternCategory {
  if (p.level !== null) {
    const move = t(topsKinds.has(p.kind) ? 'patterns.cp.cat.rise' : 'patterns.cp.cat.fall');
    return p.breakout !== null
      ? { type: 'reversal', why: t('patterns.cp.cat.whyNeck', { move }) }
      : { type: 'pending', why: t('patterns.cp.cat.pendingNeck') };
  }
  const direction = patternDirection(p);
  if (direction === null) return { type: 'none', why: t('patterns.cp.cat.whyNone') };
  const move = t(direction === 'up' ? 'patterns.cp.cat.rise' : 'patterns.cp.cat.fall');
  if (p.breakout === direction) return { type: 'continuation', why: t('patterns.cp.cat.whyContinuation', { move }) };
  if (p.breakout !== null) return { type: 'reversal', why: t('patterns.cp.cat.whyReversal', { move }) };
  return { type: 'pending', why: t(direction === 'up' ? 'patterns.cp.cat.pendingUp' : 'patterns.cp.cat.pendingDown', { move }) };
}
