// A small status label with a dot, used by the MetaTrader views and other
// settings sections.
import { useT } from '../../i18n/I18nProvider';
import './statusPill.css';

export type PillStatus = 'connected' | 'checking' | 'error' | 'off' | 'attention';

const tones: Record<PillStatus, string> = {
  connected: 'bg-bull-subtle text-bull',
  checking: 'bg-elevated text-fg-secondary',
  error: 'bg-bear-subtle text-bear',
  off: 'bg-elevated text-fg-muted',
  attention: 'bg-accent-subtle text-accent',
};

const dots: Record<PillStatus, string> = {
  connected: 'mt-dot--bull',
  checking: 'mt-dot--secondary',
  error: 'mt-dot--bear',
  off: 'mt-dot--muted',
  attention: 'mt-dot--accent',
};

const halos: Partial<Record<PillStatus, string>> = {
  connected: 'animate-ping',
  checking: 'animate-pulse',
  attention: 'animate-ping',
};

export function StatusPill({ status, label }: { status: PillStatus; label?: string }) {
  const { t } = useT();
  const text = label ?? (status === 'attention' ? '' : t(`status.${status}`));
  const halo = halos[status];
  return (
    <span role="status" className={`mt-pill ${tones[status]}`} data-status={status}>
      <span className="mt-pill__dotbox" aria-hidden>
        {halo && <span className={`mt-pill__halo ${dots[status]} ${halo}`} />}
        <span className={`mt-pill__dot ${dots[status]}`} />
      </span>
      {text}
    </span>
  );
}
