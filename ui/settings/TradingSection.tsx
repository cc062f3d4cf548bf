// What opens by default and the sessions the trader trades. Each choice is
// stored at once; a failed store is logged and the control keeps the choice.
import { useEffect, useState } from 'react';
import { getSetting, setSetting } from '../db';
import { useT } from '../i18n/I18nProvider';
import { Card } from '../shell/kit/Card';
import { Segmented } from '../shell/kit/Segmented';
import { CardSkeleton } from '../shell/kit/Skeletons';
import { PairSelect } from '../shell/pairs/PairSelect';
import { usePair } from '../shell/pairs/PairProvider';
import { cx } from '../shell/kit/cx';
import { tradingSessions, type TradingSession } from '../trades/sessions';
import { initialSessions, parseSessions, sessionsText, toggleSession } from './sessions';
import { SettingsRow } from '../shell/kit/SettingsRow';
import './settings.css';

const timeframes = ['M5', 'M15', 'H1', 'H4', 'D1'] as const;

function store(key: string, value: string): void {
  setSetting(key, value).catch((e: unknown) => console.error(`Failed to save ${key}`, e));
}

export function TradingSection() {
  const { t } = useT();
  const { active } = usePair();
  const [loaded, setLoaded] = useState(false);
  const [pair, setPair] = useState('last');
  const [timeframe, setTimeframe] = useState('H1');
  const [sessions, setSessions] = useState<readonly TradingSession[]>(initialSessions);

  useEffect(() => {
    let live = true;
    Promise.all([getSetting('default_pair'), getSetting('default_timeframe'), getSetting('active_sessions')])
      .then(([storedPair, storedTimeframe, storedSessions]) => {
        if (!live) return;
        if (storedPair !== null) setPair(storedPair);
        if (storedTimeframe !== null) setTimeframe(storedTimeframe);
        const parsed = parseSessions(storedSessions);
        if (parsed !== null) setSessions(parsed);
      })
      .catch((e: unknown) => console.error('Failed to load trading settings', e))
      .finally(() => {
        if (live) setLoaded(true);
      });
    return () => {
      live = false;
    };
  }, []);

  if (!loaded) return <CardSkeleton rows={2} />;

  const allPairs = t('pairs.allPairs');
  return (
    <>
      <Card title={t('settings.card.defaults')} desc={t('settings.card.defaults.desc')}>
        <SettingsRow title={t('settings.defaultPair')} desc={t('settings.defaultPairDesc')} wide>
          <PairSelect
            aria-label={t('settings.defaultPair')}
            value={pair}
            leading={[
              { value: 'last', label: t('settings.lastUsed', { pair: active === 'ALL' ? allPairs : active }) },
              { value: 'ALL', label: allPairs },
            ]}
            onChange={(next) => {
              setPair(next);
              store('default_pair', next);
            }}
          />
        </SettingsRow>
        <SettingsRow title={t('settings.defaultTimeframe')} desc={t('settings.defaultTimeframeDesc')}>
          <Segmented
            label={t('settings.defaultTimeframe')}
            options={timeframes}
            value={timeframe as (typeof timeframes)[number]}
            onChange={(next) => {
              setTimeframe(next);
              store('default_timeframe', next);
            }}
          />
        </SettingsRow>
      </Card>
      <Card title={t('settings.card.sessions')} desc={t('settings.card.sessions.desc')}>
        <SettingsRow title={t('settings.sessions')} desc={t('settings.sessionsDesc')}>
          <div className="st-chips">
            {tradingSessions.map((code) => {
              const on = sessions.includes(code);
              return (
                <button
                  key={code}
                  type="button"
                  aria-pressed={on}
                  className={cx('st-chip', on ? 'bg-bull-subtle text-bull' : 'bg-elevated text-fg-secondary')}
                  onClick={() => {
                    const next = toggleSession(sessions, code);
                    setSessions(next);
                    store('active_sessions', sessionsText(next));
                  }}
                >
                  {t(`settings.session.${code}`)}
                </button>
              );
            })}
          </div>
        </SettingsRow>
      </Card>
    </>
  );
}
