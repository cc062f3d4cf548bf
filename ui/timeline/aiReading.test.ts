import { afterEach, describe, expect, it } from 'vitest';
import { setCurrentLocale } from '../i18n/translate';
import { applyDeepRead, deepReadPrompt, imageReadSummary, imageReadToReadings, swingsOfCandles, type DeepRead, type DeepSwings, type ImageRead } from './aiReading';
import type { LevelSummary } from './autoLevels';
import type { PriceCalibration } from './calibration';
import type { DrawingDocument, DrawingShape } from './drawing/document';
import type { ImageCandle } from './imageCandles';

const plain: ImageRead = {
  structure: 'uptrend',
  last_break: 'none',
  price_at_levels: 'between',
  support: null,
  resistance: null,
  last_candle: 'none',
  moving_averages: 'not_visible',
  rsi: null,
  macd: 'not_visible',
  divergence: 'not_visible',
  candle_size: 'normal',
  bollinger: 'not_visible',
  volume: 'not_visible',
};

describe('an image reading as confluence rows', () => {
  it('lists only what the chart shows, in the table order', () => {
    expect(imageReadToReadings(plain).map((r) => r.id)).toEqual(['structure', 'levels', 'candle', 'candleSize']);
    const full: ImageRead = {
      ...plain,
      last_break: 'choch_down',
      moving_averages: 'mixed',
      rsi: 50,
      macd: 'below_signal',
      divergence: 'bearish',
      bollinger: 'squeeze',
      volume: 'high',
    };
    expect(imageReadToReadings(full).map((r) => [r.id, r.category, r.lean, r.directional])).toEqual([
      ['structure', 'structure', 'up', true],
      ['break', 'structure', 'down', true],
      ['levels', 'levels', 'neutral', true],
      ['candle', 'priceAction', 'neutral', true],
      ['ma', 'trend', 'neutral', true],
      ['rsi', 'momentum', 'neutral', true],
      ['divergence', 'momentum', 'down', true],
      ['macd', 'momentum', 'down', true],
      ['candleSize', 'volatility', 'neutral', false],
      ['bollinger', 'volatility', 'neutral', false],
      ['volume', 'volume', 'neutral', false],
    ]);
    expect(imageReadToReadings(full)[1]).toMatchObject({ kind: 'choch', dir: 'down' });
  });

  it.each([
    [70, 'up', 'overbought'],
    [69.9, 'up', 'normal'],
    [55.5, 'up', 'normal'],
    [55, 'neutral', 'normal'],
    [45, 'neutral', 'normal'],
    [44.9, 'down', 'normal'],
    [30, 'down', 'oversold'],
  ] as const)('RSI %d leans %s and is %s', (rsi, lean, zone) => {
    expect(imageReadToReadings({ ...plain, rsi }).find((r) => r.id === 'rsi')).toMatchObject({ lean, zone, rsi });
  });

  it.each([
    ['in_support', 'inSupport', 'up'],
    ['near_support', 'nearSupport', 'up'],
    ['in_resistance', 'inResistance', 'down'],
    ['near_resistance', 'nearResistance', 'down'],
    ['between', 'between', 'neutral'],
  ] as const)('levels %s read as %s, leaning %s', (given, place, lean) => {
    expect(imageReadToReadings({ ...plain, price_at_levels: given, support: 10, resistance: null }).find((r) => r.id === 'levels')).toMatchObject({
      place,
      lean,
      support: 10,
      resistance: null,
    });
  });

  it.each([
    ['bullish_engulfing', 'bullishEngulfing', 'up'],
    ['bullish_pin_bar', 'bullishPin', 'up'],
    ['bearish_engulfing', 'bearishEngulfing', 'down'],
    ['bearish_pin_bar', 'bearishPin', 'down'],
    ['inside_bar', 'insideBar', 'neutral'],
    ['doji', 'doji', 'neutral'],
  ] as const)('last candle %s is %s, leaning %s', (given, signal, lean) => {
    expect(imageReadToReadings({ ...plain, last_candle: given }).find((r) => r.id === 'candle')).toMatchObject({ signal, lean });
  });

  it('counts the directional rows against the trend, the structure row with them', () => {
    const read: ImageRead = { ...plain, structure: 'downtrend', last_break: 'bos_down', rsi: 60, macd: 'above_signal', volume: 'high' };
    expect(imageReadSummary(read, 'H4')).toEqual({ reference: { timeframe: 'H4', trend: 'down' }, up: 2, down: 2, neutral: 2, aligned: 2, against: 2 });
  });

  it('gives a range no aligned or against count', () => {
    expect(imageReadSummary({ ...plain, structure: 'range', rsi: 60 }, 'M15')).toEqual({
      reference: { timeframe: 'M15', trend: 'range' },
      up: 1,
      down: 0,
      neutral: 3,
      aligned: null,
      against: null,
    });
  });
});

