// The timeline's AI reading in the browser against a loopback provider that
// speaks OpenAI's format: reading a chart from the screenshot alone, and Draw
// with AI sending the measured swings and zones with the context screenshots,
// then mapping the ids it gets back onto the drawing. Replies are held until
// the page shows its progress, so the busy state is seen, not guessed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { swingingChartPng } from './charts';
import { answerSessionAsSignedIn, coreCall, openSession, sql, storeSetting, type Session } from './harness';
import { startHeldProvider, type HeldProvider } from './held_provider';

const KEY = 'sk-test-timeline-ai';

let provider: HeldProvider;
let s: Session;

interface Doc {
  shapes: Array<{ id: string; kind: string; y1: number; y2: number; x1?: number; x2?: number; tone: string; source: string; key?: boolean; role?: string; label?: string }>;
  note: { text: string; provider: string; model: string; above?: string; below?: string } | null;
  imageRead?: { read: { structure: string }; provider: string; model: string; at: number };
  calibration: { y1: number; p1: number; y2: number; p2: number };
}
async function drawingOf(id: number): Promise<Doc | null> {
  const rows = await sql<{ data_json: string }>(s.core, 'SELECT data_json FROM screenshot_drawings WHERE screenshot_id = $1', [id]);
  return rows.length ? (JSON.parse(rows[0].data_json) as Doc) : null;
}

// Rows 100 … 600 read 2,650 … 2,600; the plot ends left of the axis at 1,085.
const calibration = { y1: 100, p1: 2650, y2: 600, p2: 2600, source: 'manual', plot: { x1: 1085, y0: 40, y1: 660 } };
const priceAt = (y: number) => 2650 + ((y - 100) * -50) / 500;

async function storeImage(bytes: number[]): Promise<string> {
  const res = await fetch(`${s.core.baseUrl}/ipc/save_screenshot`, {
    method: 'POST',
    headers: { 'X-Invoke-Key': s.core.key, 'Content-Type': 'application/octet-stream', 'x-ext': 'png', 'x-month': '2026/02' },
    body: Uint8Array.from(bytes),
  });
  return (await res.json()) as string;
}

const imageRead = {
  structure: 'downtrend',
  last_break: 'bos_down',
  price_at_levels: 'near_resistance',
  support: 2601.5,
  resistance: null,
  last_candle: 'doji',
  moving_averages: 'price_below',
  rsi: 38,
  macd: 'not_visible',
  divergence: 'none',
  candle_size: 'expanding',
  bollinger: 'not_visible',
  volume: 'not_visible',
};

