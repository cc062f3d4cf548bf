// The arithmetic of the image viewer: fit, zoom limits and pan clamping.

/** The largest scale: 400 % of the image's own pixels, and at least twice the fit. */
export function maxScale(fit: number): number {
  return Math.max(2, 4 / fit);
}

export const clampScale = (scale: number, fit: number) => Math.min(Math.max(scale, 1), maxScale(fit));

/** A pan offset kept within half the overflow of the scaled image over the frame. */
export function clampPan(offset: number, displayed: number, scale: number, frame: number): number {
  const overflow = Math.max(0, displayed * scale - frame);
  return Math.min(Math.max(offset, -overflow / 2), overflow / 2);
}

/** The view after zooming to `next` around a point given relative to the frame's centre. */
export function zoomAround(view: { scale: number; x: number; y: number }, next: number, px: number, py: number) {
  const k = next / view.scale;
  return { scale: next, x: px - (px - view.x) * k, y: py - (py - view.y) * k };
}
