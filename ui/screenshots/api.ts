// Screenshots: the rows of the journal and their image files. Every page that
// reads or writes a screenshot comes through here. The file is stored first
// and the rows second, so a row never points at a file that is not there; a
// failed row write takes the file away again.
import { dbTransaction, getDb, insertIdRef, type SqlValue, type Statement } from '../db';
import { convertFileSrc, invoke, joinPath, resolveDirectory } from '../bridge';
import { monthPath } from '../shell/localTime';
import { translate } from '../i18n/translate';

export const screenshotTimeframes = ['M5', 'M15', 'H1', 'H4', 'D1'] as const;
export type ScreenshotTimeframe = (typeof screenshotTimeframes)[number];

export const screenshotSources = ['TradingView', 'MT5', 'Other'] as const;

/** Joins tag names inside one query column; never typed by a trader. */
export const TAG_SEPARATOR = '\u001f';
export const DEFAULT_PAGE_SIZE = 200;

/** What the trader tells about a screenshot, stored or about to be. */
export interface ScreenshotDetails {
  chartTime: string;
  timeframe: ScreenshotTimeframe;
  symbol: string;
  source: string | null;
  note: string | null;
  tags: string[];
}

export interface Screenshot extends ScreenshotDetails {
  id: number;
  filePath: string;
  url: string;
  tradeIds: number[];
}

export interface NewScreenshot extends ScreenshotDetails {
  image: Blob;
}

export interface ScreenshotQuery {
  untilDay: string;
  timeframe?: ScreenshotTimeframe | null;
  symbol?: string | null;
  tag?: string | null;
  search?: string | null;
  limit?: number;
  /** Only screenshots older than this one (in list order): the next page after it. */
  after?: Pick<Screenshot, 'id' | 'chartTime'> | null;
}

export interface ScreenshotPage {
  items: Screenshot[];
  hasMore: boolean;
}

export interface LinkedTrade {
  id: number;
  openedAt: string;
  symbol: string;
  direction: 'BUY' | 'SELL';
  outcome: 'WIN' | 'LOSS' | 'BE' | null;
  kind: 'BEFORE' | 'AFTER';
}

export interface ScreenshotUsage {
  trades: number;
  analyses: number;
  drawing: boolean;
}

export type ScreenshotFields = Partial<Pick<Screenshot, 'chartTime' | 'timeframe' | 'source' | 'note'>>;

export interface ScreenshotRow {
  id: number;
  file_path: string;
  chart_time: string;
  timeframe: ScreenshotTimeframe;
  symbol: string;
  source: string | null;
  note: string | null;
  tags?: string | null;
  trade_ids?: string | number | null;
}

export type UrlResolver = (storedPath: string) => string;

// ---------------------------------------------------------------------------
// Files

let folder: Promise<string> | null = null;

/** The screenshots folder, asked of the shell once per page. */
export function screenshotsDir(): Promise<string> {
  if (!folder) {
    const asked = resolveDirectory('AppData').then((appData) => joinPath(appData, 'screenshots'));
    // A failed look-up is not kept, so the next call asks again.
    asked.catch(() => {
      if (folder === asked) folder = null;
    });
    folder = asked;
  }
  return folder;
}

// The core runs on Linux, whose one separator is "/"; stored paths use it too.
const SEPARATOR = '/';

/** Turns a stored path into the address an image element can load. */
export async function screenshotUrlResolver(): Promise<UrlResolver> {
  const dir = await screenshotsDir();
  return (storedPath) => convertFileSrc([dir, ...storedPath.split('/')].join(SEPARATOR));
}

export function saveScreenshotFile(bytes: Uint8Array, ext: string, month: string): Promise<string> {
  return invoke<string>('save_screenshot', bytes, { headers: { 'x-ext': ext, 'x-month': month } });
}

export async function deleteScreenshotFile(path: string): Promise<void> {
  await invoke<null>('delete_screenshot', { path });
}

export function mimeToExt(mime: string): 'png' | 'jpg' | null {
  if (mime === 'image/png') return 'png';
  if (mime === 'image/jpeg') return 'jpg';
  return null;
}

// ---------------------------------------------------------------------------
// Reads

const splitList = (value: string | number | null | undefined, separator: string): string[] =>
  value === null || value === undefined || value === '' ? [] : String(value).split(separator);

export function toScreenshot(row: ScreenshotRow, resolve: UrlResolver): Screenshot {
  return {
    id: row.id,
    filePath: row.file_path,
    url: resolve(row.file_path),
    chartTime: row.chart_time,
    timeframe: row.timeframe,
    symbol: row.symbol,
    source: row.source ?? null,
    note: row.note ?? null,
    tags: splitList(row.tags, TAG_SEPARATOR),
    tradeIds: splitList(row.trade_ids, ',').map(Number),
  };
}

