// Whether somebody is signed in decides which pages exist. The provider reads
// the saved session once at start; pages report a successful sign-in to it
// and ask it to sign out or to delete the account. After every sign-in it asks
// the core whose journal the data folder holds, and when it is another
// account's it shows the switching screen while the program restarts into
// this account's journal.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  authDeleteAccount,
  authSignOut,
  localDataForget,
  localDataRestart,
  type Account,
  type ClaimOutcome,
} from './api';
import { SwitchingAccountScreen } from './SwitchingAccountScreen';
import { takeClaim, takeSessionRead } from './startReads';

export { authSession, authSignOut, type Account } from './api';

export type AccountStatus = 'loading' | 'signedIn' | 'signedOut';

export interface AccountValue {
  status: AccountStatus;
  account: Account | null;
  /** For a page whose sign-in command succeeded. */
  signedIn: (account: Account) => void;
  /** Rejects with the command's error and stays signed in. */
  signOut: () => Promise<void>;
  /** Rejects with the command's error and changes nothing; else ends signed out. */
  deleteAccount: () => Promise<void>;
}

/** The local-data claim of one signed-in account. */
export interface LocalClaim {
  accountId: string;
  state: 'checking' | 'switching' | 'ready';
  /** How the claim ended; none while checking or when it failed. */
  outcome: ClaimOutcome | null;
}

/** How long the switching screen shows before the program restarts. */
export const SWITCH_RESTART_DELAY_MS = 1200;

/**
 * Whether the journal open now is this account's own. Only then may deleting
 * the account erase it: after a failed claim the open journal can be another
 * account's, which a deletion must never touch.
 */
export function journalIsOwnedBy(claim: LocalClaim | null, accountId: string): boolean {
  return claim !== null && claim.accountId === accountId && (claim.outcome === 'claimed' || claim.outcome === 'same');
}

const AccountContext = createContext<AccountValue | null>(null);

/**
 * `eraseLocalData` empties the journal on this computer; deleting the account
 * that owns the journal runs it.
 */
export function AccountProvider({ children, eraseLocalData }: { children: ReactNode; eraseLocalData: () => Promise<void> }) {
  const [status, setStatus] = useState<AccountStatus>('loading');
  const [account, setAccount] = useState<Account | null>(null);
  const [claim, setClaim] = useState<LocalClaim | null>(null);
  // Read by deleteAccount, which must see the claim as it is now.
  const claimRef = useRef<LocalClaim | null>(null);
  claimRef.current = claim;

  useEffect(() => {
    let live = true;
    takeSessionRead()
      .then((found) => {
        if (!live) return;
        setAccount(found);
        setStatus(found ? 'signedIn' : 'signedOut');
      })
      .catch((e: unknown) => {
        // A session that cannot be read (keyring refused, no network) is a
        // signed-out start, never an error screen.
        console.error('Could not read the session', e);
        if (!live) return;
        setAccount(null);
        setStatus('signedOut');
      });
    return () => {
      live = false;
    };
  }, []);

  const accountId = status === 'signedIn' ? (account?.id ?? null) : null;
  useEffect(() => {
    if (accountId === null) return;
    let live = true;
    let restart: ReturnType<typeof setTimeout> | undefined;
    setClaim({ accountId, state: 'checking', outcome: null });
    takeClaim(accountId).then(
      (outcome) => {
        if (!live) return;
        if (outcome === 'switch') {
          setClaim({ accountId, state: 'switching', outcome });
          restart = setTimeout(() => {
            localDataRestart().catch((e: unknown) => console.error('Could not restart', e));
          }, SWITCH_RESTART_DELAY_MS);
        } else {
          setClaim({ accountId, state: 'ready', outcome });
        }
      },
      (e: unknown) => {
        // The journal that is open stays open; whose it is stays unknown.
        console.error('Could not check whose journal is here', e);
        if (live) setClaim({ accountId, state: 'ready', outcome: null });
      },
    );
    return () => {
      live = false;
      clearTimeout(restart);
    };
  }, [accountId]);

  const signedIn = useCallback((next: Account) => {
    setAccount(next);
    setStatus('signedIn');
  }, []);

  const signOut = useCallback(async () => {
    await authSignOut();
    setAccount(null);
    setStatus('signedOut');
  }, []);

  const deleteAccount = useCallback(async () => {
    const id = account?.id ?? null;
    await authDeleteAccount();
    // The account is gone on the service all the same: what cannot be
    // cleaned up here never keeps the trader in an account that no longer exists.
    const cleanUp = (step: () => Promise<unknown>) =>
      step().catch((e: unknown) => console.error("Could not erase this account's data on the computer", e));
    if (id !== null && journalIsOwnedBy(claimRef.current, id)) await cleanUp(eraseLocalData);
    if (id !== null) await cleanUp(() => localDataForget(id));
    setAccount(null);
    setStatus('signedOut');
  }, [account, eraseLocalData]);

  const value = useMemo<AccountValue>(
    () => ({ status, account, signedIn, signOut, deleteAccount }),
    [status, account, signedIn, signOut, deleteAccount],
  );

  let shown: ReactNode = children;
  if (claim?.state === 'switching' && claim.accountId === accountId) {
    shown = <SwitchingAccountScreen email={account?.email ?? ''} />;
  } else if (accountId !== null && (claim === null || claim.accountId !== accountId || claim.state === 'checking')) {
    // Nothing of the journal shows until it is known to be this account's.
    shown = null;
  }
  return <AccountContext.Provider value={value}>{shown}</AccountContext.Provider>;
}

export function useAccount(): AccountValue {
  const value = useContext(AccountContext);
  if (!value) throw new Error('useAccount must be used inside <AccountProvider>');
  return value;
}
