// The six candle timeframes and the spacing rules derived from their length.
// Other subsystems import these tables, so their shapes are a contract.

export const timeframes = ['M5', 'M15', 'M30', 'H1', 'H4', 'D1'] as const;
export type Timeframe = (typeof timeframes)[number];

export const timeframeSeconds: Record<Timeframe, number> = {
  M5: 300,
  M15: 900,
  M30: 1800,
  H1: 3600,
  H4: 14400,
  D1: 86400,
};

export function isTimeframe(value: unknown): value is Timeframe {
  return typeof value === 'string' && (timeframes as readonly string[]).includes(value);
}

/**
 * Largest spacing between neighbours that is still no gap: the length plus a
 * 75-minute daily break, and a whole extra day for D1 (one missing daily bar
 * is normal around holidays).
 */
export function maxBarGap(tf: Timeframe): number {
  const length = timeframeSeconds[tf];
  return tf === 'D1' ? length + 86400 : length + 4500;
}

/** How far behind the newest candle may stop and still count as "partly linked". */
export function lagWindow(tf: Timeframe): number {
  return Math.min(86400, 100 * timeframeSeconds[tf]);
}