const COLUMNS = 's.id, s.file_path, s.chart_time, s.timeframe, s.symbol, s.source, s.note';
const TAGS_OF_S =
  '(SELECT group_concat(t.name, char(31)) FROM screenshot_tags st JOIN tags t ON t.id = st.tag_id WHERE st.screenshot_id = s.id) AS tags';

// The page is read straight off the chart-time index (whose rows end in the
// id, so the order needs no sort) and stops after the rows it returns; tags
// and trade links are read for those rows only.
const LIST_SQL = `SELECT ${COLUMNS}, ${TAGS_OF_S},
  (SELECT group_concat(ts.trade_id, ',') FROM trade_screenshots ts WHERE ts.screenshot_id = s.id) AS trade_ids
FROM screenshots s
WHERE s.chart_time <= $1
  AND ($2 IS NULL OR s.timeframe = $2)
  AND ($3 IS NULL OR s.symbol = $3)
  AND ($4 IS NULL OR EXISTS (SELECT 1 FROM screenshot_tags ft JOIN tags f ON f.id = ft.tag_id
                             WHERE ft.screenshot_id = s.id AND f.name = $4))
  AND ($5 IS NULL OR s.note LIKE $5 ESCAPE '\\')
  AND ($7 IS NULL OR (s.chart_time, s.id) < ($7, $8))
ORDER BY s.chart_time DESC, s.id DESC
LIMIT $6`;

/** A LIKE pattern that matches the text literally anywhere in the value. */
function containsPattern(text: string): string {
  return `%${text.replace(/[\\%_]/g, (c) => `\\${c}`)}%`;
}

export async function listScreenshots(query: ScreenshotQuery): Promise<ScreenshotPage> {
  const limit = query.limit ?? DEFAULT_PAGE_SIZE;
  const search = query.search?.trim() ? query.search.trim() : null;
  const after = query.after ?? null;
  const until = `${query.untilDay}T23:59`;
  const db = await getDb();
  const [rows, resolve] = await Promise.all([
    db.select<ScreenshotRow[]>(LIST_SQL, [
      // A later page starts its index range at the last row of the one before.
      after && after.chartTime < until ? after.chartTime : until,
      query.timeframe ?? null,
      query.symbol ?? null,
      query.tag ?? null,
      search === null ? null : containsPattern(search),
      limit + 1,
      after?.chartTime ?? null,
      after?.id ?? null,
    ]),
    screenshotUrlResolver(),
  ]);
  return { items: rows.slice(0, limit).map((r) => toScreenshot(r, resolve)), hasMore: rows.length > limit };
}

export async function latestScreenshotAtOrBefore(
  symbol: string,
  timeframe: ScreenshotTimeframe,
  chartTime: string,
): Promise<Screenshot | null> {
  const db = await getDb();
  const rows = await db.select<ScreenshotRow[]>(
    `SELECT ${COLUMNS} FROM screenshots s WHERE s.symbol = $1 AND s.timeframe = $2 AND s.chart_time <= $3
     ORDER BY s.chart_time DESC, s.id DESC LIMIT 1`,
    [symbol, timeframe, chartTime],
  );
  if (rows.length === 0) return null;
  return toScreenshot(rows[0], await screenshotUrlResolver());
}

export async function earlierScreenshots(shot: Screenshot, n = 2): Promise<Screenshot[]> {
  const db = await getDb();
  const rows = await db.select<ScreenshotRow[]>(
    `SELECT ${COLUMNS}, ${TAGS_OF_S} FROM screenshots s
     WHERE s.symbol = $1 AND s.timeframe = $2 AND s.chart_time < $3
     ORDER BY s.chart_time DESC, s.id DESC LIMIT $4`,
    [shot.symbol, shot.timeframe, shot.chartTime, n],
  );
  const resolve = await screenshotUrlResolver();
  return rows.map((r) => toScreenshot(r, resolve));
}

export async function allTags(): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<{ name: string }[]>('SELECT name FROM tags ORDER BY name');
  return rows.map((r) => r.name);
}

export async function usedTags(): Promise<string[]> {
  const db = await getDb();
  const rows = await db.select<{ name: string }[]>(
    'SELECT t.name FROM tags t WHERE EXISTS (SELECT 1 FROM screenshot_tags st WHERE st.tag_id = t.id) ORDER BY t.name',
  );
  return rows.map((r) => r.name);
}

export async function tradesLinkedToScreenshot(screenshotId: number): Promise<LinkedTrade[]> {
  const db = await getDb();
  const rows = await db.select<
    { id: number; opened_at: string; symbol: string; direction: LinkedTrade['direction']; outcome: LinkedTrade['outcome']; kind: LinkedTrade['kind'] }[]
  >(
    `SELECT t.id, t.opened_at, t.symbol, t.direction, t.outcome, ts.kind
     FROM trade_screenshots ts JOIN trades t ON t.id = ts.trade_id
     WHERE ts.screenshot_id = $1 ORDER BY t.opened_at, t.id`,
    [screenshotId],
  );
  return rows.map((r) => ({
    id: r.id,
    openedAt: r.opened_at,
    symbol: r.symbol,
    direction: r.direction,
    outcome: r.outcome,
    kind: r.kind,
  }));
}

