// The AI section of the settings page: which provider, its address and model,
// how deep a reading goes, the API key (sent to the credential store, never
// shown again), the connection test and the live status of the provider.
import { KeyRound, LoaderCircle } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { StatusPill } from '../shell/kit/StatusPill';
import { SettingsRow } from '../shell/kit/SettingsRow';
import { formatNumber, formatTime } from '../shell/format';
import { Button, Card, Segmented, Select, TextInput } from '../shell/kit';
import { useElapsed } from '../shell/timing';
import { aiKinds, aiProvider, loadAiConfig, saveAiConfig, type AiConfig, type AiKind } from '../shell/ai/config';
import {
  aiDepths,
  aiErrorText,
  checkAiServer,
  deleteApiKey,
  effectiveAiDepth,
  hasApiKey,
  loadAiDepth,
  needsKey,
  providerLabel,
  providerShortName,
  saveAiDepth,
  setApiKey,
  testAiConnection,
  type AiDepth,
} from '../shell/ai/settings';
import { useAiStatus } from './useAiStatus';
import '../shell/ai/ai.css';

type TestState =
  | { state: 'idle' }
  | { state: 'checking' }
  | { state: 'prompting'; since: number }
  | { state: 'ok'; ms: number }
  | { state: 'error'; message: string };

const keyPlaceholders: Record<string, string> = {
  chatgpt: 'sk-…',
  openai: 'sk-…',
  anthropic: 'sk-ant-…',
};

/** A text field that saves when it loses the focus with a changed value. */
function CommitField({
  value,
  placeholder,
  label,
  onCommit,
}: {
  value: string;
  placeholder: string;
  label: string;
  onCommit: (v: string) => void;
}) {
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);
  return (
    <TextInput
      aria-label={label}
      value={draft}
      placeholder={placeholder}
      spellCheck={false}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => {
        if (draft !== value) onCommit(draft);
      }}
    />
  );
}

function TestProgress({ test, kind, checkedAt }: { test: TestState; kind: AiKind; checkedAt?: number }) {
  const { t } = useT();
  const elapsed = useElapsed(test.state === 'prompting' ? test.since : null);
  const local = kind === 'local';
  switch (test.state) {
    case 'checking':
      return (
        <span className="ai-test__line text-fg-secondary">
          <LoaderCircle size={14} className="animate-spin" aria-hidden />
          {t('provider.contacting', { target: local ? t('provider.localServer') : providerShortName(kind) })}
        </span>
      );
    case 'prompting':
      return (
        <span className="ai-test__line text-fg-secondary">
          <LoaderCircle size={14} className="animate-spin" aria-hidden />
          <span>
            {t(local ? 'provider.serverFound' : 'provider.waitingReply')} · {elapsed}s
            {local && <span className="ai-test__hint text-caption text-fg-muted">{t('provider.firstRequest')}</span>}
          </span>
        </span>
      );
    case 'ok':
      return <span className="ai-test__line text-bull">{t('provider.connectedIn', { s: formatNumber(test.ms / 1000, 1) })}</span>;
    case 'error':
      return <span className="ai-test__line text-bear">{test.message}</span>;
    default:
      return checkedAt === undefined ? null : (
        <span className="ai-test__line text-caption text-fg-muted">{t('provider.checkedAt', { time: formatTime(checkedAt) })}</span>
      );
  }
}

