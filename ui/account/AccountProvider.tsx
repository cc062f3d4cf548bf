// Whether somebody is signed in decides which pages exist. The provider reads
// the saved session once at start; pages report a successful sign-in to it
// and ask it to sign out.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { invoke } from '../shell/bridge';

export interface Account {
  id: string;
  email: string;
  fullName: string;
}

export type AccountStatus = 'loading' | 'signedIn' | 'signedOut';

export interface AccountValue {
  status: AccountStatus;
  account: Account | null;
  signedIn: (account: Account) => void;
  signOut: () => Promise<void>;
}

const AccountContext = createContext<AccountValue | null>(null);

export function authSession(): Promise<Account | null> {
  return invoke<Account | null>('auth_session');
}

export function authSignOut(): Promise<void> {
  return invoke<void>('auth_sign_out');
}

export function AccountProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<AccountStatus>('loading');
  const [account, setAccount] = useState<Account | null>(null);

  useEffect(() => {
    let live = true;
    authSession()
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

  const signedIn = useCallback((next: Account) => {
    setAccount(next);
    setStatus('signedIn');
  }, []);

  const signOut = useCallback(async () => {
    await authSignOut();
    setAccount(null);
    setStatus('signedOut');
  }, []);

  const value = useMemo<AccountValue>(
    () => ({ status, account, signedIn, signOut }),
    [status, account, signedIn, signOut],
  );
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}

export function useAccount(): AccountValue {
  const value = useContext(AccountContext);
  if (!value) throw new Error('useAccount must be used inside <AccountProvider>');
  return value;
}
