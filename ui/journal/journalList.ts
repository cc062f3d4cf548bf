// The journal list's paging, apart from the page so it can be checked
// without a browser.
import type { Period } from '../trades/stats';

export const journalPageSizes = [10, 25, 50, 100] as const;
export const DEFAULT_PAGE_SIZE = 25;

/** The stored page size when it is one of the offered sizes. */
export function pageSizeOf(stored: string | null): number {
  const n = Number(stored);
  return (journalPageSizes as readonly number[]).includes(n) ? n : DEFAULT_PAGE_SIZE;
}

export type PageEntry = number | 'gap';

/** First, last, and the pages next to the current one, with a gap mark where pages are skipped. */
export function journalPageList(current: number, count: number): PageEntry[] {
  const pages = [...new Set([1, count, current - 1, current, current + 1])]
    .filter((p) => p >= 1 && p <= count)
    .sort((a, b) => a - b);
  const out: PageEntry[] = [];
  pages.forEach((p, i) => {
    if (i > 0 && p - pages[i - 1] > 1) out.push('gap');
    out.push(p);
  });
  return out;
}

export interface PageWindow {
  page: number;
  count: number;
  from: number;
  to: number;
}

/** The current page clamped to the page count, and the 1-based range of rows it shows. */
export function pageWindow(page: number, size: number, total: number): PageWindow {
  const count = Math.max(1, Math.ceil(total / size));
  const p = Math.min(Math.max(1, page), count);
  return { page: p, count, from: total === 0 ? 0 : (p - 1) * size + 1, to: Math.min(total, p * size) };
}

export const periodKey: Record<Period, 'thisWeek' | 'thisMonth' | 'allTime'> = {
  'This week': 'thisWeek',
  'This month': 'thisMonth',
  'All time': 'allTime',
};
