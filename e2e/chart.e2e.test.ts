// The price chart in a real browser: it shows exactly its candles, the first
// one half a slot from the left edge and the future slots empty on the right.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';
import { buildHost, openHost, type BuiltHost } from './host';

let s: Session;
let host: BuiltHost;

beforeAll(async () => {
  host = await buildHost('chart');
  s = await openSession();
  await openHost(s, host);
});
afterAll(async () => {
  await s?.close();
  host?.remove();
});

describe('price chart', () => {
  it('with 30 candles and 3 future slots leaves exactly 3 slots empty on the right', async () => {
    // The overlay boxes are placed from the chart's own coordinates: the
    // shade starts half a slot left of the first candle, the future box at
    // the right edge of the last candle and runs to the pane's edge.
    const geometry = () =>
      s.page.evaluate(() => {
        const box = (sel: string) => {
          const r = document.querySelector(sel)?.getBoundingClientRect();
          const pane = document.querySelector('.pc-overlay')?.getBoundingClientRect();
          return r && pane ? { left: r.left - pane.left, width: r.width } : null;
        };
        return { shade: box('.pc-shade'), future: box('.pc-future') };
      });
    // In slots, to a tenth: a slot is about 23 px here, so a pixel of
    // rounding stays well inside.
    const tenth = (n: number) => Math.round(n * 10) / 10;
    await expect
      .poll(
        async () => {
          const { shade, future } = await geometry();
          if (!shade || !future) return null;
          const slot = (future.left + future.width) / 33;
          return { shadeLeft: tenth(shade.left / slot), emptySlots: tenth(future.width / slot) };
        },
        { timeout: 10_000 },
      )
      .toEqual({ shadeLeft: 0, emptySlots: 3 });
  });
});
