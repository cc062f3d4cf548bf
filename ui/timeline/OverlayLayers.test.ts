import { describe, expect, it } from 'vitest';
import type { Box } from './drawing/labelLayout';
import { textWidth } from './drawing/labelLayout';
import { placeOverlayLabels, type LabelSpot, type Overlays } from './OverlayLayers';

const texts = { mark: (l: string) => l, brk: (k: 'bos' | 'choch') => (k === 'bos' ? 'BOS' : 'CHoCH'), smc: (l: 'ob' | 'fvg') => (l === 'ob' ? 'OB' : 'FVG') };
const visible = { x: 0, y: 0, w: 1000, h: 600 };

/** Every label's box as the text is drawn at 10 units. */
function boxes(o: Overlays, A = 1): Array<Box & { text: string }> {
  const spots = placeOverlayLabels(o, A, visible, texts);
  const box = (s: LabelSpot, text: string) => {
    const w = textWidth(text, 10) * A;
    const x = s.anchor === 'start' ? s.x : s.anchor === 'end' ? s.x - w : s.x - w / 2;
    return { x, y: s.y - 9 * A, w, h: 12 * A, text };
  };
  return [
    ...spots.marks.map((s, i) => box(s, o.structure!.points[i].label)),
    ...(spots.brk ? [box(spots.brk, texts.brk(o.structure!.brk!.kind))] : []),
    ...(['ob', 'fvg'] as const).flatMap((l) => spots.smc[l].flatMap((s) => (s ? [box(s, texts.smc(l))] : []))),
  ];
}

const overlapping = (list: ReturnType<typeof boxes>) =>
  list.flatMap((a, i) => list.slice(i + 1).filter((b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h).map((b) => `${a.text}/${b.text}`));

describe('overlay labels in a crowded corner', () => {
  // The last candle at 800, one spacing 10 to the right edge of the candles; the axis after it.
  const crowded: Overlays = {
    structure: {
      points: [
        { x: 770, y: 200, kind: 'high', label: 'HH' },
        { x: 778, y: 202, kind: 'high', label: 'LH' },
        { x: 790, y: 260, kind: 'low', label: 'LL' },
      ],
      brk: { kind: 'choch', dir: 'down', x1: 740, x2: 800, y: 240 },
      range: { x1: 700, y1: 200, x2: 800, y2: 250 },
    },
    pattern: null,
    smc: {
      ob: [
        { dir: 'down', x1: 760, x2: 810, y1: 230, y2: 262 },
        { dir: 'down', x1: 762, x2: 810, y1: 232, y2: 266 },
        { dir: 'up', x1: 764, x2: 810, y1: 234, y2: 244 },
      ],
      fvg: [{ dir: 'up', x1: 766, x2: 810, y1: 236, y2: 250 }],
      from: 'image',
    },
  };

  it.each([1, 2])('keeps every label clear of the others and left of the axis (unit %i)', (A) => {
    const o = A === 1 ? crowded : scale(crowded, A);
    const list = boxes(o, A);
    expect(overlapping(list)).toEqual([]);
    expect(list.filter((b) => b.x + b.w > 810 * A + 0.001).map((b) => b.text)).toEqual([]);
    // The break is still named.
    expect(list.map((b) => b.text)).toContain('CHoCH');
  });

  it('leaves labels where they were drawn when there is room', () => {
    const o: Overlays = {
      structure: { points: [{ x: 100, y: 300, kind: 'high', label: 'HH' }], brk: { kind: 'bos', dir: 'up', x1: 100, x2: 200, y: 300 }, range: null },
      pattern: null,
      smc: { ob: [{ dir: 'up', x1: 300, x2: 900, y1: 400, y2: 440 }], fvg: [], from: 'image' },
    };
    const spots = placeOverlayLabels(o, 1, visible, texts);
    expect(spots.marks).toEqual([{ x: 100, y: 294, anchor: 'middle' }]);
    expect(spots.brk).toEqual({ x: 204, y: 304, anchor: 'start' });
    expect(spots.smc.ob).toEqual([{ x: 303, y: 411, anchor: 'start' }]);
  });
});

function scale(o: Overlays, k: number): Overlays {
  const s = o.structure!;
  return {
    structure: {
      points: s.points.map((p) => ({ ...p, x: p.x * k, y: p.y * k })),
      brk: s.brk && { ...s.brk, x1: s.brk.x1 * k, x2: s.brk.x2 * k, y: s.brk.y * k },
      range: s.range && { x1: s.range.x1 * k, y1: s.range.y1 * k, x2: s.range.x2 * k, y2: s.range.y2 * k },
    },
    pattern: null,
    smc: o.smc && {
      ...o.smc,
      ob: o.smc.ob.map((m) => ({ ...m, x1: m.x1 * k, x2: m.x2 * k, y1: m.y1 * k, y2: m.y2 * k })),
      fvg: o.smc.fvg.map((m) => ({ ...m, x1: m.x1 * k, x2: m.x2 * k, y1: m.y1 * k, y2: m.y2 * k })),
    },
  };
}
