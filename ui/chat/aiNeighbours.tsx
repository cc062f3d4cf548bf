// What the chat needs of the AI settings beyond the stored choice: the
// provider's short name, the config as a hook, and the note under a local
// model's answer. The AI settings section owns these; they move there with it.
import { useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { aiProvider, loadAiConfig, type AiConfig, type AiKind } from '../ai/config';
import { useT } from '../i18n/I18nProvider';
import { translate } from '../i18n/translate';
import { settingsLink } from '../shell/settingsSections';

/** The label without its trailing parenthesised part: "ChatGPT (OpenAI API)" → "ChatGPT". */
export const providerShortName = (kind: AiKind): string => translate(`provider.${kind}`).replace(/\s*\([^)]*\)\s*$/, '');

export const aiSourceLabel = (kind: AiKind): string =>
  aiProvider(kind).cloud ? providerShortName(kind) : translate('patterns.ai.local');

/** The stored AI choice, loaded once on mount; null until then and when it cannot be read. */
export function useAiConfig(): AiConfig | null {
  const [config, setConfig] = useState<AiConfig | null>(null);
  useEffect(() => {
    let live = true;
    loadAiConfig()
      .then((c) => live && setConfig(c))
      .catch((e: unknown) => console.error('Failed to load the AI settings', e));
    return () => {
      live = false;
    };
  }, []);
  return config;
}

export function LocalAiNote({ kind, plain = false }: { kind: AiKind | 'none'; plain?: boolean }) {
  const { t } = useT();
  if (kind !== 'local') return null;
  return (
    <p className={plain ? 'text-caption text-fg-muted' : 'text-caption text-fg-muted vc-local-note'}>
      {t('ai.localQuality')} <Link to={settingsLink('ai')}>{t('ai.localQualityLink')}</Link>
    </p>
  );
}
