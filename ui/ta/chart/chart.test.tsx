// The small drawing's geometry and the chart's rebuild rules.
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { chartRebuildKey, drawableSegments, LABEL_HEIGHT, miniPriceScale, stackLabels } from './geometry';
import { MiniCandleChart } from './MiniCandleChart';

const bar = (ts: number, open: number, high: number, low: number, close: number) => ({ ts, open, high, low, close });

describe('MiniCandleChart', () => {
  it('maps prices into the band from 6 to 94, taking levels and segments into the range', () => {
    const y = miniPriceScale([bar(1, 10, 12, 9, 11)], [{ kind: 'line', from: 20, tone: 'bull' }], [
      { from: { index: 0, price: 5 }, to: { index: 0, price: 6 } },
    ]);
    expect([y(20), y(5), y(12.5)]).toEqual([6, 94, 50]);
  });

  it('draws every candle at mid-height when all prices are equal', () => {
    const html = renderToStaticMarkup(<MiniCandleChart candles={[bar(1, 5, 5, 5, 5), bar(2, 5, 5, 5, 5)]} />);
    expect(html).toContain('viewBox="0 0 20 100"');
    expect(html.match(/y1="50" y2="50"/g)).toHaveLength(3); // the mid grid line and two wicks
    expect(html.match(/y="50" width="6" height="0.6"/g)).toHaveLength(2);
  });

  it('still draws a band whose ends are equal, 0.8 units high', () => {
    const html = renderToStaticMarkup(
      <MiniCandleChart candles={[bar(1, 1, 2, 0, 1.5)]} levels={[{ kind: 'band', from: 1, to: 1, tone: 'bear', label: 'S' }]} futureSlots={2} />,
    );
    expect(html).toMatch(/height="0.8" class="fill-bear\/12 stroke-bear"/);
    expect(html).toContain('viewBox="0 0 30 100"');
    expect(html).toMatch(/<rect x="10" y="0" width="20" height="100" class="fill-hover"/);
  });
});

describe('PriceChart rules', () => {
  const bars = [bar(100, 1, 2, 0, 1), bar(200, 1, 2, 0, 1), bar(300, 1, 2, 0, 1)];

  it('leaves out segments that end beyond the bars or do not move forward in time', () => {
    expect(
      drawableSegments(bars, [
        { from: { index: 0, price: 1 }, to: { index: 2, price: 2 } },
        { from: { index: 1, price: 1 }, to: { index: 3, price: 2 } },
        { from: { index: 2, price: 1 }, to: { index: 1, price: 2 } },
      ]),
    ).toEqual([{ from: { ts: 100, price: 1 }, to: { ts: 300, price: 2 } }]);
  });

  it('keys a rebuild on count, first and last time and the drawn extras, not on the array itself', () => {
    const extras = { segments: [], levels: [], futureSlots: 0 };
    expect(chartRebuildKey([...bars], extras)).toBe(chartRebuildKey(bars, extras));
    expect(chartRebuildKey(bars.slice(1), extras)).not.toBe(chartRebuildKey(bars, extras));
    expect(chartRebuildKey(bars, { ...extras, futureSlots: 3 })).not.toBe(chartRebuildKey(bars, extras));
  });
});

describe('level labels', () => {
  const H = LABEL_HEIGHT;
  // Each label covers [bottom - H, bottom]; none may cover another or leave the pane.
  const apart = (bottoms: number[]) => {
    const sorted = [...bottoms].sort((a, b) => a - b);
    return sorted.every((b, i) => i === 0 || b - sorted[i - 1] >= H);
  };

  it.each([
    { name: 'far apart stay where they are', wanted: [40, 120, 300], pane: 400, expected: [40, 120, 300] },
    { name: 'a line just under a zone\'s top moves down clear of its label', wanted: [100, 96], pane: 400, expected: [112, 96] },
    { name: 'at the top edge they stay inside', wanted: [2, 5], pane: 400, expected: [H, H + H + 2] },
    { name: 'at the bottom edge they move up instead', wanted: [398, 399], pane: 400, expected: [384, 400] },
  ])('$name', ({ wanted, pane, expected }) => {
    const bottoms = stackLabels(wanted, pane);
    expect(bottoms).toEqual(expected);
    expect(apart(bottoms)).toBe(true);
    expect(Math.min(...bottoms)).toBeGreaterThanOrEqual(H);
    expect(Math.max(...bottoms)).toBeLessThanOrEqual(pane);
  });
});
