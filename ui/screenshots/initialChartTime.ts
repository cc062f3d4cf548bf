// The first guess of a screenshot's chart time, and where it came from, so the
// dialog can tell the trader how far to trust it.
import { chartTimeFromFileName, toLocalIso } from '../shell/localTime';

export type ChartTimeOrigin = 'fileName' | 'modified' | 'now';

export interface IncomingImage {
  blob: Blob;
  fileName?: string;
  lastModified?: number;
}

export function initialChartTime(
  image: { fileName?: string; lastModified?: number },
  now: number = Date.now(),
): { chartTime: string; origin: ChartTimeOrigin } {
  const fromName = image.fileName ? chartTimeFromFileName(image.fileName) : null;
  if (fromName !== null) return { chartTime: fromName, origin: 'fileName' };
  if (image.lastModified !== undefined && Number.isFinite(image.lastModified)) {
    return { chartTime: toLocalIso(image.lastModified), origin: 'modified' };
  }
  return { chartTime: toLocalIso(now), origin: 'now' };
}

/** The pill colour of a tag everywhere on the timeline. */
export function tagTone(tag: string): 'bull' | 'bear' | 'neutral' {
  const lower = tag.toLowerCase();
  if (lower.includes('uptrend')) return 'bull';
  if (lower.includes('downtrend')) return 'bear';
  return 'neutral';
}

/** Tag suggestions: not already a tag, containing the typed text (both without case), at most 8. */
export function tagSuggestions(typed: string, tags: readonly string[], suggestions: readonly string[]): string[] {
  const needle = typed.toLowerCase();
  const have = new Set(tags.map((t) => t.toLowerCase()));
  return suggestions.filter((s) => !have.has(s.toLowerCase()) && s.toLowerCase().includes(needle)).slice(0, 8);
}

/** The tag list after committing a typed tag; a duplicate in any letter case changes nothing. */
export function withTag(tags: readonly string[], typed: string): string[] {
  const name = typed.trim();
  if (name === '' || tags.some((t) => t.toLowerCase() === name.toLowerCase())) return [...tags];
  return [...tags, name];
}
