// The screenshots data layer against the real core: every statement meets the
// real schema, every file the real screenshots folder.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { configureBridge, convertFileSrc } from '../bridge';
import { getDb } from '../db';
import { startCore, type Core } from '../test/core';
import { translate } from '../i18n/translate';
import { createTrade } from '../trades/stats';
import {
  allTags,
  createScreenshot,
  deleteScreenshot,
  earlierScreenshots,
  latestScreenshotAtOrBefore,
  listScreenshots,
  mimeToExt,
  screenshotUrlResolver,
  screenshotUsage,
  setScreenshotTags,
  tradesLinkedToScreenshot,
  updateScreenshot,
  usedTags,
  type NewScreenshot,
  type Screenshot,
} from './api';

let core: Core;
let shotsDir: string;

beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
  shotsDir = join(core.dataDir, 'screenshots');
});
afterAll(() => core.stop());

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
const JPEG = new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 4, 5, 6]);

function shot(fields: Partial<NewScreenshot> & { symbol: string }): NewScreenshot {
  return {
    image: new Blob([PNG], { type: 'image/png' }),
    chartTime: '2026-03-02T10:00',
    timeframe: 'H1',
    source: 'TradingView',
    note: null,
    tags: [],
    ...fields,
  };
}

/** Every stored image file, relative to the screenshots folder. */
function storedFiles(): string[] {
  if (!existsSync(shotsDir)) return [];
  const out: string[] = [];
  const walk = (dir: string, prefix: string): void => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name);
      if (statSync(full).isDirectory()) walk(full, `${prefix}${name}/`);
      else out.push(`${prefix}${name}`);
    }
  };
  walk(shotsDir, '');
  return out.sort();
}

async function bySymbol(symbol: string, untilDay = '2026-12-31'): Promise<Screenshot[]> {
  return (await listScreenshots({ untilDay, symbol })).items;
}

describe('files and addresses', () => {
  it('maps only PNG and JPEG types', () => {
    expect([mimeToExt('image/png'), mimeToExt('image/jpeg'), mimeToExt('image/gif'), mimeToExt('')]).toEqual([
      'png',
      'jpg',
      null,
      null,
    ]);
  });

  it('stores the image under its chart month and serves it at its address', async () => {
    const id = await createScreenshot(
      shot({ symbol: 'FILE1', chartTime: '2025-11-30T23:15', image: new Blob([JPEG], { type: 'image/jpeg' }) }),
    );
    const [saved] = await bySymbol('FILE1');
    expect(saved.id).toBe(id);
    expect(saved.filePath).toMatch(/^2025\/11\/\d+00\.jpg$/);
    expect(new Uint8Array(readFileSync(join(shotsDir, saved.filePath)))).toEqual(JPEG);

    const resolve = await screenshotUrlResolver();
    expect(saved.url).toBe(resolve(saved.filePath));
    expect(saved.url).toBe(convertFileSrc(join(shotsDir, ...saved.filePath.split('/'))));
    const res = await fetch(saved.url);
    expect(res.status).toBe(200);
    expect(new Uint8Array(await res.arrayBuffer())).toEqual(JPEG);
  });

  it('refuses a GIF before any file is written', async () => {
    const before = storedFiles();
    await expect(
      createScreenshot(shot({ symbol: 'GIF1', image: new Blob([new Uint8Array([0x47, 0x49, 0x46])], { type: 'image/gif' }) })),
    ).rejects.toBe(translate('upload.onlyPngJpg'));
    expect(storedFiles()).toEqual(before);
  });

  it('takes the stored file away again when the rows cannot be written', async () => {
    const before = storedFiles();
    // The schema has no M30 screenshots, so the insert fails after the file was stored.
    await expect(createScreenshot(shot({ symbol: 'FAIL1', timeframe: 'M30' as 'H1' }))).rejects.toMatch(/CHECK constraint failed/);
    expect(storedFiles()).toEqual(before);
    expect(await bySymbol('FAIL1')).toEqual([]);
  });
});

