// The entry module. Before anything shows it starts reading the appearance
// settings (the first read also starts the one database load of the run), the
// saved session with the claim of the journal, and for a signed-in start
// whether the first-run setup is due; without waiting for any of them it
// renders the root of the interface.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router-dom';
import { AccountProvider, readAccountAtStart } from '../account/AccountProvider';
import { getDb, getSettings } from '../db';
import { I18nProvider } from '../i18n/I18nProvider';
import { startOnboardingCheck } from '../journal/onboarding/OnboardingGate';
import {
  applyFont,
  applyFontWeight,
  applyTheme,
  applyZoom,
  isFontFamily,
  isFontWeight,
  isTheme,
  isZoomLevel,
} from './appearance';
import { DatabaseGate } from './gate/DatabaseGate';
import { installPageScripts } from './page_scripts';
import { appRouter } from './router';
import { UpdateProgressDialog } from '../update/UpdateProgressDialog';
import './styles/main.css';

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

installPageScripts();
// The tree renders at once, in parallel with the reads. Until its first
// element is in, the entry page's start screen shows (already in the stored
// theme and zoom when the core could read them; otherwise the page shows
// itself only once it wears them, see base.css).
void applyStoredAppearance().finally(() => document.documentElement.removeAttribute('data-appearance'));
void readAccountAtStart(getDb()).then((shown) => {
  if (shown) startOnboardingCheck();
});
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <I18nProvider>
      <DatabaseGate>
        <AccountProvider>
          <RouterProvider router={appRouter} />
          <UpdateProgressDialog />
        </AccountProvider>
      </DatabaseGate>
    </I18nProvider>
  </StrictMode>,
);
