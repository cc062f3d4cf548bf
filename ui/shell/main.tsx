// The entry module. Before anything shows it starts reading the appearance
// settings (the first read also starts the one database load of the run) and,
// without waiting for them, renders the root of the interface.
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router-dom';
import { AccountProvider } from '../account/AccountProvider';
import { getSetting } from '../db';
import { I18nProvider } from '../i18n/I18nProvider';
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
import './styles/main.css';

function applyStoredAppearance(): void {
  getSetting('theme').then(
    // A value outside the three choices is treated like no choice, so the
    // system's scheme decides instead of a stray attribute forcing light.
    (theme) => applyTheme(isTheme(theme) ? theme : 'system'),
    (e: unknown) => console.error('Failed to load theme', e),
  );

  Promise.all([getSetting('font_family'), getSetting('ui_zoom'), getSetting('font_weight')]).then(
    ([font, zoom, weight]) => {
      if (isFontWeight(weight)) applyFontWeight(weight);
      if (isFontFamily(font) && font !== 'inter') {
        applyFont(font).catch((e: unknown) => console.error('Failed to apply font', e));
      }
      applyZoom(isZoomLevel(zoom) ? zoom : '1').catch((e: unknown) => console.error('Failed to apply zoom', e));
    },
    (e: unknown) => console.error('Failed to load appearance', e),
  );
}

installPageScripts();
applyStoredAppearance();
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <I18nProvider>
      <DatabaseGate>
        <AccountProvider>
          <RouterProvider router={appRouter} />
        </AccountProvider>
      </DatabaseGate>
    </I18nProvider>
  </StrictMode>,
);
