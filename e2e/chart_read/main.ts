// The page the chart-reading journey drives in Chromium: a screenshot goes the
// whole way the drawing toolbar takes it — its price axis read by the shipped
// OCR engine, the plot taken from that reading, the candles found in its
// pixels and the automatic levels made from them — with nothing handed in but
// the image.
import { levelsFromImage } from '../../ui/timeline/autoLevels';
import type { PriceCalibration } from '../../ui/timeline/calibration';
import { imageCandles, type ImageCandle } from '../../ui/timeline/imageCandles';
import { loadImage } from '../../ui/timeline/imagePixels';
import { readPriceAxis } from '../../ui/timeline/ocr/engine';
import type { Screenshot } from '../../ui/screenshots/api';

export interface ChartRead {
  calibration: PriceCalibration | null;
  labels: number;
  candles: ImageCandle[];
  /** The automatic zones' rows, top and bottom, when the axis was read. */
  zones: Array<{ y1: number; y2: number }> | null;
}

(window as unknown as { readChart: (url: string) => Promise<ChartRead> }).readChart = async (url) => {
  const image = await loadImage(url);
  const size = { width: image.naturalWidth, height: image.naturalHeight };
  const reading = await readPriceAxis(url);
  const calibration = reading?.calibration ?? null;
  const shot = { url, timeframe: 'H1' } as Screenshot;
  const candles = await imageCandles(shot, calibration, size);
  let zones: ChartRead['zones'] = null;
  if (calibration) {
    const levels = await levelsFromImage(shot, { shapes: [], calibration, trend: null, note: null }, size);
    zones = levels.ok ? levels.drawing.shapes.map((s) => s as unknown as { y1: number; y2: number }) : [];
  }
  return { calibration, labels: reading?.labels ?? 0, candles, zones };
};
