// The MetaTrader 5 section of the settings page: finding the terminal,
// connecting, the set-up steps while the bridge is not reporting yet, the
// source server, the pair mapping, the last sync and candle, disconnecting.
import { Check, LoaderCircle } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { formatDate, formatTime } from '../shell/format';
import { Button, Card, Select } from '../shell/kit';
import { SettingsRow } from '../shell/kit/SettingsRow';
import { latestCandleTime } from '../ta/candles';
import { sameLocalDate } from './marketView';
import { lastSyncText, mt5StatusDisplay } from './mt5Status';
import { StatusPill } from '../shell/kit/StatusPill';
import {
  bridgeMissing,
  bridgePairs,
  connectMt5,
  disconnectMt5,
  getMt5Source,
  isMt5Connected,
  lastMt5ImportTime,
  MT5_SYNCED_EVENT,
  mt5ConnectionState,
  mt5Detect,
  mt5PickFolder,
  mt5Scan,
  pairMappingLabel,
  pickSourceServer,
  runMt5SyncPass,
  setMt5Folder,
  setMt5Source,
  timeAgo,
  serviceStep,
  type Mt5Detection,
  type Mt5Server,
} from './sync';
import { timeframeSeconds } from '../ta/timeframes';
import { inDesktopWindow } from '../bridge';
import './mt5.css';

interface SectionData {
  connected: boolean;
  setup: Mt5Detection | null;
  servers: Mt5Server[];
  source: Mt5Server | null;
  last: number | null;
  synced: number | null;
  now: number;
}

export const MT5_SECTION_EVERY_MS = 5_000;

async function loadSection(): Promise<SectionData> {
  const connected = await isMt5Connected();
  const [setup, servers] = await Promise.all([
    mt5Detect().catch(() => null),
    connected ? mt5Scan().catch(() => [] as Mt5Server[]) : Promise.resolve([] as Mt5Server[]),
  ]);
  const source = pickSourceServer(servers, await getMt5Source());
  const firstPair = source ? bridgePairs(source.status)[0]?.pair : undefined;
  const [last, synced] = await Promise.all([
    firstPair ? latestCandleTime(firstPair, 'M5') : Promise.resolve(null),
    lastMt5ImportTime().catch(() => null),
  ]);
  return { connected, setup, servers, source, last, synced, now: Math.floor(Date.now() / 1000) };
}

/** A command's error value is a plain string or {message}; either reads as its text. */
function messageOf(e: unknown): string {
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return String(e);
}

