import { describe, expect, it } from 'vitest';
import { translate } from '../i18n/translate';
import type { ChartPattern, SwingPivot } from './technical';
import { breakoutState, patternAbout, patternCategory, patternDescription, patternName } from './patternCopy';

const pivot = (index: number, price: number, kind: SwingPivot['kind']): SwingPivot => ({ index, ts: 1_700_000_000 + index * 3600, price, kind });

function pattern(p: Partial<ChartPattern> & Pick<ChartPattern, 'kind'>): ChartPattern {
  return { shape: null, pole: null, breakout: null, points: [], level: null, upper: null, lower: null, lines: null, fit: 0.8, ...p };
}

const doubleTop = (breakout: ChartPattern['breakout']) =>
  pattern({ kind: 'doubleTop', breakout, points: [pivot(3, 1.5, 'high'), pivot(20, 1.49, 'high')], level: 1.2 });
const channelAfterRise = pattern({ kind: 'fallingChannel', shape: 'fallingChannel', pole: 'up', upper: 1.25, lower: 1.24 });
const bullFlag = pattern({ kind: 'bullFlag', shape: 'fallingChannel', pole: 'up', breakout: 'up', upper: 1.25, lower: 1.24 });
const pennantAfterFall = pattern({ kind: 'symmetricalTriangle', shape: 'symmetricalTriangle', pole: 'down', upper: 101.5, lower: 100.25 });
const plainRange = pattern({ kind: 'range', shape: 'range', upper: 2, lower: 1 });
const headShouldersInside = pattern({
  kind: 'headShoulders',
  points: [pivot(1, 10, 'high'), pivot(9, 12, 'high'), pivot(17, 10.1, 'high')],
  level: 8,
});
const risingWedgeDown = pattern({ kind: 'risingWedge', shape: 'risingWedge', breakout: 'down', upper: 5, lower: 4 });
const risingChannelUp = pattern({ kind: 'risingChannel', shape: 'risingChannel', breakout: 'up', upper: 5, lower: 4 });
const inverseUp = pattern({ kind: 'inverseHeadShoulders', breakout: 'up', points: [pivot(1, 5, 'low'), pivot(5, 4, 'low'), pivot(9, 5, 'low')], level: 6 });

const fmt = (p: number) => p.toFixed(2);

describe('chart-pattern texts', () => {
  it.each([
    ['a bull flag that broke out keeps its own name', bullFlag, 'Bull flag', 'After a strong rise, price paused in a small falling channel, then closed above it.'],
    ['the same shape before its breakout is a flag after a rise', channelAfterRise, 'Flag after a rise', 'A short channel sloping against a strong move just before it: a pause in that move.'],
    ['a symmetrical triangle after a fall is a pennant', pennantAfterFall, 'Pennant after a fall', 'A small triangle right after a strong move: a short pause in that move.'],
    ['a channel without a pole is named as it is', risingChannelUp, 'Rising channel', 'Highs and lows both rise along two parallel lines.'],
    ['a neckline pattern', doubleTop('down'), 'Double top', 'Price reached about the same high twice, with a pullback between them; the low of that pullback is the neckline.'],
  ])('%s', (_, p, name, about) => {
    expect(patternName(p, translate)).toBe(name);
    expect(patternAbout(p, translate)).toBe(about);
  });

  it.each([
    [doubleTop('down'), 'patterns.cp.confirmed', 'neutral'],
    [doubleTop(null), 'patterns.cp.notCrossed', 'neutral'],
    [bullFlag, 'patterns.cp.breakoutUp', 'bull'],
    [risingWedgeDown, 'patterns.cp.breakoutDown', 'bear'],
    [channelAfterRise, 'patterns.cp.noBreakout', 'neutral'],
  ])('breakout state of %#', (p, key, tone) => {
    expect(breakoutState(p)).toEqual({ key, tone });
  });

  it.each([
    [doubleTop('down'), 'Two highs at 1.50 and 1.49, with a low at 1.20 between them (the neckline). The last close is below the neckline.'],
    [headShouldersInside, "Three highs — 10.00, 12.00 (the head) and 10.10 — with the neckline at 8.00. The last close hasn't crossed the neckline."],
    [inverseUp, 'Three lows — 5.00, 4.00 (the head) and 5.00 — with the neckline at 6.00. The last close is above the neckline.'],
    [channelAfterRise, 'Falling highs and lows in parallel, the last at 1.25 and 1.24. It formed after a strong rise. Price is still between the two lines.'],
    [bullFlag, 'A strong rise, then a pause in a falling channel between 1.24 and 1.25. A close has broken above the upper line.'],
    [risingWedgeDown, 'Rising highs and lows drawing closer, the last at 5.00 and 4.00. A close has broken below the lower line.'],
  ])('description %#', (p, text) => {
    expect(patternDescription(p, translate, fmt)).toBe(text);
  });

  it.each([
    ['double top broken out', doubleTop('down'), 'reversal', 'A close crossed the neckline, against the rise before it.'],
    ['inverse head and shoulders broken out', inverseUp, 'reversal', 'A close crossed the neckline, against the fall before it.'],
    ['head and shoulders not crossed', headShouldersInside, 'pending', 'It counts as a reversal only once a candle closes beyond the neckline.'],
    ['range without a pole', plainRange, 'none', 'There is no strong move before it to continue or reverse.'],
    ['pennant after a fall, not broken out', pennantAfterFall, 'pending',
      'No breakout yet: a close below the lower line would make it a continuation of the fall before it, above the upper line a reversal.'],
    ['flag after a rise, not broken out', channelAfterRise, 'pending',
      'No breakout yet: a close above the upper line would make it a continuation of the rise before it, below the lower line a reversal.'],
    ['bull flag broken out', bullFlag, 'continuation', 'It broke out the same way as the rise before it.'],
    ['rising wedge broken down', risingWedgeDown, 'reversal', 'It broke out against the rise before it.'],
    ['rising channel broken up', risingChannelUp, 'continuation', 'It broke out the same way as the rise before it.'],
  ])('category: %s', (_, p, type, why) => {
    expect(patternCategory(p, translate)).toEqual({ type, why });
  });

  it('has a name, a description and an about text for every kind the detector gives', () => {
    const kinds = ['doubleTop', 'doubleBottom', 'headShoulders', 'inverseHeadShoulders', 'ascendingTriangle', 'descendingTriangle',
      'symmetricalTriangle', 'bullFlag', 'bearFlag', 'range', 'bullishRectangle', 'bearishRectangle', 'bullishPennant', 'bearishPennant',
      'bullishTriangle', 'bearishTriangle', 'bullishWedge', 'bearishWedge', 'bullishChannel', 'bearishChannel', 'fallingWedge',
      'risingWedge', 'fallingChannel', 'risingChannel'];
    for (const kind of kinds) {
      const p = pattern({ kind, upper: 2, lower: 1, level: null });
      expect(patternName(p, translate), kind).not.toMatch(/^patterns\./);
      expect(patternAbout(p, translate), kind).not.toMatch(/^patterns\./);
      expect(patternDescription(p, translate, fmt), kind).not.toMatch(/patterns\.cp/);
    }
  });
});
