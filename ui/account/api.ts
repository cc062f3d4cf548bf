// The account commands of the core, one wrapper each. A rejected account
// command carries the core's {code, message} (see errors.ts); the local-data
// commands reject with a plain text.
import { invoke, invokeRestart } from '../bridge';

export interface Account {
  id: string;
  email: string;
  fullName: string | null;
}

export interface SignUpReply {
  needsCode: boolean;
  account: Account | null;
}

/** Whose journal the data folder holds after a sign-in. */
export type ClaimOutcome = 'claimed' | 'same' | 'switch';

export const authSession = () => invoke<Account | null>('auth_session');

export const authSignIn = (email: string, password: string, remember: boolean) =>
  invoke<Account>('auth_sign_in', { email, password, remember });

// Terms are accepted on the page before the button can be pressed.
export const authSignUp = (fullName: string, email: string, password: string) =>
  invoke<SignUpReply>('auth_sign_up', { fullName, email, password, acceptTerms: true, language: 'en' });

export const authVerifyEmail = (email: string, code: string) => invoke<Account>('auth_verify_email', { email, code });

export const authResendCode = (email: string) => invoke<null>('auth_resend_code', { email });

export const authRequestPasswordReset = (email: string) => invoke<null>('auth_request_password_reset', { email });

export const authResetPassword = (email: string, code: string, password: string) =>
  invoke<Account>('auth_reset_password', { email, code, password });

export const authSignOut = () => invoke<null>('auth_sign_out');

export const authDeleteAccount = () => invoke<null>('auth_delete_account');

export const authSignInGoogle = () => invoke<Account>('auth_sign_in_google');

export const authCancelBrowserSignIn = () => invoke<null>('auth_cancel_browser_sign_in');

export const localDataClaim = () => invoke<ClaimOutcome>('local_data_claim');

/** Ends this process and starts it again; never answers. */
export const localDataRestart = () => invokeRestart('local_data_restart');

/** Removes the account's parked journals and backups; answers how many backups went. */
export const localDataForget = (accountId: string) => invoke<number>('local_data_forget', { accountId });
