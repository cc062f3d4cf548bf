// Turning an account command's error into the trader's text. The core rejects
// account commands with {code, message}; anything else (an argument error,
// a missing command) counts as a server fault.
import { translate } from '../i18n';

export const accountErrorCodes = [
  'invalidCredentials',
  'emailNotConfirmed',
  'weakPassword',
  'samePassword',
  'invalidCode',
  'emailTaken',
  'invalidEmail',
  'emailUndeliverable',
  'signUpClosed',
  'rateLimited',
  'signedOut',
  'termsRequired',
  'offline',
  'notConfigured',
  'keychain',
  'timedOut',
  'providerDisabled',
] as const;

export function accountErrorCode(error: unknown): string {
  if (typeof error === 'object' && error !== null && 'code' in error) {
    return String((error as { code: unknown }).code);
  }
  return 'server';
}

export function accountErrorText(error: unknown): string {
  const code = accountErrorCode(error);
  if ((accountErrorCodes as readonly string[]).includes(code)) return translate(`account.error.${code}`);
  console.error('Account error', error);
  return translate('account.error.server');
}
