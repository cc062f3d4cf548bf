// The root of the interface: the providers, the router and the update dialog,
// rendered into the page. The entry module loads this once it has started the
// start-up reads, so those run while this code is fetched and evaluated. The
// text tables come first, before any module that looks a text up.
import './texts';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router-dom';
import { AccountProvider } from '../account/AccountProvider';
import { eraseAllData } from '../backup/resetData';
import { I18nProvider } from '../i18n/I18nProvider';
import { startOnboardingCheck } from './onboarding/OnboardingGate';
import { DatabaseGate } from '../shell/gate/DatabaseGate';
import { installPageScripts } from '../shell/page_scripts';
import { appRouter } from './router';
import { UpdateProgressDialog } from '../update/UpdateProgressDialog';
import { SiteTabNotice } from '../shell/SiteTabNotice';

/** Renders the tree; `shown` tells whether the start found a journal to show a signed-in trader. */
export function renderRoot(shown: Promise<boolean>): void {
  installPageScripts();
  void shown.then((yes) => {
    if (yes) startOnboardingCheck();
  });
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <I18nProvider>
        <DatabaseGate>
          <AccountProvider eraseLocalData={eraseAllData}>
            <RouterProvider router={appRouter} />
            <UpdateProgressDialog />
            <SiteTabNotice />
          </AccountProvider>
        </DatabaseGate>
      </I18nProvider>
    </StrictMode>,
  );
}
