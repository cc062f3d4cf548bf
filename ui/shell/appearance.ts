/// <reference types="vite/client" />
// The four appearance operations and their choice lists. Start-up applies the
// stored values once; the Display section calls the same operations when the
// trader picks another value, so a change shows at once and is also what the
// next start applies.
import poppins400 from '@fontsource/poppins/400.css?url';
import poppins500 from '@fontsource/poppins/500.css?url';
import poppins600 from '@fontsource/poppins/600.css?url';
import poppins700 from '@fontsource/poppins/700.css?url';
import openSansSheet from '@fontsource-variable/open-sans/wght.css?url';
import { invoke } from '../bridge';

export const themeOptions = ['light', 'dark', 'system'] as const;
export type Theme = (typeof themeOptions)[number];

export const fontFamilies = ['inter', 'arial', 'times', 'courier', 'poppins', 'openSans'] as const;
export type FontFamily = (typeof fontFamilies)[number];

export const fontWeights = ['normal', 'thick'] as const;
export type FontWeight = (typeof fontWeights)[number];

export const zoomLevels = ['0.9', '1', '1.1', '1.25'] as const;
export type ZoomLevel = (typeof zoomLevels)[number];

export const fontLabels: Readonly<Record<FontFamily, string>> = {
  inter: 'Inter',
  arial: 'Arial',
  times: 'Times New Roman',
  courier: 'Courier New',
  poppins: 'Poppins',
  openSans: 'Open Sans',
};

export const fontStacks: Readonly<Record<FontFamily, string>> = {
  inter: '"Inter Variable", ui-sans-serif, system-ui, sans-serif',
  arial: 'Arial, Helvetica, ui-sans-serif, sans-serif',
  times: '"Times New Roman", Times, ui-serif, serif',
  courier: '"Courier New", Courier, ui-monospace, monospace',
  poppins: 'Poppins, ui-sans-serif, system-ui, sans-serif',
  openSans: '"Open Sans Variable", ui-sans-serif, system-ui, sans-serif',
};

/** Faces carried with the interface that are fetched only once chosen. */
const onDemandSheets: Partial<Record<FontFamily, readonly string[]>> = {
  poppins: [poppins400, poppins500, poppins600, poppins700],
  openSans: [openSansSheet],
};

/** Fired on the window (no data) after the webview's zoom factor changed. */
export const ZOOM_CHANGED_EVENT = 'vantorell:zoom-changed';

const member =
  <T extends string>(list: readonly T[]) =>
  (value: unknown): value is T =>
    typeof value === 'string' && (list as readonly string[]).includes(value);

export const isTheme = member(themeOptions);
export const isFontFamily = member(fontFamilies);
export const isFontWeight = member(fontWeights);
export const isZoomLevel = member(zoomLevels);

/** The one window of the program carries this webview label. */
const WEBVIEW_LABEL = 'main';

let currentZoom = 1;

export function applyTheme(theme: string): void {
  const root = document.documentElement;
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
}

function loadSheet(href: string): Promise<void> {
  const existing = document.querySelector<HTMLLinkElement>(`link[rel="stylesheet"][href="${CSS.escape(href)}"]`);
  if (existing?.dataset.loaded === '1') return Promise.resolve();
  return new Promise((resolve, reject) => {
    const link = existing ?? document.createElement('link');
    link.addEventListener(
      'load',
      () => {
        link.dataset.loaded = '1';
        resolve();
      },
      { once: true },
    );
    link.addEventListener(
      'error',
      () => {
        // A failed sheet is removed so a later choice tries it afresh.
        link.remove();
        reject(new Error(`Could not load the style sheet ${href}`));
      },
      { once: true },
    );
    if (!existing) {
      link.rel = 'stylesheet';
      link.href = href;
      document.head.appendChild(link);
    }
  });
}

export async function applyFont(family: FontFamily): Promise<void> {
  const sheets = onDemandSheets[family];
  if (sheets) await Promise.all(sheets.map(loadSheet));
  document.documentElement.style.setProperty('--app-font', fontStacks[family]);
}

export function applyFontWeight(weight: string): void {
  document.documentElement.style.setProperty('--app-text-stroke', weight === 'thick' ? '0.3px' : '0px');
}

export async function applyZoom(level: string): Promise<void> {
  const value = Number(level);
  await invoke('plugin:webview|set_webview_zoom', { label: WEBVIEW_LABEL, value });
  // In a browser the loopback host accepts the call but the browser owns its
  // zoom, so the page scales itself to look as it does in the window.
  if (window.location.protocol !== 'vantorell:') {
    document.documentElement.style.setProperty('zoom', String(value));
  }
  currentZoom = value;
  window.dispatchEvent(new Event(ZOOM_CHANGED_EVENT));
}

/**
 * The pixel density canvases draw at. A whole device ratio is multiplied by
 * the zoom so zoomed canvases stay sharp; a fractional ratio is kept as it is.
 */
export function canvasPixelRatio(
  ratio: number = (typeof window !== 'undefined' && window.devicePixelRatio) || 1,
  zoom: number = currentZoom,
): number {
  return Number.isInteger(ratio) ? ratio * zoom : ratio;
}
