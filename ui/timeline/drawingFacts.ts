// English sentences stating what the program drew on a screenshot (its
// trend lines and chart pattern), quoted to the AI so it describes the same
// lines the trader sees. Fixed English whatever the interface language.
import type { ChartPattern } from '../ta/technical';
import type { Tone } from './drawing/document';

export interface FactLine {
  tone: Tone;
  /** Prices at the line's left and right ends; the right end is the last candle. */
  startPrice: number;
  endPrice: number;
  touches: number;
}

export interface FactPattern {
  /** The pattern with real prices. */
  pattern: ChartPattern;
  window: number;
  /** English name, type ("Reversal — why") and about text. */
  name: string;
  type?: string;
  about?: string;
}

const troughPatterns = new Set(['doubleBottom', 'inverseHeadShoulders']);

/** One English sentence per drawn line and for the pattern, as the prompts quote them. */
export function drawingFacts(lines: readonly FactLine[], pattern: FactPattern | null, last: number, price: (p: number) => string): string[] {
  const out = lines.map((l) => {
    const rising = l.endPrice > l.startPrice ? 'Rising' : 'Falling';
    const through = l.tone === 'resistance' ? `resistance trend line through ${l.touches} swing highs` : `support trend line through ${l.touches} swing lows`;
    const diff = last - l.endPrice;
    const where = Math.abs(diff) < 1e-9 ? 'price is on it' : `price is about ${price(Math.abs(diff))} ${diff > 0 ? 'above' : 'below'} it`;
    return `${rising} ${through}; at the last candle it is at ${price(l.endPrice)} and ${where}.`;
  });
  if (pattern) {
    const p = pattern.pattern;
    const head = `Chart pattern in the last ${pattern.window} candles: ${pattern.name}, `;
    const fit = `Shape fit ${Math.round(p.fit * 100)}% (how closely the swings follow the textbook shape, not what price does next).`;
    let sentence: string | null = null;
    if (p.lines) {
      const state =
        p.breakout === 'up' ? 'price closed above its upper line' : p.breakout === 'down' ? 'price closed below its lower line' : 'no candle has closed outside its two lines yet';
      sentence = `${head}upper line ending at ${price(p.lines.upper.to.price)}, lower line ending at ${price(p.lines.lower.to.price)}; ${state}. ${fit}`;
    } else if (p.level !== null && p.points.length > 0) {
      const turns = troughPatterns.has(p.kind) ? 'troughs' : 'peaks';
      const state = p.breakout ? 'price closed beyond the neckline' : 'price has not closed beyond the neckline';
      sentence = `${head}${turns} at ${p.points.map((q) => price(q.price)).join(', ')}, neckline at ${price(p.level)}; ${state}. ${fit}`;
    }
    // The pattern's own sentence carries what the pattern is and its type.
    if (sentence) {
      if (pattern.about) sentence += ` About the pattern: ${pattern.about}`;
      if (pattern.type) sentence += ` Pattern type: ${pattern.type}`;
      out.push(sentence);
    }
  }
  return out;
}
