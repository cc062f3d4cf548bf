// Sends a trader whose journal is still empty to the first-run setup, once
// per run; later visits (and a failed check) go straight to the pages.
import { useEffect, useState } from 'react';
import { Navigate, Outlet } from 'react-router-dom';
import { FullPageSkeleton } from '../../shell/kit/Skeletons';
import { needsOnboarding } from './onboarding';

// The one check of the run; once it has answered, every mount lets through.
let check: Promise<boolean> | null = null;
let answered = false;
// A check begun at start-up, before any gate mounted.
let early: Promise<boolean> | null = null;

function needed(): Promise<boolean> {
  return needsOnboarding().catch((e: unknown) => {
    console.error('Onboarding check failed', e);
    return false;
  });
}

/** Begins the check at a signed-in start, so the first gate rarely waits for it. */
export function startOnboardingCheck(): void {
  early ??= needed();
}

function askOnce(): Promise<boolean> {
  // An early "not needed" holds for good; an early "needed" is asked again,
  // since the setup may have been done or skipped before any gate mounted.
  check ??= (early ?? Promise.resolve(true))
    .then((maybe) => (maybe ? needed() : false))
    .finally(() => {
      answered = true;
    });
  return check;
}

export function OnboardingGate() {
  const [needed, setNeeded] = useState<boolean | null>(answered ? false : null);

  useEffect(() => {
    if (answered) return;
    let live = true;
    void askOnce().then((answer) => {
      if (live) setNeeded(answer);
    });
    return () => {
      live = false;
    };
  }, []);

  if (needed === null) return <FullPageSkeleton />;
  if (needed) return <Navigate to="/welcome/1" replace />;
  return <Outlet />;
}
