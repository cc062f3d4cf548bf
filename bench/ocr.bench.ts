// Reading one 1920×1080 chart screenshot in Chromium: the price axis by OCR
// (the engine's first start, then warm) and the candles from its pixels, each
// printed beside the time to decode the same image in the same run.
import { chromium } from 'playwright-core';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';
import { bench, describe } from 'vitest';
import { CHROMIUM_ARGS } from '../e2e/harness';
import { ocrEngineFiles } from '../ui/vite.config';

const once = { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 };
const root = fileURLToPath(new URL('./ocr/', import.meta.url));
const repo = fileURLToPath(new URL('..', import.meta.url));

describe('chart image reading', () => {
  bench(
    'OCR calibration and candle detection of chart screenshots',
    async () => {
      const server = await createServer({
        root,
        configFile: false,
        logLevel: 'error',
        plugins: [ocrEngineFiles()],
        server: { host: '127.0.0.1', port: 0, fs: { allow: [repo] } },
      });
      await server.listen();
      const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
      try {
        const page = await browser.newPage();
        await page.goto(server.resolvedUrls!.local[0]);
        await page.waitForFunction(() => 'runBench' in window);
        const r = await page.evaluate(() => (window as unknown as { runBench: () => Promise<Record<string, number | string>> }).runBench());
        const f = (key: string) => (r[key] as number).toFixed(0);
        const ratio = (key: string) => ((r[key] as number) / (r.decode as number)).toFixed(1);
        console.log(`decode (baseline): ${f('decode')} ms`);
        console.log(`OCR calibration, engine start included: ${f('ocrFirst')} ms = ${ratio('ocrFirst')} × decode`);
        console.log(`OCR calibration, warm engine: ${f('ocrWarm')} ms = ${ratio('ocrWarm')} × decode (${r.labels} labels; ${r.axis})`);
        console.log(`candle detection: ${f('detect')} ms = ${ratio('detect')} × decode (${r.candles} candles)`);
        console.log(
          `candle detection, 800×450 JPEG with volume in the pane: ${f('volumeDetect')} ms = ${((r.volumeDetect as number) / (r.volumeDecode as number)).toFixed(1)} × its decode of ${f('volumeDecode')} ms (${r.volumeCandles} candles; first run ${f('volumeFirst')} ms)`,
        );
        for (const [key, what] of [
          ['hollow', '800×450 JPEG with hollow candles'],
          ['averages', '800×450 PNG with three moving averages over the candles'],
        ])
          console.log(
            `candle detection, ${what}: ${f(`${key}Detect`)} ms = ${((r[`${key}Detect`] as number) / (r[`${key}Decode`] as number)).toFixed(1)} × its decode of ${f(`${key}Decode`)} ms (${r[`${key}Candles`]} candles)`,
          );
      } finally {
        await browser.close();
        await server.close();
      }
    },
    once,
  );
});
