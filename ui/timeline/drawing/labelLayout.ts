// Placing text boxes over the chart: measured in the page's font, kept inside
// the visible part of the image, and pushed right past boxes already placed.

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

let measureCanvas: CanvasRenderingContext2D | null | undefined;

/** Width of a text at a size, weight 600; estimated where no canvas can measure. */
export function textWidth(text: string, size: number): number {
  if (measureCanvas === undefined) {
    try {
      measureCanvas = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d');
    } catch {
      measureCanvas = null;
    }
  }
  if (!measureCanvas) return 0.62 * size * text.length;
  const family = typeof document === 'undefined' ? 'sans-serif' : getComputedStyle(document.body).fontFamily || 'sans-serif';
  measureCanvas.font = `600 ${size}px ${family}`;
  return measureCanvas.measureText(text).width;
}

const overlaps = (a: Box, b: Box, margin: number) =>
  a.x < b.x + b.w + margin && b.x < a.x + a.w + margin && a.y < b.y + b.h + margin && b.y < a.y + a.h + margin;

/** Moves a box right until it clears every placed box by the margin. */
export function pushRight(box: Box, placed: readonly Box[], margin: number): Box {
  let b = { ...box };
  for (let moved = true; moved; ) {
    moved = false;
    for (const p of placed) {
      if (overlaps(b, p, margin)) {
        b = { ...b, x: p.x + p.w + margin };
        moved = true;
      }
    }
  }
  return b;
}

export function clampInto(box: Box, area: Box, margin: number): Box {
  const x = Math.min(Math.max(box.x, area.x + margin), area.x + area.w - margin - box.w);
  const y = Math.min(Math.max(box.y, area.y + margin), area.y + area.h - margin - box.h);
  return { ...box, x: Math.max(x, area.x + margin), y: Math.max(y, area.y + margin) };
}