// Rows 0 … 1000 read 2,700 … 2,600.
const c: PriceCalibration = { y1: 0, p1: 2700, y2: 1000, p2: 2600, source: 'ocr' };

describe('swings offered to the model', () => {
  it('keeps the last twelve of the swings, numbered from the oldest, each at its candle', () => {
    // 100 candles swinging every 10: a high and a low per cycle.
    const candles: ImageCandle[] = Array.from({ length: 100 }, (_, i) => {
      const mid = 500 + 200 * Math.sin((2 * Math.PI * i) / 10 + 0.3);
      return { x: 10 + 5 * i, top: mid - 20, bottom: mid + 20, bull: true };
    });
    const got = swingsOfCandles(candles, c, 900)!;
    expect(got.swings.map((s) => s.id)).toEqual(Array.from({ length: 12 }, (_, i) => `S${i + 1}`));
    const xs = got.swings.map((s) => s.x);
    expect([...xs].sort((a, b) => a - b)).toEqual(xs);
    for (const s of got.swings) {
      const k = candles.find((q) => q.x === s.x)!;
      expect(s.y).toBe(s.kind === 'high' ? k.top : k.bottom);
      expect(s.price).toBeCloseTo(2700 - s.y / 10, 6);
    }
    // More than twelve swings exist: the first offered is not the first found.
    expect(got.swings[0].x).toBeGreaterThan(candles[10].x);
    expect(got).toMatchObject({ lastX: candles[99].x, lastY: (candles[99].top + candles[99].bottom) / 2, plotRight: 900 });
  });

  it('measures nothing from fewer than forty candles', () => {
    const candles: ImageCandle[] = Array.from({ length: 39 }, (_, i) => ({ x: i * 5, top: 100 + (i % 7) * 10, bottom: 150 + (i % 7) * 10, bull: true }));
    expect(swingsOfCandles(candles, c, 900)).toBeNull();
  });
});

const summary: LevelSummary = {
  trend: 'up',
  overall: null,
  last: 2650,
  candles: 80,
  from: 'image',
  zones: [
    { tone: 'resistance', low: 2670, high: 2675, touches: 3, shapeId: 'zone0001' },
    { tone: 'support', low: 2630, high: 2635, touches: 2, shapeId: 'zone0002' },
    { tone: 'support', low: 2610, high: 2615, touches: 4, shapeId: 'zone0003' },
  ],
};

const zoneShape = (id: string, y: number) => ({ id, kind: 'zone' as const, y1: y, y2: y + 50, tone: 'support' as const, source: 'image' as const });
const drawing: DrawingDocument = {
  shapes: [zoneShape('zone0001', 250), zoneShape('zone0002', 650), zoneShape('zone0003', 850), { ...zoneShape('mine0001', 100), source: 'manual' }],
  calibration: c,
  trend: { dir: 'up', tf: 'H1', source: 'image' },
  note: null,
};

const trendLine: DrawingShape = { id: 'line0001', kind: 'line', x1: 0, y1: 0, x2: 9, y2: 9, tone: 'support', source: 'image', role: 'trend' };