export async function screenshotUsage(screenshotId: number): Promise<ScreenshotUsage> {
  const db = await getDb();
  const [row] = await db.select<{ trades: number; analyses: number; drawing: number }[]>(
    `SELECT (SELECT COUNT(DISTINCT trade_id) FROM trade_screenshots WHERE screenshot_id = $1) AS trades,
            (SELECT COUNT(*) FROM ai_analyses WHERE screenshot_id = $1) AS analyses,
            (SELECT COUNT(*) FROM screenshot_drawings WHERE screenshot_id = $1) AS drawing`,
    [screenshotId],
  );
  return { trades: row.trades, analyses: row.analyses, drawing: row.drawing > 0 };
}

// ---------------------------------------------------------------------------
// Writes

// Tag names are one name whatever their letter case (the column compares
// ASCII letters without case), so two spellings must not both be linked:
// the second link would repeat the first and fail the whole write.
const foldCase = (name: string) => name.replace(/[A-Z]/g, (c) => c.toLowerCase());

function distinctTags(tags: string[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const raw of tags) {
    const name = raw.trim();
    const key = foldCase(name);
    if (name === '' || seen.has(key)) continue;
    seen.add(key);
    out.push(name);
  }
  return out;
}

/** Replaces the screenshot's tags; a tag that loses its last screenshot stays. */
function tagStatements(screenshotId: SqlValue, tags: string[]): Statement[] {
  const statements: Statement[] = [
    { sql: 'DELETE FROM screenshot_tags WHERE screenshot_id = $1', values: [screenshotId] },
  ];
  for (const name of distinctTags(tags)) {
    // An existing tag keeps the spelling it was first stored with.
    statements.push({ sql: 'INSERT INTO tags (name) VALUES ($1) ON CONFLICT (name) DO NOTHING', values: [name] });
    statements.push({
      sql: 'INSERT INTO screenshot_tags (screenshot_id, tag_id) SELECT $1, id FROM tags WHERE name = $2',
      values: [screenshotId, name],
    });
  }
  return statements;
}

const trimmedOrNull = (text: string | null | undefined): string | null => {
  const t = text?.trim() ?? '';
  return t === '' ? null : t;
};

export async function createScreenshot(shot: NewScreenshot): Promise<number> {
  const ext = mimeToExt(shot.image.type);
  if (ext === null) throw translate('upload.onlyPngJpg');
  const bytes = new Uint8Array(await shot.image.arrayBuffer());
  const filePath = await saveScreenshotFile(bytes, ext, monthPath(shot.chartTime));
  try {
    const ids = await dbTransaction([
      {
        sql: `INSERT INTO screenshots (file_path, chart_time, timeframe, symbol, source, note)
              VALUES ($1, $2, $3, $4, $5, $6)`,
        values: [filePath, shot.chartTime, shot.timeframe, shot.symbol, shot.source, trimmedOrNull(shot.note)],
      },
      ...tagStatements(insertIdRef(0), shot.tags),
    ]);
    return ids[0];
  } catch (error) {
    // No row points at the file now; the error the trader needs is the row's.
    await deleteScreenshotFile(filePath).catch(() => undefined);
    throw error;
  }
}

const FIELD_COLUMNS: Record<keyof ScreenshotFields, string> = {
  chartTime: 'chart_time',
  timeframe: 'timeframe',
  source: 'source',
  note: 'note',
};

export async function updateScreenshot(id: number, fields: ScreenshotFields): Promise<void> {
  // Column names come from the fixed map only, never from the caller's keys.
  const given = (Object.keys(fields) as (keyof ScreenshotFields)[]).filter(
    (k) => Object.hasOwn(FIELD_COLUMNS, k) && fields[k] !== undefined,
  );
  if (given.length === 0) return;
  const sets = given.map((k, i) => `${FIELD_COLUMNS[k]} = $${i + 1}`).join(', ');
  const db = await getDb();
  await db.execute(`UPDATE screenshots SET ${sets} WHERE id = $${given.length + 1}`, [
    ...given.map((k) => fields[k] ?? null),
    id,
  ]);
}

export async function setScreenshotTags(id: number, tags: string[]): Promise<void> {
  await dbTransaction(tagStatements(id, tags));
}

export async function deleteScreenshot(shot: Screenshot): Promise<void> {
  await dbTransaction(
    ['screenshot_tags', 'trade_screenshots', 'ai_analyses', 'screenshot_drawings'].map((table) => ({
      sql: `DELETE FROM ${table} WHERE screenshot_id = $1`,
      values: [shot.id],
    })).concat([{ sql: 'DELETE FROM screenshots WHERE id = $1', values: [shot.id] }]),
  );
  await deleteScreenshotFile(shot.filePath);
}
