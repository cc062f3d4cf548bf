// The live one-line status of every settings section. One load of the stored
// values per section switch and per stored change, each read with its own fallback, plus the AI
// connection check every minute; answers for a closed page or an older load
// are dropped.
import { useEffect, useState } from 'react';
import { useAccount } from '../../account/AccountProvider';
import { getSetting, SETTINGS_CHANGED } from '../../db';
import { languageOptions } from '../../i18n';
import { useT } from '../../i18n/I18nProvider';
import { invoke } from '../../bridge';
import { formatDate } from '../../shell/format';
import type { SettingsSectionId } from '../../shell/settingsSections';
import { loadAiConfig, toProviderConfig, type AiConfig } from '../../shell/ai/config';
import { needsKey, providerShortName as providerLabel } from '../../shell/ai/settings';
import { useMt5Status } from '../../market/mt5Status';
import { isMt5Connected } from '../../market/sync';
import { useUpdateCheck } from '../../shell/updateStore';
import { backupDate, sectionStatusEntries, type StatusData, type StatusEntry } from './statusEntries';

const AI_CHECK_EVERY_MS = 60_000;

interface Loaded extends StatusData {
  ai: AiConfig | null;
}

async function loadStatusData(): Promise<Loaded> {
  const orNull = (key: string) => getSetting(key).catch(() => null);
  const [defaultPair, defaultTimeframe, theme, lastBackup, mt5On, ai, info] = await Promise.all([
    orNull('default_pair'),
    orNull('default_timeframe'),
    orNull('theme'),
    orNull('last_backup'),
    isMt5Connected().catch(() => false),
    loadAiConfig().then(
      (c) => (c.kind === 'none' ? null : c),
      () => null,
    ),
    invoke<{ version: string }>('app_info').catch(() => null),
  ]);
  return {
    defaultPair,
    defaultTimeframe,
    theme,
    backupAt: backupDate(lastBackup),
    mt5On,
    aiKind: ai?.kind ?? null,
    appVersion: info?.version ?? null,
    ai,
  };
}

async function checkAi(config: AiConfig | null): Promise<boolean> {
  if (!config || !config.model) return false;
  if (needsKey(config.kind)) {
    const hasKey = await invoke<boolean>('has_api_key', { provider: config.kind }).catch(() => false);
    if (hasKey !== true) return false;
  }
  return invoke('check_ai_server', { config: toProviderConfig(config) }).then(
    () => true,
    () => false,
  );
}

export function useSectionStatuses(selected: SettingsSectionId): Partial<Record<SettingsSectionId, StatusEntry>> {
  const { t, locale } = useT();
  const { status } = useAccount();
  const mt5 = useMt5Status(selected);
  const update = useUpdateCheck();
  const [data, setData] = useState<Loaded | null>(null);
  const [aiConnected, setAiConnected] = useState(false);
  // A change made in a section shows in its status line at once, not on the next switch.
  const [changes, setChanges] = useState(0);

  useEffect(() => {
    const changed = () => setChanges((n) => n + 1);
    window.addEventListener(SETTINGS_CHANGED, changed);
    return () => window.removeEventListener(SETTINGS_CHANGED, changed);
  }, []);

  useEffect(() => {
    let live = true;
    void loadStatusData().then((loaded) => {
      if (live) setData(loaded);
    });
    return () => {
      live = false;
    };
  }, [selected, changes]);

  const ai = data?.ai ?? null;
  const aiKind = ai?.kind;
  const aiModel = ai?.model;
  const aiBaseUrl = ai?.baseUrl;
  useEffect(() => {
    let live = true;
    let latest = 0;
    const config = aiKind === undefined ? null : { kind: aiKind, model: aiModel ?? '', baseUrl: aiBaseUrl ?? '' };
    const run = () => {
      const mine = ++latest;
      void checkAi(config).then((ok) => {
        if (live && mine === latest) setAiConnected(ok);
      });
    };
    run();
    const timer = setInterval(run, AI_CHECK_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [aiKind, aiModel, aiBaseUrl, selected, locale, changes]);

  if (data === null) return {};
  return sectionStatusEntries(
    data,
    {
      languageLabel: languageOptions.find((o) => o.value === locale)?.label ?? locale,
      mt5State: mt5?.state ?? null,
      aiConnected,
      updateVersion: update?.version ?? null,
      signedIn: status === 'signedIn',
    },
    { t, formatDate, providerLabel },
  );
}
