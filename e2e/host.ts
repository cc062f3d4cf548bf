// Test hosts: a small page that mounts one piece of the interface on its own,
// for pieces no page of the program shows yet. The host is bundled by Vite
// like the program's own page and served on the core's origin, so the piece
// talks to the real core through the real bridge.
import { readFile } from 'node:fs/promises';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import { build } from 'vite';
import type { Session } from './harness';

const HOST_BASE = '/__host/';
const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

export interface BuiltHost {
  dir: string;
  /** The page that loads the bundle, made here rather than kept per host. */
  html: string;
  remove(): void;
}

/** Bundles `e2e/hosts/<name>.tsx` and what it imports. */
export async function buildHost(name: string): Promise<BuiltHost> {
  const root = fileURLToPath(new URL('./hosts/', import.meta.url));
  const dir = mkdtempSync(join(tmpdir(), 'vantorell-host-'));
  const out = await build({
    root,
    base: HOST_BASE,
    configFile: false,
    logLevel: 'warn',
    plugins: [react()],
    build: {
      outDir: dir,
      emptyOutDir: true,
      assetsInlineLimit: 0,
      target: 'es2022',
      // One chunk is fine for a page that only tests load.
      chunkSizeWarningLimit: 10_000,
      rollupOptions: { input: join(root, `${name}.tsx`), output: { entryFileNames: 'host.js', assetFileNames: '[name][extname]' } },
    },
  });
  const files = (Array.isArray(out) ? out : [out]).flatMap((o) => ('output' in o ? o.output : [])).map((f) => f.fileName);
  const sheets = files.filter((f) => f.endsWith('.css')).map((f) => `<link rel="stylesheet" href="${HOST_BASE}${f}">`);
  const html = `<!doctype html><html lang="en"><head><meta charset="UTF-8"><title>${name} host</title>${sheets.join('')}<script type="module" src="${HOST_BASE}host.js"></script></head><body><div id="root"></div></body></html>`;
  return { dir, html, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

/** Loads the host page in the session's browser, on the core's origin. */
export async function openHost(s: Session, host: BuiltHost): Promise<void> {
  await s.page.route(`${s.core.baseUrl}${HOST_BASE}**`, async (route) => {
    const path = normalize(decodeURIComponent(new URL(route.request().url()).pathname.slice(HOST_BASE.length)));
    if (path === 'index.html') return route.fulfill({ status: 200, contentType: 'text/html', body: host.html });
    if (path.startsWith('..')) return route.fulfill({ status: 404 });
    try {
      const body = await readFile(join(host.dir, path));
      await route.fulfill({ status: 200, contentType: TYPES[extname(path)] ?? 'application/octet-stream', body });
    } catch {
      await route.fulfill({ status: 404 });
    }
  });
  await s.page.goto(`${s.core.baseUrl}${HOST_BASE}index.html?key=${s.core.key}`);
}
