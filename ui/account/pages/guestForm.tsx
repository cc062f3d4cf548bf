// What the five guest pages share: the e-mail and the page a guest came
// from travel in the navigation state from page to page, one error notice
// per page, and the resend line of the two code pages.
import { useState } from 'react';
import { Link, useLocation, useNavigate, type LinkProps } from 'react-router-dom';
import { useT } from '../../i18n/I18nProvider';
import { LinkButton, useCountdown } from '../controls';
import { accountErrorText } from '../errors';
import { formatCountdown } from '../forms';

export interface GuestState {
  email?: string;
  /** The page the guest wanted before being sent to sign in; the guest guard returns there. */
  from?: string;
}

export function readGuestState(state: unknown): GuestState {
  if (typeof state !== 'object' || state === null) return {};
  const { email, from } = state as Record<string, unknown>;
  return {
    ...(typeof email === 'string' ? { email } : {}),
    ...(typeof from === 'string' ? { from } : {}),
  };
}

/** The navigation state of this page, and a way to the next one carrying the e-mail along. */
export function useGuestState() {
  const location = useLocation();
  const navigate = useNavigate();
  const state = readGuestState(location.state);
  const carry = (email: string): GuestState => ({ ...state, email });
  return {
    state,
    carry,
    go: (path: string, email: string) => navigate(path, { state: carry(email) }),
  };
}

export function GuestLink({ to, email, ...rest }: Omit<LinkProps, 'state'> & { email: string }) {
  const { carry } = useGuestState();
  return <Link to={to} state={carry(email)} className="va-link" {...rest} />;
}

/** One command at a time; its failure becomes the page's one error text. */
export function useGuestCommand() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = async (command: () => Promise<void>, onError?: (e: unknown) => boolean) => {
    if (busy) return;
    setError(null);
    setBusy(true);
    try {
      await command();
    } catch (e) {
      // A handler that dealt with the failure itself shows nothing.
      if (!onError?.(e)) setError(accountErrorText(e));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}

export const RESEND_WAIT_S = 60;

/**
 * The "Didn't get it?" line: a wait of a minute from the page's opening and
 * after every resend, then the link. A failed resend keeps the wait running.
 */
export function useResend(send: () => Promise<unknown>, setError: (text: string | null) => void) {
  const { t } = useT();
  const { left, restart } = useCountdown(RESEND_WAIT_S);
  const [sent, setSent] = useState(false);

  const resend = async () => {
    setError(null);
    setSent(false);
    restart();
    try {
      await send();
      setSent(true);
    } catch (e) {
      setError(accountErrorText(e));
    }
  };

  const line =
    left > 0 ? (
      <p className="va-resend text-fg-muted">{t('auth.resendIn', { time: formatCountdown(left) })}</p>
    ) : (
      <p className="va-resend text-fg-muted">
        {t('auth.notReceived')} <LinkButton onClick={() => void resend()}>{t('auth.resend')}</LinkButton>
      </p>
    );
  return { sent, clearSent: () => setSent(false), line };
}
