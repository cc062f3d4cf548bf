import { describe, expect, it } from 'vitest';
import { emptyDrawing, isEmptyDrawing, parseDrawing, type DrawingShape } from './document';
import { createdShape, movedShape } from './DrawingSurface';
import { isShapeHidden, layersOf, parseHiddenLayers } from './layers';

const zone = (tone: 'support' | 'resistance' | 'neutral', source: DrawingShape['source'] = 'candles'): DrawingShape => ({
  id: 'z0000001',
  kind: 'zone',
  y1: 100,
  y2: 140,
  tone,
  source,
});

describe('stored drawing text', () => {
  it.each([
    [null, emptyDrawing],
    ['not json', emptyDrawing],
    ['[1,2]', emptyDrawing],
    ['{"calibration":{"y1":1,"p1":2,"y2":3,"p2":1,"source":"ocr"}}', { ...emptyDrawing, calibration: { y1: 1, p1: 2, y2: 3, p2: 1, source: 'ocr' } }],
    ['{"shapes":"garbage","note":null}', emptyDrawing],
  ])('%j reads as %j', (text, doc) => {
    expect(parseDrawing(text)).toEqual(doc);
  });

  it('counts as empty only with nothing in it at all', () => {
    expect(isEmptyDrawing(emptyDrawing)).toBe(true);
    expect(isEmptyDrawing({ ...emptyDrawing, pattern: { pattern: {}, window: 30, source: 'image' } })).toBe(false);
    expect(isEmptyDrawing({ ...emptyDrawing, imageRead: { read: {}, provider: 'p', model: 'm', at: 1767225600 } })).toBe(false);
    expect(isEmptyDrawing({ ...emptyDrawing, shapes: [zone('support')] })).toBe(false);
  });
});

describe('layers', () => {
  const line = (role?: 'trend' | 'pattern'): DrawingShape => ({ id: 'l0000001', kind: 'line', x1: 0, y1: 0, x2: 1, y2: 1, tone: 'neutral', source: 'image', role });

  it.each([
    [zone('support', 'manual'), ['mine']],
    [zone('support'), ['support']],
    [zone('resistance'), ['resistance']],
    [zone('neutral'), ['support', 'resistance']],
    [line('pattern'), ['pattern']],
    [line('trend'), ['trend']],
    [line(), ['trend']],
  ])('%j belongs to %j', (shape, layers) => {
    expect(layersOf(shape)).toEqual(layers);
  });

  it('hides a neutral zone only when support and resistance are both hidden', () => {
    expect(isShapeHidden(zone('neutral'), new Set(['support']))).toBe(false);
    expect(isShapeHidden(zone('neutral'), new Set(['support', 'resistance']))).toBe(true);
    expect(isShapeHidden(zone('support'), new Set(['support']))).toBe(true);
  });

  it.each([
    [null, []],
    ['nonsense', []],
    ['{"a":1}', []],
    ['["mine","nope","ob"]', ['mine', 'ob']],
  ])('stored %j gives %j', (text, ids) => {
    expect([...parseHiddenLayers(text)]).toEqual(ids);
  });
});

describe('drawing gestures', () => {
  it.each([
    ['zone', 5, null],
    ['zone', 6, 'zone'],
    ['line', 5, null],
    ['arrow', 6, 'arrow'],
  ] as const)('a %s drag of %d screen pixels makes %j', (tool, px, kind) => {
    // At 2 image pixels per screen pixel the threshold is 12 image pixels.
    const shape = createdShape(tool, 'support', { x: 10, y: 10 }, { x: 10, y: 10 + 2 * px }, 2);
    expect(shape?.kind ?? null).toBe(kind);
    if (shape) expect(shape).toMatchObject({ tone: 'support', source: 'manual' });
  });

  it('keeps a moved zone inside the image and moves a line by the drag', () => {
    expect(movedShape(zone('support'), 30, -500, 600)).toMatchObject({ y1: 0, y2: 40 });
    expect(movedShape(zone('support'), 0, 900, 600)).toMatchObject({ y1: 560, y2: 600 });
    expect(movedShape({ id: 'l', kind: 'line', x1: 1, y1: 2, x2: 3, y2: 4, tone: 'support', source: 'manual' }, 10, 20, 600)).toMatchObject({
      x1: 11,
      y1: 22,
      x2: 13,
      y2: 24,
    });
  });
});
