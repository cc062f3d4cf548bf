// Chart images drawn in the test browser, for journeys that read a chart
// from its pixels.
import type { Page } from 'playwright-core';

/**
 * A light 1200 × 700 chart as PNG bytes: six axis labels 2,650.00 … 2,600.00
 * on rows 100 … 600 at the right, and 80 candles swinging between rows 176
 * and 524, one every 12 columns from column 20.
 */
export function swingingChartPng(page: Page): Promise<number[]> {
  return page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 1200;
    c.height = 700;
    const g = c.getContext('2d')!;
    g.fillStyle = '#ffffff';
    g.fillRect(0, 0, c.width, c.height);
    g.fillStyle = '#131722';
    g.font = '15px sans-serif';
    g.textBaseline = 'middle';
    for (let k = 0; k < 6; k++) {
      const price = (2650 - 10 * k).toFixed(2).replace(/^(\d)(\d{3})/, '$1,$2');
      g.fillText(price, 1090, 100 + 100 * k);
    }
    for (let i = 0; i < 80; i++) {
      const mid = 350 + 150 * Math.sin((2 * Math.PI * i) / 20);
      const bull = Math.cos((2 * Math.PI * i) / 20) > 0;
      g.fillStyle = bull ? '#26a69a' : '#ef5350';
      const x = 20 + 12 * i;
      g.fillRect(x + 3, mid - 24, 1, 48);
      g.fillRect(x, mid - 14, 7, 28);
    }
    const blob: Blob = await new Promise((resolve) => c.toBlob((b) => resolve(b!), 'image/png'));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  });
}
