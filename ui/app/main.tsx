// The entry module. Before anything shows it starts reading the appearance
// settings (the first read also starts the one database load of the run) and
// the saved session with the claim of the journal; without waiting for any of
// them it loads and renders the root of the interface, and for a signed-in
// start checks whether the first-run setup is due. The entry itself holds only
// what these reads need: the rest of the interface is far larger, and
// evaluating it first would hold the reads back for as long as that takes.
import { readAccountAtStart } from '../account/startReads';
import { getDb, getSettings } from '../db';
import {
  applyFont,
  applyFontWeight,
  applyTheme,
  applyZoom,
  isFontFamily,
  isFontWeight,
  isTheme,
  isZoomLevel,
} from '../shell/appearance';
import { pageLoaderAt } from './pageLoaders';
import '../shell/styles/main.css';

/**
 * The entry page's start screen goes for good the moment the tree first puts
 * something into the root. The style sheet already hides it while the root
 * has content, but the tree may empty the root for a frame or two on its way
 * (a redirect, a provider still reading): without this the screen would come
 * back for those frames and go again.
 */
function retireStartScreenOnFirstRender(): void {
  const root = document.getElementById('root');
  const screen = document.querySelector('.vk-start-screen');
  if (!root || !screen) return;
  const watch = new MutationObserver(() => {
    if (root.firstChild === null) return;
    watch.disconnect();
    screen.remove();
  });
  watch.observe(root, { childList: true });
}

/**
 * Reads (in one query) and applies the stored appearance. Resolves once the
 * theme and the zoom are in place (or their read failed); the font may still
 * be loading.
 */
function applyStoredAppearance(): Promise<void> {
  return getSettings(['theme', 'font_family', 'ui_zoom', 'font_weight']).then(
    ({ theme, font_family: font, ui_zoom: zoom, font_weight: weight }) => {
      // A value outside the three choices is treated like no choice, so the
      // system's scheme decides instead of a stray attribute forcing light.
      applyTheme(isTheme(theme) ? theme : 'system');
      if (isFontWeight(weight)) applyFontWeight(weight);
      if (isFontFamily(font) && font !== 'inter') {
        applyFont(font).catch((e: unknown) => console.error('Failed to apply font', e));
      }
      return applyZoom(isZoomLevel(zoom) ? zoom : '1').catch((e: unknown) => console.error('Failed to apply zoom', e));
    },
    (e: unknown) => console.error('Failed to load appearance', e),
  );
}

// The tree renders as soon as its code is in, in parallel with the reads.
// Until its first element is in, the entry page's start screen shows (already
// in the stored theme and zoom when the core could read them; otherwise the
// page shows itself only once it wears them, see base.css).
void applyStoredAppearance().finally(() => document.documentElement.removeAttribute('data-appearance'));
retireStartScreenOnFirstRender();
const shown = readAccountAtStart(getDb());
void import('./root').then(({ renderRoot }) => renderRoot(shown));
// A signed-in start opens on the page of the window's address: its code is
// fetched beside the root's rather than once the guards let the page mount.
void shown.then((yes) => (yes ? pageLoaderAt(window.location.hash)?.() : undefined)).catch(() => undefined);