beforeAll(async () => {
  provider = await startHeldProvider('/openai/chat/completions', KEY);
  s = await openSession({ env: { VANTORELL_OPENAI_BASE: `${provider.root}/openai`, VANTORELL_SECRET_STORE: 'memory' } });
  await answerSessionAsSignedIn(s.page);
  await coreCall(s.core, 'set_api_key', { provider: 'chatgpt', key: KEY });
  await storeSetting(s.core, 'ai_provider', 'chatgpt');
  await storeSetting(s.core, 'ai_model', 'gpt-4o');

  const path = await storeImage(await swingingChartPng(s.page));
  // Three earlier H1 charts, one H4 chart, the current H1 chart (id 5) and a
  // later one to step to; none of them has candles in the journal.
  const rows: Array<[string, string]> = [
    ['2026-02-09T08:00', 'H1'],
    ['2026-02-09T12:00', 'H1'],
    ['2026-02-10T04:00', 'H1'],
    ['2026-02-10T08:00', 'H4'],
    ['2026-02-10T10:00', 'H1'],
    ['2026-02-10T11:00', 'H1'],
  ];
  for (const [time, tf] of rows)
    await sql(s.core, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ($1, $2, $3, 'XAUUSD')", [path, time, tf]);
  for (const id of [5, 6])
    await sql(s.core, 'INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES ($1, $2)', [id, JSON.stringify({ shapes: [], calibration, trend: null, note: null })]);
});

afterAll(async () => {
  await s?.close();
  await provider.close();
});

async function openShot(id: number): Promise<void> {
  await s.page.goto(`${s.core.url}#/settings`);
  await s.page.goto(`${s.core.url}#/timeline`);
  await s.page.getByRole('heading', { name: 'Timeline Chart', level: 1 }).waitFor();
  await s.page.locator(`.vt-thumb[data-shot-id="${id}"]`).click();
  await s.page.locator(`.vt-thumb[data-shot-id="${id}"][aria-pressed="true"]`).waitFor();
}

describe('reading a chart from the screenshot alone', () => {
  it('shows the progress, then the reading as confluence rows, and keeps it with the drawing', async () => {
    await openShot(5);
    const card = s.page.getByTestId('image-read');
    await card.getByText('No market data covers this chart.', { exact: false }).waitFor();
    await card.getByRole('button', { name: 'Read chart with AI' }).click();
    const held = await provider.next();
    await card.getByRole('button', { name: /^Reading… \d+s$/ }).waitFor();
    expect(held.system).toMatch(/^You read one chart screenshot/);
    expect(held.images).toBe(1);
    expect(held.texts).toEqual([expect.stringMatching(/^Chart: XAUUSD \(Gold\), timeframe H1, at .+ 10:00\. Read the last candle on the right\.$/)]);
    held.answer(200, JSON.stringify(imageRead));

    await card.getByText('Read by AI from the screenshot, not checked against market data · ChatGPT · gpt-4o').waitFor();
    await card.getByRole('button', { name: 'Read again' }).waitFor();
    const cell = (factor: string) => card.locator(`tr[data-factor="${factor}"] td`);
    expect(await cell('rsi').textContent()).toContain('38');
    expect(await cell('divergence').textContent()).toContain('none recent');
    expect(await cell('macd').textContent()).toBe('Not on chart');
    expect(await cell('macd').getAttribute('title')).toBe("This indicator isn't drawn on the screenshot.");
    expect(await cell('levels').getAttribute('title')).toMatch(/^Support 2,601\.50 · resistance .+, read from the price axis\.$/);
    await expect.poll(async () => (await drawingOf(5))?.imageRead?.read.structure).toBe('downtrend');
    const stored = (await drawingOf(5))!;
    expect(stored.imageRead).toMatchObject({ provider: 'ChatGPT', model: 'gpt-4o' });
    expect(stored.calibration).toMatchObject({ p1: 2650 });
  });

  it('drops an answer that arrives after the trader moved to another screenshot', async () => {
    await openShot(6);
    const card = s.page.getByTestId('image-read');
    await card.getByRole('button', { name: 'Read chart with AI' }).click();
    const held = await provider.next();
    await card.getByRole('button', { name: /^Reading… \d+s$/ }).waitFor();
    await s.page.locator('.vt-thumb[data-shot-id="5"]').click();
    await card.getByRole('button', { name: 'Read again' }).waitFor();
    const answered = s.page.waitForResponse((r) => r.url().endsWith('/ipc/read_chart_image'));
    held.answer(200, JSON.stringify({ ...imageRead, structure: 'uptrend' }));
    await answered;

    await s.page.locator('.vt-thumb[data-shot-id="6"]').click();
    await card.getByRole('button', { name: 'Read chart with AI' }).waitFor();
    expect((await drawingOf(6))?.imageRead).toBeUndefined();
    expect((await drawingOf(5))?.imageRead?.read.structure).toBe('downtrend');
  });

  it('shows the provider error under the button and changes nothing', async () => {
    const card = s.page.getByTestId('image-read');
    await card.getByRole('button', { name: 'Read chart with AI' }).click();
    (await provider.next()).answer(200, 'I cannot see a chart here.');
    await card.getByRole('alert').getByText('The model did not reply with JSON: I cannot see a chart here.').waitFor();
    await card.getByRole('button', { name: 'Read chart with AI' }).waitFor();
    expect((await drawingOf(6))?.imageRead).toBeUndefined();
  });
});

describe('Draw with AI', () => {
  const zoneRows = (doc: Doc) => doc.shapes.filter((z) => z.kind === 'zone');

  it('a failed read leaves the drawing as it was', async () => {
    await openShot(6);
    await s.page.getByRole('button', { name: 'Draw', exact: true }).click();
    const before = JSON.stringify(await drawingOf(6));
    await s.page.getByRole('button', { name: 'Draw with AI' }).click();
    (await provider.next()).answer(500, 'The model is overloaded.');
    await s.page.getByRole('toolbar').getByText('The model is overloaded.', { exact: false }).waitFor();
    expect(JSON.stringify(await drawingOf(6))).toBe(before);
    await s.page.getByRole('button', { name: 'Done' }).click();
  });

  it('sends the measured swings and zones with the context screenshots, then stars, removes and draws what the answer names', async () => {
    await openShot(5);
    await s.page.getByRole('button', { name: 'Draw', exact: true }).click();
    const button = s.page.getByRole('button', { name: 'Draw with AI' });
    expect(await button.getAttribute('title')).toMatch(/^Full · Full: the app draws the trend lines/);
    await button.click();
    const held = await provider.next();
    await s.page.getByRole('button', { name: /^AI is explaining… \d+s$/ }).waitFor();

    const call = held;
    expect(call.system).toMatch(/^You describe forex, metals, index and stock charts/);
    // Captions, each before its image: the two latest earlier charts oldest first, the higher timeframe, the chart itself.
    expect(call.images).toBe(4);
    expect(call.texts.slice(0, 4).map((t) => t.replace(/ at .*$/, ''))).toEqual([
      'Earlier screenshot: XAUUSD H1',
      'Earlier screenshot: XAUUSD H1',
      'Higher timeframe: XAUUSD H4',
      'Current chart (read this one): XAUUSD H1',
    ]);
    expect(call.texts[0]).toMatch(/12:00$/);
    expect(call.texts[1]).toMatch(/04:00$/);
    const prompt = call.texts[4];
    expect(prompt).toMatch(/^Instrument: XAUUSD \(Gold\), timeframe H1, last price about 2,6\d\d\.\d\d\./);
    expect(prompt).toMatch(/Write the prose in English\.$/);
    const swings = [...prompt.matchAll(/^- (S\d+): swing (high|low) /gm)].map((m) => ({ id: m[1], kind: m[2] }));
    const zones = [...prompt.matchAll(/^- (Z\d+): (\w+) ([\d,.]+) – ([\d,.]+), touched/gm)].map((m) => ({ id: m[1], low: Number(m[3].replace(/,/g, '')), high: Number(m[4].replace(/,/g, '')) }));
    expect(swings.length).toBeGreaterThanOrEqual(4);
    expect(swings.length).toBeLessThanOrEqual(12);
    expect(swings.map((w) => w.id)).toEqual(swings.map((_, i) => `S${i + 1}`));
    expect(zones.length).toBeGreaterThanOrEqual(2);
    const lows = swings.filter((w) => w.kind === 'low').map((w) => w.id);
    // The swinging chart gives the app no trend line but a double top of its own.
    expect(prompt).toMatch(/^- Chart pattern in the last \d+ candles: Double top, peaks at .+ Pattern type: .+$/m);
    expect(prompt).not.toContain('Leave trend_line empty.');
    expect(prompt).toContain('\nDescribe them in the explanation. Set pattern to "none".\n\nWrite the prose in English.');

    const [keep, drop] = zones;
    held.answer(
      200,
      JSON.stringify({
        structure: 'Lower highs since the last peak.',
        key_zones: [keep.id, 'Z99'],
        weak_zones: [drop.id],
        trend_line: [lows[0], lows[1]],
        pattern: { name: 'double_top', points: [swings[0].id, swings[1].id, swings[2].id, 'S99'] },
        explanation: 'Price sits between the zones. <img src=x onerror="window.__hit=1">',
        above: 'The upper zone.',
        below: 'The lower zone.',
      }),
    );

    const note = s.page.getByTestId('ai-note');
    await note.getByText('The upper zone.').waitFor();
    expect(await note.textContent()).toContain('ChatGPT · gpt-4o');
    expect(await note.textContent()).toContain('Price sits between the zones. <img src=x onerror="window.__hit=1">');
    expect(await s.page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined();

    await expect.poll(async () => (await drawingOf(5))?.note?.text).toContain('Price sits between the zones.');
    const doc = (await drawingOf(5))!;
    expect(doc.note).toMatchObject({ provider: 'ChatGPT', model: 'gpt-4o', above: 'The upper zone.', below: 'The lower zone.' });
    const zoneShapes = zoneRows(doc);
    expect(zoneShapes).toHaveLength(zones.length - 1);
    const spans = zoneShapes.map((z) => [priceAt(Math.max(z.y1, z.y2)), priceAt(Math.min(z.y1, z.y2))]);
    const near = (span: number[], z: { low: number; high: number }) => Math.abs(span[0] - z.low) < 0.02 && Math.abs(span[1] - z.high) < 0.02;
    expect(spans.some((span) => near(span, drop))).toBe(false);
    const starred = zoneShapes.filter((z) => z.key);
    expect(starred).toHaveLength(1);
    expect(near(spans[zoneShapes.indexOf(starred[0])], keep)).toBe(true);

    // The AI's trend line runs through the two lows on to the last candle;
    // its pattern is not drawn, since the app drew its own.
    const ai = doc.shapes.filter((x) => x.source === 'ai');
    expect(ai).toHaveLength(1);
    expect(ai[0]).toMatchObject({ kind: 'line', tone: 'support' });
    expect(ai[0].x2).toBeGreaterThan(960);
    const own = doc.shapes.filter((x) => x.source === 'image' && x.role === 'pattern');
    expect(own.length).toBeGreaterThanOrEqual(2);
    expect(own.filter((x) => x.label).map((x) => x.label)).toEqual([expect.stringMatching(/^Double top · Neckline not crossed · \d+% fit$/)]);
    expect(doc.note).toMatchObject({ pattern: 'Double top', structure: 'Lower highs since the last peak.' });
    await s.page.getByRole('button', { name: 'Done' }).click();
  });

  it('at the Basic depth asks only for an explanation of the levels and lines, and sets the note', async () => {
    await storeSetting(s.core, 'ai_depth', 'basic');
    await openShot(6);
    await s.page.getByRole('button', { name: 'Draw', exact: true }).click();
    const button = s.page.getByRole('button', { name: 'Draw with AI' });
    expect(await button.getAttribute('title')).toMatch(/^Basic · Basic: the app finds the levels/);
    await button.click();
    const held = await provider.next();
    await s.page.getByRole('button', { name: /^AI is explaining… \d+s$/ }).waitFor();
    expect(held.system).toMatch(/^You explain a chart description/);
    expect(held.images).toBe(0);
    const prompt = held.texts.join('\n');
    expect(prompt).toContain('Read from 80 candles measured on the chart image (prices are approximate).');
    expect(prompt).toMatch(/Lines drawn on the chart \(prices measured on the image, approximate\):\n- Chart pattern in the last/);
    held.answer(200, JSON.stringify({ explanation: 'Two zones frame a sideways market.' }));

    await s.page.getByTestId('ai-note').getByText('Two zones frame a sideways market.').waitFor();
    await expect.poll(async () => (await drawingOf(6))?.note).toEqual({ text: 'Two zones frame a sideways market.', provider: 'ChatGPT', model: 'gpt-4o' });
    const doc = (await drawingOf(6))!;
    expect(doc.shapes.filter((x) => x.source === 'ai')).toEqual([]);
    expect(doc.shapes.some((x) => x.kind === 'zone' && x.source === 'image')).toBe(true);
  });
});
