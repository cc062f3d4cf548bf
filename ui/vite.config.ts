import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('.', import.meta.url));
const require = createRequire(import.meta.url);

/**
 * The OCR engine's own files, served from `/tesseract/` of the page's origin:
 * the worker script (loaded as a file, never a blob), the LSTM-only cores the
 * engine picks from by the webview's SIMD support, and the English LSTM model.
 * Nothing of the engine is ever fetched from elsewhere.
 */
export function ocrEngineFiles(): Plugin {
  const pkg = (name: string) => dirname(require.resolve(`${name}/package.json`));
  const files: Array<[string, string]> = [
    ['worker.min.js', join(pkg('tesseract.js'), 'dist/worker.min.js')],
    ...['tesseract-core-lstm.wasm.js', 'tesseract-core-simd-lstm.wasm.js', 'tesseract-core-relaxedsimd-lstm.wasm.js'].map(
      (name): [string, string] => [name, join(pkg('tesseract.js-core'), name)],
    ),
    ['eng.traineddata.gz', join(pkg('@tesseract.js-data/eng'), '4.0.0_best_int/eng.traineddata.gz')],
  ];
  const byName = new Map(files);
  return {
    name: 'ocr-engine-files',
    generateBundle() {
      for (const [name, path] of files) {
        this.emitFile({ type: 'asset', fileName: `tesseract/${name}`, source: readFileSync(path) });
      }
    },
    // The development server (the OCR benchmark's page) serves the same files.
    configureServer(server) {
      server.middlewares.use('/tesseract/', (req, res, next) => {
        const path = byName.get((req.url ?? '').replace(/^\//, '').split('?')[0]);
        if (!path) return next();
        res.setHeader('Content-Type', path.endsWith('.js') ? 'text/javascript' : 'application/gzip');
        res.end(readFileSync(path));
      });
    },
  };
}

export default defineConfig({
  root,
  base: '/',
  plugins: [react(), ocrEngineFiles()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // The page's policy allows no data: URLs and no inline code: every asset
    // must be a file of its own.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    target: 'es2022',
  },
});