describe('tags', () => {
  it('trims, drops empties and makes the list distinct whatever the letter case', async () => {
    await createScreenshot(shot({ symbol: 'TAG1', tags: ['  Breakout ', 'Breakout', '', '   ', 'breakout', 'BREAKOUT', 'London'] }));
    const [saved] = await bySymbol('TAG1');
    expect([...saved.tags].sort()).toEqual(['Breakout', 'London']);
  });

  it('links an existing tag under its first spelling', async () => {
    await createScreenshot(shot({ symbol: 'TAG2', tags: ['gold'] }));
    await createScreenshot(shot({ symbol: 'TAG3', tags: ['GOLD', 'Gold'] }));
    const [saved] = await bySymbol('TAG3');
    expect(saved.tags).toEqual(['gold']);
    expect((await allTags()).filter((t) => t.toLowerCase() === 'gold')).toEqual(['gold']);
  });

  it('replaces the tags of a screenshot and keeps tags that lost their last one', async () => {
    const id = await createScreenshot(shot({ symbol: 'TAG4', tags: ['Orphan-to-be', 'Keep'] }));
    await setScreenshotTags(id, ['keep', 'New one']);
    const [saved] = await bySymbol('TAG4');
    expect([...saved.tags].sort()).toEqual(['Keep', 'New one']);
    expect(await allTags()).toContain('Orphan-to-be');
    expect(await usedTags()).not.toContain('Orphan-to-be');
    const used = await usedTags();
    const folded = used.map((t) => t.toLowerCase());
    expect(folded).toEqual([...folded].sort());
  });
});

describe('the timeline list', () => {
  const symbol = 'LIST1';
  const ids: Record<string, number> = {};

  beforeAll(async () => {
    const rows: [string, Partial<NewScreenshot>][] = [
      ['a', { chartTime: '2026-03-01T09:00', note: 'gained 50% on the move', tags: ['Range', 'London'] }],
      ['b', { chartTime: '2026-03-01T23:59', note: 'took 50 pips', tags: ['Range'] }],
      ['c', { chartTime: '2026-03-02T00:00', note: 'under_score and back\\slash', timeframe: 'M15' }],
      ['d', { chartTime: '2026-03-01T09:00', note: '   ', tags: ['London'] }],
    ];
    for (const [name, fields] of rows) ids[name] = await createScreenshot(shot({ symbol, ...fields }));
  });

  it('ends with the whole of the last day, newest first and then higher id first', async () => {
    const { items, hasMore } = await listScreenshots({ untilDay: '2026-03-01', symbol });
    expect(items.map((s) => s.id)).toEqual([ids.b, ids.d, ids.a]);
    expect(hasMore).toBe(false);
    expect(items.find((s) => s.id === ids.d)!.note).toBeNull();
  });

  it('filters by timeframe, symbol, tag and note text', async () => {
    const cases: [string, Parameters<typeof listScreenshots>[0], string[]][] = [
      ['timeframe', { untilDay: '2026-03-31', symbol, timeframe: 'M15' }, ['c']],
      ['other symbol', { untilDay: '2026-03-31', symbol: 'NOPE' }, []],
      ['tag', { untilDay: '2026-03-31', symbol, tag: 'London' }, ['d', 'a']],
      ['percent is literal', { untilDay: '2026-03-31', symbol, search: '50%' }, ['a']],
      ['plain digits', { untilDay: '2026-03-31', symbol, search: '50' }, ['b', 'a']],
      ['underscore is literal', { untilDay: '2026-03-31', symbol, search: 'r_s' }, ['c']],
      ['backslash is literal', { untilDay: '2026-03-31', symbol, search: 'k\\s' }, ['c']],
      ['blanks are no search', { untilDay: '2026-03-31', symbol, search: '   ' }, ['c', 'b', 'd', 'a']],
      ['tags are not searched', { untilDay: '2026-03-31', symbol, search: 'Range' }, []],
    ];
    for (const [what, query, expected] of cases) {
      const { items } = await listScreenshots(query);
      expect(items.map((s) => s.id), what).toEqual(expected.map((k) => ids[k]));
    }
  });

  it('keeps the full tag list of a screenshot found by one of its tags', async () => {
    const { items } = await listScreenshots({ untilDay: '2026-03-31', symbol, tag: 'Range' });
    expect([...items.find((s) => s.id === ids.a)!.tags].sort()).toEqual(['London', 'Range']);
  });

  it('says whether more rows follow the page', async () => {
    const full = await listScreenshots({ untilDay: '2026-03-31', symbol, limit: 4 });
    expect([full.items.length, full.hasMore]).toEqual([4, false]);
    const cut = await listScreenshots({ untilDay: '2026-03-31', symbol, limit: 3 });
    expect([cut.items.length, cut.hasMore]).toEqual([3, true]);
  });

  it('reads the next page after a given row as one long page would go on, ties on time included', async () => {
    const whole = (await listScreenshots({ untilDay: '2026-03-31', symbol })).items.map((s) => s.id);
    for (const size of [1, 2, 3]) {
      const seen: number[] = [];
      let page = await listScreenshots({ untilDay: '2026-03-31', symbol, limit: size });
      seen.push(...page.items.map((s) => s.id));
      while (page.hasMore && seen.length <= whole.length) {
        page = await listScreenshots({ untilDay: '2026-03-31', symbol, limit: size, after: page.items[page.items.length - 1] });
        seen.push(...page.items.map((s) => s.id));
      }
      expect(seen, `pages of ${size}`).toEqual(whole);
    }
    const first = await listScreenshots({ untilDay: '2026-03-01', symbol, limit: 1 });
    const rest = await listScreenshots({ untilDay: '2026-03-01', symbol, after: first.items[0] });
    expect(rest.items.map((s) => s.id)).toEqual([ids.d, ids.a]);
  });

  it('finds neighbours of one symbol and timeframe in chart time', async () => {
    const latest = await latestScreenshotAtOrBefore(symbol, 'H1', '2026-03-01T12:00');
    expect(latest?.id).toBe(ids.d); // a and d tie on time: the higher id wins
    expect(latest?.tags).toEqual([]);
    expect(await latestScreenshotAtOrBefore(symbol, 'H1', '2026-02-28T12:00')).toBeNull();

    const [b] = (await listScreenshots({ untilDay: '2026-03-01', symbol })).items;
    const earlier = await earlierScreenshots(b);
    expect(earlier.map((s) => s.id)).toEqual([ids.d, ids.a]);
    expect([...earlier[1].tags].sort()).toEqual(['London', 'Range']);
    expect((await earlierScreenshots(b, 1)).map((s) => s.id)).toEqual([ids.d]);
  });
});

