// The OCR engine: one Tesseract web worker for the life of the interface,
// made on first use. Its script, cores and English model are the program's
// own files under /tesseract/, so reading an axis sends nothing anywhere and
// works offline; the worker is a plain script file (our policy allows no blob
// workers) and the model is never cached outside the program.
import { createWorker, OEM, PSM, type Worker } from 'tesseract.js';
import { candlesEnd } from '../chartFrame';
import { loadImage, pixelsOf } from '../imagePixels';
import { AXIS_SCALE, axisLabels, axisStripLeft, binarizeAxisStrip, fitPriceAxis, type AxisReading, type AxisWord } from './priceAxis';

let engine: Promise<Worker> | null = null;

/** Columns left between the newest candle and the strip read. */
const AXIS_GAP = 2;

function enginePath(name = ''): string {
  return new URL(`/tesseract/${name}`, document.baseURI).href;
}

/** The worker, made once; a failed start is forgotten so the next call tries again. */
export function ocrEngine(): Promise<Worker> {
  if (!engine) {
    const starting = (async () => {
      const worker = await createWorker('eng', OEM.LSTM_ONLY, {
        workerPath: enginePath('worker.min.js'),
        corePath: enginePath(),
        langPath: enginePath().replace(/\/$/, ''),
        workerBlobURL: false,
        cacheMethod: 'none',
        gzip: true,
      });
      await worker.setParameters({
        tessedit_char_whitelist: '0123456789,.',
        tessedit_pageseg_mode: PSM.SPARSE_TEXT,
      });
      return worker;
    })();
    starting.catch(() => {
      if (engine === starting) engine = null;
    });
    engine = starting;
  }
  return engine;
}

interface Block {
  paragraphs?: Array<{ lines?: Array<{ words?: Array<{ text: string; bbox: { x0: number; y0: number; y1: number } }> }> }>;
}

function wordsOf(blocks: readonly Block[] | null | undefined): AxisWord[] {
  const out: AxisWord[] = [];
  for (const block of blocks ?? [])
    for (const paragraph of block.paragraphs ?? [])
      for (const line of paragraph.lines ?? [])
        for (const word of line.words ?? [])
          out.push({ text: word.text, left: word.bbox.x0, top: word.bbox.y0, bottom: word.bbox.y1 });
  return out;
}

/**
 * The right-hand strip, enlarged and made black on white, ready to read. It
 * starts past the newest candle when candles reach into the usual strip: the
 * engine reads no words at all from a strip full of candles.
 */
export function axisCanvas(image: HTMLImageElement): {
  canvas: HTMLCanvasElement;
  left: number;
} {
  const end = candlesEnd(pixelsOf(image));
  const left = Math.max(axisStripLeft(image.width), end === null ? 0 : Math.min(image.width - 1, end + AXIS_GAP));
  const strip = image.width - left;
  const canvas = document.createElement('canvas');
  canvas.width = strip * AXIS_SCALE;
  canvas.height = image.height * AXIS_SCALE;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('canvas unavailable');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(image, left, 0, strip, image.height, 0, 0, canvas.width, canvas.height);
  const pixels = ctx.getImageData(0, 0, canvas.width, canvas.height);
  binarizeAxisStrip(pixels.data);
  ctx.putImageData(pixels, 0, 0);
  return { canvas, left };
}

/**
 * Reads the printed prices of a screenshot's axis and fits the calibration
 * they agree on; null when no line is carried by enough labels. Rejects when
 * the engine cannot start or read.
 */
export async function readPriceAxis(url: string): Promise<AxisReading | null> {
  const [worker, image] = await Promise.all([ocrEngine(), loadImage(url)]);
  const { canvas, left } = axisCanvas(image);
  const { data } = await worker.recognize(canvas, {}, { blocks: true, text: false });
  return fitPriceAxis(axisLabels(wordsOf(data.blocks as Block[] | null), left));
}