const measured: DeepSwings = {
  swings: [
    { id: 'S1', kind: 'low', price: 2640, x: 100, y: 600 },
    { id: 'S2', kind: 'high', price: 2680, x: 200, y: 200 },
    { id: 'S3', kind: 'low', price: 2645, x: 300, y: 550 },
    { id: 'S4', kind: 'high', price: 2690, x: 300, y: 100 },
  ],
  lastX: 420,
  lastY: 500,
  plotRight: 900,
};

const reply = (over: Partial<DeepRead> = {}): DeepRead => ({
  structure: 'Higher lows.',
  key_zones: [],
  weak_zones: [],
  trend_line: [],
  pattern: { name: 'none', points: [] },
  explanation: 'Price sits between the zones.',
  above: '',
  below: '',
  ...over,
});
const source = { provider: 'ChatGPT', model: 'gpt-4o' };
const t = (key: string) => `«${key}»`;

describe('the deep read laid onto the drawing', () => {
  it('removes a weak zone, stars a key zone and ignores zone ids that were not offered', () => {
    const out = applyDeepRead(drawing, reply({ weak_zones: ['Z2', 'Z9'], key_zones: ['Z3', 'Z7'] }), summary, measured, undefined, source, t);
    expect(out.drawing.shapes.map((s) => s.id)).toEqual(['zone0001', 'zone0003', 'mine0001']);
    expect(out.drawing.shapes.filter((s) => s.kind === 'zone' && s.key).map((s) => s.id)).toEqual(['zone0003']);
    expect(drawing.shapes).toHaveLength(4); // the drawing given is not changed
  });

  it('draws the trend line through two lows and on to the last candle, along the same slope', () => {
    const out = applyDeepRead(drawing, reply({ trend_line: ['S1', 'S3'] }), summary, measured, undefined, source, t);
    expect(out.drawing.shapes.at(-1)).toMatchObject({ kind: 'line', x1: 100, y1: 600, x2: 420, y2: 520, tone: 'support', source: 'ai' });
    const line = out.drawing.shapes.at(-1)!;
    expect('role' in line || 'label' in line).toBe(false);
    // A last candle left of the second swing never shortens the line.
    const short = applyDeepRead(drawing, reply({ trend_line: ['S1', 'S3'] }), summary, { ...measured, lastX: 250 }, undefined, source, t);
    expect(short.drawing.shapes.at(-1)).toMatchObject({ x1: 100, y1: 600, x2: 300, y2: 550 });
  });

  it.each([
    ['two swings on the same column', ['S3', 'S4'], drawing, measured],
    ['a swing that was not offered', ['S1', 'S99'], drawing, measured],
    ['one swing', ['S1'], drawing, measured],
    ['no swings measured', ['S1', 'S3'], drawing, null],
    [
      'a drawing that has its own trend line',
      ['S1', 'S3'],
      { ...drawing, shapes: [...drawing.shapes, trendLine] },
      measured,
    ],
  ] as Array<[string, string[], DrawingDocument, DeepSwings | null]>)('draws no trend line with %s', (_name, ids, doc, swings) => {
    const out = applyDeepRead(doc, reply({ trend_line: ids }), summary, swings, undefined, source, t);
    expect(out.drawing.shapes.filter((s) => s.source === 'ai')).toEqual([]);
  });

  it('joins the pattern points it knows, labelling the last segment, and names the pattern in the note', () => {
    const out = applyDeepRead(drawing, reply({ pattern: { name: 'double_top', points: ['S2', 'S9', 'S3', 'S4'] } }), summary, measured, undefined, source, t);
    const lines = out.drawing.shapes.filter((s) => s.source === 'ai');
    expect(lines.map((l) => (l.kind === 'zone' ? null : [l.x1, l.y1, l.x2, l.y2, l.tone, l.label]))).toEqual([
      [200, 200, 300, 550, 'neutral', undefined],
      [300, 550, 300, 100, 'neutral', '«draw.pattern.double_top»'],
    ]);
    expect(out.note.pattern).toBe('«draw.pattern.double_top»');
  });

  it.each([
    ['the app drew its own pattern', { name: 'double_top', points: ['S1', 'S2', 'S3'] }, 'Ascending triangle', 'Ascending triangle'],
    ['the model named none', { name: 'none', points: [] }, undefined, undefined],
    ['the model named something not offered', { name: 'wedge', points: ['S1', 'S2'] }, undefined, undefined],
  ] as const)('draws no AI pattern when %s', (_name, pattern, app, label) => {
    const out = applyDeepRead(drawing, reply({ pattern: { ...pattern, points: [...pattern.points] } }), summary, measured, app, source, t);
    expect(out.drawing.shapes.filter((s) => s.source === 'ai')).toEqual([]);
    expect(out.note.pattern).toBe(label);
  });

  it('keeps the texts of the reply in the note, leaving out the empty ones', () => {
    expect(applyDeepRead(drawing, reply({ above: 'Resistance at 2,670.', structure: '' }), summary, measured, undefined, source, t).note).toEqual({
      text: 'Price sits between the zones.',
      provider: 'ChatGPT',
      model: 'gpt-4o',
      above: 'Resistance at 2,670.',
    });
  });
});

