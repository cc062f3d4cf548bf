// The page the OCR benchmark drives in Chromium: a 1920×1080 chart drawn here
// (axis labels on the right, 150 candles), then the same image decoded, its
// price axis read and its candles found — the pane framed from the pixels,
// volume left out, grey candles looked for — each timed; and the same for
// charts drawn by a charting library: volume in its pane, hollow candles,
// moving averages over the candles.
import { priceAtY } from '../../ui/timeline/calibration';
import { candleSearchArea } from '../../ui/timeline/chartFrame';
import { detectImageCandles } from '../../ui/timeline/imageCandles';
import { loadImagePixels } from '../../ui/timeline/imagePixels';
import { readPriceAxis } from '../../ui/timeline/ocr/engine';

const W = 1920;
const H = 1080;

async function chart(): Promise<string> {
  const c = document.createElement('canvas');
  c.width = W;
  c.height = H;
  const g = c.getContext('2d')!;
  g.fillStyle = '#131722';
  g.fillRect(0, 0, W, H);
  g.strokeStyle = '#2a2e39';
  g.fillStyle = '#b2b5be';
  g.font = '13px sans-serif';
  g.textBaseline = 'middle';
  for (let k = 0; k < 12; k++) {
    const y = 60 + 80 * k;
    g.beginPath();
    g.moveTo(0, y);
    g.lineTo(1760, y);
    g.stroke();
    g.fillText((2700 - 5 * k).toFixed(2).replace(/^(\d)(\d{3})/, '$1,$2'), 1790, y);
  }
  let price = 540;
  let seed = 11;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let i = 0; i < 150; i++) {
    const open = price;
    price = Math.min(900, Math.max(150, price + (random() - 0.5) * 40 + Math.sin(i / 12) * 8));
    const top = Math.min(open, price) - random() * 15;
    const bottom = Math.max(open, price) + random() * 15;
    g.fillStyle = price < open ? '#26a69a' : '#ef5350';
    const x = 20 + 11.5 * i;
    g.fillRect(x + 3, top, 1, bottom - top);
    g.fillRect(x, Math.min(open, price), 7, Math.max(2, Math.abs(price - open)));
  }
  const blob: Blob = await new Promise((resolve) => c.toBlob((b) => resolve(b!), 'image/png'));
  return URL.createObjectURL(blob);
}

async function timed<T>(work: () => Promise<T> | T): Promise<{ ms: number; value: T }> {
  const t0 = performance.now();
  const value = await work();
  return { ms: performance.now() - t0, value };
}

const median = (xs: number[]) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];

(window as unknown as { runBench: () => Promise<Record<string, number | string>> }).runBench = async () => {
  const url = await chart();
  const decodes: number[] = [];
  for (let i = 0; i < 5; i++) decodes.push((await timed(() => loadImagePixels(url))).ms);
  const first = await timed(() => readPriceAxis(url));
  const warm: number[] = [];
  let reading = first.value;
  for (let i = 0; i < 3; i++) {
    const r = await timed(() => readPriceAxis(url));
    warm.push(r.ms);
    reading = r.value;
  }
  if (!reading) throw new Error('the axis was not read');
  const pixels = await loadImagePixels(url);
  const detects: number[] = [];
  let candles = 0;
  for (let i = 0; i < 5; i++) {
    const r = await timed(() => detectImageCandles(pixels, candleSearchArea(pixels, reading!.calibration)));
    detects.push(r.ms);
    candles = r.value.length;
  }
  const c = reading.calibration;

  // Charts drawn by a library as traders save them: volume bars in the candle
  // pane; hollow candles; moving averages drawn over the candles.
  const library = async (file: string) => {
    const fixture = new URL(`../../e2e/fixtures/charts/${file}`, import.meta.url).href;
    const fixtureReading = await readPriceAxis(fixture);
    const fixtureDecodes: number[] = [];
    const fixtureDetects: number[] = [];
    let fixtureCandles = 0;
    // Each decode is followed by a detection on its pixels, as the page reads a
    // screenshot once per step, so a machine busy with other work slows both
    // alike; the first, unoptimised detection is shown beside the settled median.
    for (let i = 0; i < 15; i++) {
      const decoded = await timed(() => loadImagePixels(fixture));
      fixtureDecodes.push(decoded.ms);
      const r = await timed(() => detectImageCandles(decoded.value, candleSearchArea(decoded.value, fixtureReading?.calibration ?? null)));
      fixtureDetects.push(r.ms);
      fixtureCandles = r.value.length;
    }
    return { first: fixtureDetects[0], decode: median(fixtureDecodes), detect: median(fixtureDetects), candles: fixtureCandles };
  };
  const volume = await library('lwc-dark-volume.jpg');
  const hollow = await library('lwc-light-hollow.jpg');
  const averages = await library('lwc-dark-averages.png');
  return {
    volumeFirst: volume.first,
    volumeDecode: volume.decode,
    volumeDetect: volume.detect,
    volumeCandles: volume.candles,
    hollowDecode: hollow.decode,
    hollowDetect: hollow.detect,
    hollowCandles: hollow.candles,
    averagesDecode: averages.decode,
    averagesDetect: averages.detect,
    averagesCandles: averages.candles,
    decode: median(decodes),
    ocrFirst: first.ms,
    ocrWarm: median(warm),
    detect: median(detects),
    labels: reading.labels,
    candles,
    axis: `${priceAtY(c, 60).toFixed(2)} at row 60, ${priceAtY(c, 940).toFixed(2)} at row 940`,
  };
};