export function Mt5Section() {
  const { t } = useT();
  const [data, setData] = useState<SectionData | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [pickNote, setPickNote] = useState(false);
  const live = useRef(true);

  const load = useCallback(async () => {
    try {
      const next = await loadSection();
      if (live.current) setData(next);
    } catch (e) {
      console.error('Could not load the MetaTrader section.', e);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void load();
    const timer = setInterval(() => void load(), MT5_SECTION_EVERY_MS);
    const onSynced = () => void load();
    window.addEventListener(MT5_SYNCED_EVENT, onSynced);
    return () => {
      live.current = false;
      clearInterval(timer);
      window.removeEventListener(MT5_SYNCED_EVENT, onSynced);
    };
  }, [load]);

  const act = async (action: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await action();
      await load();
    } catch (e) {
      if (live.current) setError(t('settings.mt5.error', { message: messageOf(e) }));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  if (data === null) return null;
  const state = mt5ConnectionState(data.connected, data.setup, data.source, data.now);
  const display = mt5StatusDisplay(state);
  const status = data.source?.status;

  const lastValue = () => {
    if (data.last === null) return t('settings.mt5.noCandle');
    const time = sameLocalDate(data.last, data.now)
      ? formatTime(data.last * 1000)
      : `${formatDate(data.last * 1000)} ${formatTime(data.last * 1000)}`;
    // The age counts from the end of the candle, not its opening.
    const ago = timeAgo(data.last + timeframeSeconds.M5, data.now);
    return t('settings.mt5.lastValue', { tf: 'M5', time, ago: t(`settings.mt5.ago.${ago.key}`, { n: ago.n }) });
  };

  return (
    <Card
      title={t('settings.card.connection')}
      action={<StatusPill status={display.pill} label={t(`settings.mt5.status.${display.key}`)} />}
    >
      {error !== null && (
        <p role="alert" className="mt-section__error bg-bear-subtle text-bear">
          {error}
        </p>
      )}
      {state === 'ready' && (
        <>
          <SettingsRow title={t('settings.mt5.auto')} desc={t('settings.mt5.autoDesc')}>
            <Button variant="primary" loading={busy} onClick={() => void act(connectMt5)}>
              {t('settings.mt5.connect')}
            </Button>
          </SettingsRow>
          <SettingsRow title={t('settings.mt5.found')} desc={data.setup?.terminals[0] ?? data.setup?.common ?? ''}>
            <span className="text-bull">{t('settings.mt5.foundValue')}</span>
          </SettingsRow>
        </>
      )}
      {state === 'notFound' && (
        <SettingsRow title={t('settings.mt5.found')} desc={t('settings.mt5.notFoundDesc')}>
          <Button disabled={busy} onClick={() => void act(async () => undefined)}>
            {t('settings.mt5.again')}
          </Button>
          <Button
            disabled={busy}
            onClick={() =>
              void act(async () => {
                setPickNote(false);
                const folder = await mt5PickFolder();
                if (folder) await setMt5Folder(folder);
                // A browser tab has no folder picker: the core answers "none"
                // at once, which would otherwise look like a button that does nothing.
                else if (!inDesktopWindow() && live.current) setPickNote(true);
              })
            }
          >
            {t('settings.mt5.choose')}
          </Button>
        </SettingsRow>
      )}
      {state === 'notFound' && pickNote && (
        <p role="status" className="mt-section__note text-caption text-fg-secondary">
          {t('settings.mt5.chooseInWindow')}
        </p>
      )}
      {state === 'waiting' && (
        <>
          <ol className="mt-steps">
            {[
              { key: 'found', done: true },
              { key: 'installed', done: (data.setup?.installed ?? 0) > 0 },
              { key: serviceStep(data.setup), done: false, hint: 'settings.mt5.step.serviceHint' },
            ].map((step) => (
              <li key={step.key} className="mt-step" data-done={step.done}>
                <span className={`mt-step__mark${step.done ? ' mt-step__mark--done' : ''}`} aria-hidden>
                  {step.done && <Check size={12} strokeWidth={2.5} />}
                </span>
                <span>
                  <span className={step.done ? 'text-fg-secondary' : undefined}>{t(`settings.mt5.step.${step.key}`)}</span>
                  {step.hint && <span className="text-caption text-fg-muted"> {t(step.hint)}</span>}
                </span>
              </li>
            ))}
          </ol>
          <div className="mt-waiting text-fg-secondary">
            <LoaderCircle size={16} strokeWidth={1.75} className="animate-spin" aria-hidden />
            <span>{t('settings.mt5.waiting')}</span>
            <Button size="sm" disabled={busy} onClick={() => void act(disconnectMt5)}>
              {t('settings.mt5.cancel')}
            </Button>
          </div>
        </>
      )}
      {(state === 'connected' || state === 'closed') && (
        <>
          <SettingsRow title={t('settings.mt5.source')} desc={t('settings.mt5.sourceDesc')}>
            <Select
              value={data.source?.name ?? ''}
              disabled={busy}
              onChange={(e) => {
                const name = e.target.value;
                void act(async () => {
                  await setMt5Source(name);
                  await runMt5SyncPass();
                });
              }}
            >
              {data.servers
                .filter((s) => s.status !== null && s.status !== undefined)
                .map((s) => (
                  <option key={s.name} value={s.name}>
                    {s.name}
                  </option>
                ))}
            </Select>
          </SettingsRow>
          <SettingsRow
            title={t('settings.mt5.pairs')}
            desc={
              bridgeMissing(status).length > 0
                ? t('settings.mt5.missing', { pairs: bridgeMissing(status).join(', ') })
                : t('settings.mt5.pairsDesc')
            }
          >
            <span>{bridgePairs(status).map(pairMappingLabel).join(' · ') || '—'}</span>
          </SettingsRow>
          <SettingsRow title={t('settings.mt5.synced')} desc={t('settings.mt5.syncedDesc')}>
            <span>{data.synced === null ? t('market.mt5.never') : lastSyncText(t, data.synced, data.now)}</span>
          </SettingsRow>
          <SettingsRow title={t('settings.mt5.last')} desc={state === 'closed' ? t('settings.mt5.lastClosedDesc') : t('settings.mt5.lastDesc')}>
            <span>{lastValue()}</span>
          </SettingsRow>
          <div className="mt-footer">
            <Button variant="dangerGhost" disabled={busy} onClick={() => void act(disconnectMt5)}>
              {t('settings.mt5.disconnect')}
            </Button>
            <span className="text-caption text-fg-muted">{t('settings.mt5.note')}</span>
          </div>
        </>
      )}
    </Card>
  );
}
