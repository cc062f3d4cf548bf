// The account's reads at start-up, kept apart from the provider so the entry
// module can begin them before the rest of the interface's code is loaded.
import { authSession, localDataClaim, type Account, type ClaimOutcome } from './api';

// The start-up reads of the account. The saved session does not depend on the
// journal, so it is read beside the journal load; once both are in, the claim
// of the journal follows at once rather than after the tree has rendered. The
// provider's first mount takes these reads; later mounts (a language switch,
// another sign-in) read afresh.
type StartClaim = { accountId: string; outcome: ClaimOutcome } | { accountId: string; error: unknown } | null;
let startSession: Promise<Account | null> | null = null;
let startClaim: Promise<StartClaim> | null = null;

/**
 * Starts the account's start-up reads; `journalOpen` is the journal load.
 * Resolves whether the journal is a signed-in account's to show (signed in,
 * and the claim did not ask for a switch).
 */
export function readAccountAtStart(journalOpen: Promise<unknown>): Promise<boolean> {
  const session = authSession();
  // Its taker handles a failure; until then it is no unhandled rejection.
  session.catch(() => undefined);
  startSession = session;
  const claim = Promise.all([session, journalOpen]).then(
    ([account]): Promise<StartClaim> | null =>
      account
        ? localDataClaim().then(
            (outcome) => ({ accountId: account.id, outcome }),
            (error: unknown) => ({ accountId: account.id, error }),
          )
        : null,
    // No session, or no journal: nothing to claim now.
    () => null,
  );
  startClaim = claim;
  return claim.then((c) => c !== null && !('outcome' in c && c.outcome === 'switch'));
}

export function takeSessionRead(): Promise<Account | null> {
  const read = startSession ?? authSession();
  startSession = null;
  return read;
}

export function takeClaim(accountId: string): Promise<ClaimOutcome> {
  const early = startClaim;
  startClaim = null;
  if (!early) return localDataClaim();
  return early.then((c) => {
    if (c?.accountId !== accountId) return localDataClaim();
    if ('error' in c) throw c.error;
    return c.outcome;
  });
}