describe('the deep-read prompt', () => {
  afterEach(() => setCurrentLocale('en'));
  const base = { shot: { symbol: 'XAUUSD', timeframe: 'H1' as const }, summary, swings: measured.swings.slice(0, 2), facts: [], readings: [], hasTrendLine: false };

  it('states the instrument, the structure, the swings and the zones, then the language', () => {
    expect(deepReadPrompt(base).split('\n\n')).toEqual([
      'Instrument: XAUUSD (Gold), timeframe H1, last price about 2,650.00.',
      'Recent structure (last two swing highs and lows): uptrend (higher highs and higher lows).',
      'Swing points on the current chart, oldest first:\n- S1: swing low 2,640.00\n- S2: swing high 2,680.00',
      'Zones:\n- Z1: resistance 2,670.00 – 2,675.00, touched 3 times\n- Z2: support 2,630.00 – 2,635.00, touched 2 times\n- Z3: support 2,610.00 – 2,615.00, touched 4 times',
      'Write the prose in English.',
    ]);
  });

  it('says when swings and zones could not be measured', () => {
    const blocks = deepReadPrompt({ ...base, swings: null, summary: { ...summary, zones: [] } }).split('\n\n');
    expect(blocks[2]).toBe('Swing points could not be measured on this chart; leave trend_line and pattern empty.');
    expect(blocks[3]).toBe('No zones were found.');
  });

  it.each([
    [false, undefined, 'Describe them in the explanation. '],
    [true, undefined, 'Describe them in the explanation. Leave trend_line empty. '],
    [true, 'Double top', 'Describe them in the explanation. Leave trend_line empty. Set pattern to "none".'],
  ] as const)('quotes the drawn facts (own trend line %s, pattern %s)', (hasTrendLine, appPatternName, tail) => {
    const prompt = deepReadPrompt({ ...base, facts: ['Line one.', 'Line two.'], hasTrendLine, appPatternName, readings: ['H1: reading.'] });
    const blocks = prompt.split('\n\n');
    expect(blocks[4]).toBe(`The app already drew these lines on the current chart (prices approximate):\n- Line one.\n- Line two.\n${tail}`);
    expect(blocks[5]).toMatch(/^Confluence readings from the imported candles \(computed by the app, exact\):\n- H1: reading\./);
  });

  it('asks for Indonesian prose and keeps the rest in English', () => {
    setCurrentLocale('id');
    const blocks = deepReadPrompt(base).split('\n\n');
    expect(blocks.at(-1)).toBe('Tulis semua teks penjelasan dalam Bahasa Indonesia.');
    expect(blocks[0]).toMatch(/^Instrument: XAUUSD \(.*\), timeframe H1, last price about 2\.650,00\.$/);
  });
});