export function AiSection() {
  const { t } = useT();
  const [config, setConfig] = useState<AiConfig | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [depth, setDepth] = useState<AiDepth>('auto');
  const [keyField, setKeyField] = useState('');
  const [keyStored, setKeyStored] = useState(false);
  const [test, setTest] = useState<TestState>({ state: 'idle' });
  const [error, setError] = useState<string | null>(null);
  const { status, setStatus } = useAiStatus(config, keyStored);
  // A test started for an earlier choice must not report on the current one.
  const testRun = useRef(0);

  useEffect(() => {
    let live = true;
    loadAiConfig().then(
      (c) => live && setConfig(c),
      (e: unknown) => live && setLoadError(aiErrorText(e)),
    );
    loadAiDepth().then(
      (d) => live && setDepth(d),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);

  const kind = config?.kind;
  useEffect(() => {
    setKeyField('');
    setKeyStored(false);
    if (kind === undefined || !needsKey(kind)) return;
    let live = true;
    hasApiKey(kind as AiKind).then(
      (stored) => live && setKeyStored(stored),
      (e: unknown) => live && setError(aiErrorText(e)),
    );
    return () => {
      live = false;
    };
  }, [kind]);

  if (config === null) {
    return loadError === null ? null : (
      <p role="alert" className="ai-section__error text-bear">
        {loadError}
      </p>
    );
  }

  const change = (next: AiConfig) => {
    testRun.current++;
    setConfig(next);
    setTest({ state: 'idle' });
    setError(null);
    saveAiConfig(next).catch((e: unknown) => setError(aiErrorText(e)));
  };

  const chooseKind = (value: string) => {
    if (value === 'none') change({ kind: 'none', model: '', baseUrl: '' });
    else {
      const p = aiProvider(value as AiKind);
      change({ kind: p.kind, model: p.defaultModel, baseUrl: p.defaultBaseUrl });
    }
  };

  const chooseDepth = (d: AiDepth) => {
    setDepth(d);
    saveAiDepth(d).catch((e: unknown) => setError(aiErrorText(e)));
  };

  const saveKey = async (k: AiKind) => {
    try {
      await setApiKey(k, keyField);
      setKeyField('');
      setKeyStored(true);
    } catch (e) {
      setError(aiErrorText(e));
    }
  };

  const removeKey = async (k: AiKind) => {
    try {
      await deleteApiKey(k);
      testRun.current++;
      setKeyStored(false);
      setTest({ state: 'idle' });
    } catch (e) {
      setError(aiErrorText(e));
    }
  };

  const runTest = async () => {
    const mine = ++testRun.current;
    const current = () => testRun.current === mine;
    try {
      setTest({ state: 'checking' });
      await checkAiServer(config);
      if (!current()) return;
      setTest({ state: 'prompting', since: Date.now() });
      const ms = await testAiConnection(config);
      if (!current()) return;
      setTest({ state: 'ok', ms });
      setStatus({ status: 'connected', checkedAt: Date.now() });
    } catch (e) {
      if (!current()) return;
      const message = aiErrorText(e);
      setTest({ state: 'error', message });
      setStatus({ status: 'error', message, checkedAt: Date.now() });
    }
  };

  const chosen = config.kind === 'none' ? null : aiProvider(config.kind);
  const keyMissing = chosen !== null && chosen.needsKey && !keyStored;
  const busy = test.state === 'checking' || test.state === 'prompting';
  const level = t(`provider.depth.${effectiveAiDepth(config, depth)}`);

  return (
    <Card title={t('settings.card.aiSetup')} action={<StatusPill status={status.status} />}>
      {chosen !== null && status.status === 'error' && status.message && (
        <p className="ai-section__box bg-bear-subtle text-bear" data-ai-status-error>
          {status.message}
        </p>
      )}
      <SettingsRow title={t('provider.provider')} desc={t('provider.providerDesc')}>
        <Select aria-label={t('provider.provider')} value={config.kind} onChange={(e) => chooseKind(e.target.value)}>
          <option value="none">{t('provider.none')}</option>
          {aiKinds.map((k) => (
            <option key={k} value={k}>
              {providerLabel(k)}
            </option>
          ))}
        </Select>
      </SettingsRow>
      {chosen !== null && (
        <>
          {(chosen.kind === 'local' || chosen.kind === 'openai') && (
            <SettingsRow
              title={t('provider.serverUrl')}
              desc={t(chosen.kind === 'local' ? 'provider.serverUrlLocal' : 'provider.serverUrlCloud')}
            >
              <CommitField
                label={t('provider.serverUrl')}
                value={config.baseUrl}
                placeholder={chosen.defaultBaseUrl}
                onCommit={(baseUrl) => change({ ...config, baseUrl: baseUrl.trim() })}
              />
            </SettingsRow>
          )}
          {(chosen.kind === 'chatgpt' || chosen.kind === 'gemini') && (
            <p className="ai-section__notice text-caption text-fg-muted">
              {t(chosen.kind === 'chatgpt' ? 'provider.chatgptApiNotice' : 'provider.geminiApiNotice')}
            </p>
          )}
          <SettingsRow title={t('provider.model')} desc={t(`provider.${chosen.kind}Hint`)}>
            <CommitField
              label={t('provider.model')}
              value={config.model}
              placeholder={chosen.defaultModel || t('provider.modelPlaceholder')}
              onCommit={(model) => change({ ...config, model: model.trim() })}
            />
          </SettingsRow>
          <SettingsRow
            title={t('provider.depth')}
            desc={t(depth === 'auto' ? 'provider.depthAuto' : 'provider.depthFixed', { level })}
          >
            <Segmented
              label={t('provider.depth')}
              options={aiDepths}
              value={depth}
              onChange={chooseDepth}
              format={(d) => t(`provider.depth.${d}`)}
            />
          </SettingsRow>
          {chosen.needsKey && (
            <SettingsRow title={t('provider.apiKey')} desc={t('provider.apiKeyDesc')}>
              {keyStored ? (
                <div className="ai-key">
                  <span className="ai-key__saved text-bull" data-key-saved>
                    <KeyRound size={14} aria-hidden />
                    {t('provider.savedInKeychain')}
                  </span>
                  <Button size="sm" variant="ghost" onClick={() => void removeKey(chosen.kind)}>
                    {t('common.remove')}
                  </Button>
                </div>
              ) : (
                <form
                  className="ai-key"
                  onSubmit={(e) => {
                    e.preventDefault();
                    if (keyField.trim() !== '') void saveKey(chosen.kind);
                  }}
                >
                  <TextInput
                    type="password"
                    aria-label={t('provider.apiKey')}
                    autoComplete="off"
                    value={keyField}
                    placeholder={chosen.kind === 'gemini' ? t('provider.geminiKeyPlaceholder') : keyPlaceholders[chosen.kind]}
                    onChange={(e) => setKeyField(e.target.value)}
                  />
                  <Button size="sm" type="submit" disabled={keyField.trim() === ''}>
                    {t('common.save')}
                  </Button>
                </form>
              )}
            </SettingsRow>
          )}
          <div className="ai-test">
            <Button
              variant="secondary"
              loading={busy}
              disabled={busy || config.model.trim() === '' || keyMissing}
              onClick={() => void runTest()}
            >
              {t(busy ? 'provider.testing' : 'provider.test')}
            </Button>
            <span aria-live="polite">
              <TestProgress test={test} kind={chosen.kind} checkedAt={status.checkedAt} />
            </span>
          </div>
          <div className="ai-section__box bg-elevated text-caption text-fg-secondary">
            {chosen.cloud ? (
              t('provider.cloudNotice', { provider: providerShortName(chosen.kind) })
            ) : (
              <>
                <p>{t('provider.localNotice')}</p>
                <p>{t('provider.localQuality')}</p>
              </>
            )}
          </div>
        </>
      )}
      {error !== null && (
        <p role="alert" className="ai-section__error text-bear">
          {error}
        </p>
      )}
    </Card>
  );
}