describe('changing and deleting', () => {
  it('updates only the given fields, untrimmed', async () => {
    const id = await createScreenshot(shot({ symbol: 'UPD1', note: 'first', source: 'MT5' }));
    await updateScreenshot(id, { note: '  second  ', chartTime: '2026-03-05T08:00' });
    await updateScreenshot(id, {});
    const [saved] = await bySymbol('UPD1');
    expect([saved.note, saved.chartTime, saved.source, saved.timeframe]).toEqual([
      '  second  ',
      '2026-03-05T08:00',
      'MT5',
      'H1',
    ]);
  });

  it('shows its uses, and deleting it removes its rows, links and file but not its trades', async () => {
    const id = await createScreenshot(shot({ symbol: 'DEL1', tags: ['Gone'] }));
    const [saved] = await bySymbol('DEL1');
    const draft = {
      openedAt: '2026-03-02T11:00',
      symbol: 'DEL1',
      direction: 'BUY' as const,
      entry: 10,
      stopLoss: 9,
      takeProfit: 12,
      lot: null,
      outcome: null,
      setupId: null,
      emotion: null,
      followedPlan: true,
    };
    const later = await createTrade({ ...draft, openedAt: '2026-03-02T12:00' }, {}, [{ id, kind: 'AFTER' }]);
    const earlier = await createTrade(draft, {}, [{ id, kind: 'BEFORE' }]);
    const db = await getDb();
    await db.execute('INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES ($1, $2)', [id, '{}']);

    expect((await bySymbol('DEL1'))[0].tradeIds.sort()).toEqual([later, earlier].sort());
    expect(await screenshotUsage(id)).toEqual({ trades: 2, analyses: 0, drawing: true });
    expect((await tradesLinkedToScreenshot(id)).map((t) => [t.id, t.kind])).toEqual([
      [earlier, 'BEFORE'],
      [later, 'AFTER'],
    ]);

    await deleteScreenshot(saved);
    expect(await bySymbol('DEL1')).toEqual([]);
    expect(existsSync(join(shotsDir, saved.filePath))).toBe(false);
    expect(await screenshotUsage(id)).toEqual({ trades: 0, analyses: 0, drawing: false });
    const trades = await db.select<{ n: number }[]>("SELECT COUNT(*) AS n FROM trades WHERE symbol = 'DEL1'");
    expect(trades[0].n).toBe(2);
  });
});
