export interface Box {
  top: number;
  bottom: number;
  left: number;
}

/**
 * Where a pop-over goes: 6 px below its anchor, or above it when it would
 * run past the window's bottom margin (never closer than 8 px to the top),
 * and moved left when it would run past the right margin.
 */
export function popoverPlacement(
  anchor: Box,
  panel: { width: number; height: number },
  windowWidth: number,
  windowHeight: number,
): { top: number; left: number } {
  let top = anchor.bottom + 6;
  if (top + panel.height > windowHeight - 8) top = Math.max(8, anchor.top - 6 - panel.height);
  const left = Math.min(anchor.left, windowWidth - panel.width - 8);
  return { top, left };
}
