// The drawing document: everything marked on one screenshot (zones, lines,
// the price calibration, the trend label, the AI's note, pattern and image
// reading), stored as one JSON text per screenshot in `screenshot_drawings`.
// All coordinates are pixels of the full-size image.
import { getDb } from '../../db';
import type { PriceCalibration } from '../calibration';

export type Tone = 'support' | 'resistance' | 'neutral';
export type ShapeSource = 'manual' | 'candles' | 'image' | 'ai';

interface ShapeBase {
  id: string;
  tone: Tone;
  source: ShapeSource;
}

export interface ZoneShape extends ShapeBase {
  kind: 'zone';
  y1: number;
  y2: number;
  key?: boolean;
}

export interface LineShape extends ShapeBase {
  kind: 'line' | 'arrow';
  x1: number;
  y1: number;
  x2: number;
  y2: number;
  role?: 'trend' | 'pattern';
  label?: string;
  touches?: number;
}

export type DrawingShape = ZoneShape | LineShape;

export interface DrawingTrend {
  dir: 'up' | 'down' | 'range';
  tf: string;
  source: 'candles' | 'image' | 'ai';
  overall?: 'up' | 'down' | 'range';
}

export interface DrawingNote {
  text: string;
  provider: string;
  model: string;
  structure?: string;
  pattern?: string;
  above?: string;
  below?: string;
}

export interface DrawingDocument {
  shapes: DrawingShape[];
  calibration: PriceCalibration | null;
  trend: DrawingTrend | null;
  note: DrawingNote | null;
  pattern?: { pattern: unknown; window: number; source: 'image' | 'candles' } | null;
  imageRead?: { read: unknown; provider: string; model: string; at: number };
}

export const emptyDrawing: DrawingDocument = { shapes: [], calibration: null, trend: null, note: null };

/** Eight base-36 digits of a random fraction. */
export function newShapeId(): string {
  return Math.random().toString(36).slice(2, 10).padEnd(8, '0');
}

export function isEmptyDrawing(doc: DrawingDocument): boolean {
  return doc.shapes.length === 0 && !doc.calibration && !doc.trend && !doc.note && !doc.pattern && !doc.imageRead;
}

/** A stored text as a document; anything unreadable is the empty one. */
export function parseDrawing(text: string | null | undefined): DrawingDocument {
  if (text == null) return emptyDrawing;
  try {
    const parsed: unknown = JSON.parse(text);
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return emptyDrawing;
    const doc = { ...emptyDrawing, ...(parsed as Partial<DrawingDocument>) };
    // Restored or hand-edited rows may hold anything under `shapes`.
    if (!Array.isArray(doc.shapes)) doc.shapes = [];
    return doc;
  } catch {
    return emptyDrawing;
  }
}

/** The stored document; rejects only when the database cannot be read. */
export async function loadDrawing(screenshotId: number): Promise<DrawingDocument> {
  const db = await getDb();
  const rows = await db.select<Array<{ data_json: string }>>(
    'SELECT data_json FROM screenshot_drawings WHERE screenshot_id = $1',
    [screenshotId],
  );
  return parseDrawing(rows[0]?.data_json);
}

export async function saveDrawing(screenshotId: number, doc: DrawingDocument): Promise<void> {
  const db = await getDb();
  if (isEmptyDrawing(doc)) {
    await db.execute('DELETE FROM screenshot_drawings WHERE screenshot_id = $1', [screenshotId]);
    return;
  }
  await db.execute(
    `INSERT INTO screenshot_drawings (screenshot_id, data_json) VALUES ($1, $2)
     ON CONFLICT(screenshot_id) DO UPDATE SET data_json = excluded.data_json, updated_at = datetime('now')`,
    [screenshotId, JSON.stringify(doc)],
  );
}
