// The minimum time a page keeps its skeleton after a path change, so pages
// never flash in half-loaded.

export const MIN_SKELETON_MS = 500;

/**
 * How long a page just opened keeps its skeleton. The first page of the run
 * opens behind the entry page's start screen, the same skeleton, which has
 * shown since the window first painted (`startScreenPainted`): only what is
 * left of the minimum is kept, so a start whose page is ready does not sit
 * idle behind a skeleton that has long done its job. Without a paint time
 * the whole minimum is kept.
 */
export function skeletonTimeLeft(now: number, startScreenPainted: number | undefined, afterFirstPage: boolean): number {
  if (afterFirstPage || startScreenPainted === undefined) return MIN_SKELETON_MS;
  return Math.max(0, MIN_SKELETON_MS - (now - startScreenPainted));
}
