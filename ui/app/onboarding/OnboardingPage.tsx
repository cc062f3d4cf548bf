// The five pages of the first-run setup. Every step reads and writes the
// shared `onboardingDefaults`, so values survive moving back and forth; a
// button's save runs before it moves on, and a failed save stays put.
import { Check, Cloud, Cpu, FileUp, Minus } from 'lucide-react';
import { useEffect, useReducer, useRef, useState, type ReactNode } from 'react';
import { Navigate, useNavigate, useParams } from 'react-router-dom';
import { useAccount } from '../../account/AccountProvider';
import { useT } from '../../i18n/I18nProvider';
import { LanguageSelect } from '../../shell/LanguageSelect';
import { Badge, Button, Chip, Field, FullPageSkeleton, Logo, Segmented, Select, TextInput } from '../../shell/kit';
import { cx } from '../../shell/kit/cx';
import { PairProvider, PairSelect, usePair } from '../../shell/pairs';
import { versionLabel } from '../../shell/version';
import { ImportModal, type ImportFile } from '../../market/ImportModal';
import { brokerZoneLabels, brokerZones, isBrokerZone, type BrokerZone } from '../../ta/brokerTime';
import { screenshotTimeframes } from '../../screenshots/api';
import { tradingStyles } from '../../trades/catalogue';
import { tradingSessions } from '../../trades/sessions';
import {
  loadOnboardingDefaults,
  markOnboardingDone,
  onboardingDefaults as d,
  onboardingLimitsValid,
  parseDailyLimit,
  parseMinRR,
  saveOnboardingAi,
  saveOnboardingPair,
  saveOnboardingTrading,
  saveOnboardingZone,
  type OnboardingAi,
} from './onboarding';
import './onboarding.css';

const PAUSE_MS = 250;
const steps = ['start', 'trading', 'market', 'ai'] as const;

/** One runner for every button: one press at a time, save and pause together, then move on. */
function useStepRunner() {
  const navigate = useNavigate();
  const [running, setRunning] = useState<string | null>(null);
  const busy = useRef(false);
  const run = async (id: string, to: string, save?: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setRunning(id);
    try {
      await Promise.all([save?.(), new Promise((r) => setTimeout(r, PAUSE_MS))]);
      navigate(to, { replace: true });
    } catch (e) {
      console.error('Saving the setup step failed', e);
    } finally {
      busy.current = false;
      setRunning(null);
    }
  };
  return { running, run };
}

export function OnboardingPage() {
  const { step: param } = useParams();
  const parsed = Number(param);
  const step = param === undefined || Number.isNaN(parsed) ? 1 : parsed;
  const [ready, setReady] = useState(false);

  useEffect(() => {
    loadOnboardingDefaults()
      .catch((e: unknown) => console.error('Failed to read the settings for the setup', e))
      .finally(() => setReady(true));
  }, []);

  if (!Number.isInteger(step) || step < 1 || step > 5) return <Navigate to="/welcome/1" replace />;
  if (!ready) return <FullPageSkeleton />;
  // The setup sits outside the main layout, so it brings its own pair context.
  return (
    <PairProvider>
      <Step key={step} step={step} />
    </PairProvider>
  );
}

function Step({ step }: { step: number }) {
  const { t } = useT();
  const { account } = useAccount();
  const runner = useStepRunner();
  const firstName = account?.fullName?.trim().split(/\s+/)[0] ?? '';
  const titled = (key: string) => (firstName ? t(key, { name: firstName }) : t(`${key}NoName`));
  const disabled = runner.running !== null;

  const body =
    step === 1 ? (
      <StartStep title={titled('onboarding.start.title')} runner={runner} />
    ) : step === 2 ? (
      <TradingStep runner={runner} />
    ) : step === 3 ? (
      <MarketStep runner={runner} />
    ) : step === 4 ? (
      <AiStep runner={runner} />
    ) : (
      <DoneStep title={titled('onboarding.done.title')} runner={runner} />
    );

  return (
    <div className="vo-page">
      <header className="vo-top">
        <Logo />
        {step <= 4 && (
          <>
            <ol className="vo-steps" aria-label={t('onboarding.step.start')}>
              {steps.map((name, i) => {
                const state = i + 1 < step ? 'done' : i + 1 === step ? 'now' : 'next';
                return (
                  <li key={name} className={`vo-step vo-step--${state}`} aria-current={state === 'now' ? 'step' : undefined}>
                    <span className="vo-step__dot">{state === 'done' ? <Check size={12} aria-hidden /> : i + 1}</span>
                    {t(`onboarding.step.${name}`)}
                  </li>
                );
              })}
            </ol>
            <button type="button" className="vo-skip" disabled={disabled} onClick={() => void runner.run('skip', '/', markOnboardingDone)}>
              {t('onboarding.skip')}
            </button>
          </>
        )}
      </header>
      <main className="vo-main">
        <fieldset className="vo-fieldset" disabled={disabled}>
          {body}
        </fieldset>
      </main>
      <footer className="vo-foot text-caption text-fg-muted">{versionLabel()}</footer>
    </div>
  );
}

type Runner = ReturnType<typeof useStepRunner>;

function Nav({ runner, back, next }: { runner: Runner; back?: string; next: { id: string; label: string; to: string; save?: () => Promise<void>; enabled?: boolean } }) {
  const { t } = useT();
  return (
    <div className="vo-nav">
      {back && (
        <Button loading={runner.running === 'back'} onClick={() => void runner.run('back', back)}>
          {t('common.back')}
        </Button>
      )}
      <span className="vs-spacer" />
      <Button
        variant="primary"
        loading={runner.running === next.id}
        disabled={next.enabled === false}
        onClick={() => void runner.run(next.id, next.to, next.save)}
      >
        {next.label}
      </Button>
    </div>
  );
}

/** A caption over controls that are not one field (a label would name only the first of them). */
function Group({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="vk-field" role="group" aria-label={label}>
      <span className="vk-field__label">{label}</span>
      {children}
      {hint !== undefined && <span className="text-caption text-fg-muted">{hint}</span>}
    </div>
  );
}

function Heading({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div className="vo-heading">
      <h1 className="text-title">{title}</h1>
      <p className="text-body text-fg-muted">{subtitle}</p>
    </div>
  );
}

function StartStep({ title, runner }: { title: string; runner: Runner }) {
  const { t } = useT();
  const pair = usePair();
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  return (
    <>
      <Heading title={title} subtitle={t('onboarding.start.subtitle')} />
      <Field label={t('settings.language')}>
        <LanguageSelect />
      </Field>
      <Field label={t('onboarding.start.pair')} hint={t('onboarding.start.pairHint')}>
        <PairSelect
          aria-label={t('onboarding.start.pair')}
          value={d.pair}
          onChange={(code) => {
            d.pair = code;
            refresh();
          }}
        />
      </Field>
      <Group label={t('settings.defaultTimeframe')} hint={t('onboarding.start.timeframeHint')}>
        <Segmented
          options={screenshotTimeframes}
          value={d.timeframe}
          label={t('settings.defaultTimeframe')}
          onChange={(tf) => {
            d.timeframe = tf;
            refresh();
          }}
        />
      </Group>
      <Nav
        runner={runner}
        next={{
          id: 'continue',
          label: t('onboarding.continue'),
          to: '/welcome/2',
          save: async () => {
            await saveOnboardingPair(d);
            pair.setActive(d.pair);
          },
        }}
      />
    </>
  );
}

function TradingStep({ runner }: { runner: Runner }) {
  const { t } = useT();
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  const set = (apply: () => void) => {
    apply();
    refresh();
  };
  const rrInvalid = parseMinRR(d.minRR) === null;
  return (
    <>
      <Heading title={t('onboarding.trading.title')} subtitle={t('onboarding.trading.subtitle')} />
      <Group label={t('gen.style')}>
        <Segmented options={tradingStyles} value={d.style} label={t('gen.style')} onChange={(s) => set(() => (d.style = s))} />
      </Group>
      <Group label={t('onboarding.trading.sessions')}>
        <div className="vk-chips" role="group" aria-label={t('onboarding.trading.sessions')}>
          {tradingSessions.map((s) => {
            const on = d.sessions.includes(s);
            return (
              <Chip
                key={s}
                on={on}
                onClick={() =>
                  set(() => (d.sessions = on ? d.sessions.filter((x) => x !== s) : tradingSessions.filter((x) => x === s || d.sessions.includes(x))))
                }
              >
                {t(`settings.session.${s}`)}
              </Chip>
            );
          })}
        </div>
      </Group>
      <Group label={t('onboarding.trading.limits')} hint={t('onboarding.trading.limitsHint')}>
        <div className="vo-limits">
          <LimitField label={t('rules.maxTrades')} value={d.maxTrades} invalid={parseDailyLimit(d.maxTrades) === null} onChange={(v) => set(() => (d.maxTrades = v))} />
          <LimitField label={t('rules.maxLosses')} value={d.maxLosses} invalid={parseDailyLimit(d.maxLosses) === null} onChange={(v) => set(() => (d.maxLosses = v))} />
          <label className="vo-limit">
            <span className="text-caption">{t('onboarding.trading.minRR')}</span>
            <span className="vo-rr">
              <span aria-hidden>1 :</span>
              <TextInput aria-label={t('onboarding.trading.minRR')} aria-invalid={rrInvalid} value={d.minRR} onChange={(e) => set(() => (d.minRR = e.target.value))} />
            </span>
          </label>
        </div>
      </Group>
      <Nav
        runner={runner}
        back="/welcome/1"
        next={{ id: 'continue', label: t('onboarding.continue'), to: '/welcome/3', save: () => saveOnboardingTrading(d), enabled: onboardingLimitsValid(d) }}
      />
    </>
  );
}

function LimitField({ label, value, invalid, onChange }: { label: string; value: string; invalid: boolean; onChange: (v: string) => void }) {
  return (
    <label className="vo-limit">
      <span className="text-caption">{label}</span>
      <TextInput inputMode="numeric" aria-label={label} aria-invalid={invalid} value={value} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

function MarketStep({ runner }: { runner: Runner }) {
  const { t } = useT();
  const { defaultSymbol } = usePair();
  const [zone, setZone] = useState<BrokerZone>(d.zone);
  const [file, setFile] = useState<ImportFile | null>(null);
  const [imported, setImported] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const changeZone = async (z: BrokerZone) => {
    setZone(z);
    await saveOnboardingZone(z);
  };
  const pick = (chosen: File | null | undefined) => {
    if (!chosen) return;
    setFile({ name: chosen.name, size: chosen.size, data: chosen });
  };

  return (
    <>
      <Heading title={t('onboarding.market.title')} subtitle={t('onboarding.market.subtitle')} />
      <Field label={t('onboarding.market.zone')} hint={t('onboarding.market.zoneHint')}>
        <Select
          aria-label={t('onboarding.market.zone')}
          value={zone}
          onChange={(e) => {
            if (isBrokerZone(e.target.value)) changeZone(e.target.value).catch((err: unknown) => console.error('Failed to store the broker zone', err));
          }}
        >
          {brokerZones.map((z) => (
            <option key={z} value={z}>
              {brokerZoneLabels[z]}
            </option>
          ))}
        </Select>
      </Field>
      <div
        className="vo-drop"
        onDragOver={(e) => e.preventDefault()}
        onDrop={(e) => {
          e.preventDefault();
          void pick(e.dataTransfer.files[0]);
        }}
      >
        <FileUp size={22} aria-hidden />
        {imported ? <p role="status">{imported}</p> : <p>{t('onboarding.market.drop')}</p>}
        <p className="text-caption text-fg-muted">{t('onboarding.market.dropHint')}</p>
        <Button size="sm" onClick={() => input.current?.click()}>
          {t('common.chooseFile')}
        </Button>
        <input
          ref={input}
          type="file"
          accept=".csv,text/csv"
          hidden
          data-testid="onboarding-file"
          onChange={(e) => {
            void pick(e.target.files?.[0]);
            e.target.value = '';
          }}
        />
      </div>
      <div className="vo-nav">
        <Button loading={runner.running === 'back'} onClick={() => void runner.run('back', '/welcome/2')}>
          {t('common.back')}
        </Button>
        <span className="vs-spacer" />
        {imported === null && (
          <Button variant="ghost" loading={runner.running === 'skipImport'} onClick={() => void runner.run('skipImport', '/welcome/4')}>
            {t('onboarding.market.skip')}
          </Button>
        )}
        <Button variant="primary" loading={runner.running === 'continue'} onClick={() => void runner.run('continue', '/welcome/4')}>
          {t('onboarding.continue')}
        </Button>
      </div>
      {file && (
        <ImportModal
          file={file}
          zone={zone}
          defaultSymbol={defaultSymbol}
          onZoneChange={changeZone}
          onClose={() => setFile(null)}
          onImported={(text) => {
            setImported(text);
            setFile(null);
          }}
        />
      )}
    </>
  );
}

function AiStep({ runner }: { runner: Runner }) {
  const { t } = useT();
  const [choice, setChoice] = useState<OnboardingAi>(d.ai);
  const choose = (c: OnboardingAi) => {
    d.ai = c;
    setChoice(c);
  };
  const cards: { value: OnboardingAi; icon: ReactNode; title: string; chip?: string; body: string }[] = [
    { value: 'local', icon: <Cpu size={20} aria-hidden />, title: t('onboarding.ai.local'), chip: t('onboarding.ai.private'), body: t('onboarding.ai.localBody') },
    { value: 'cloud', icon: <Cloud size={20} aria-hidden />, title: t('onboarding.ai.cloud'), chip: t('onboarding.ai.capable'), body: t('onboarding.ai.cloudBody') },
    { value: 'none', icon: <Minus size={20} aria-hidden />, title: t('onboarding.ai.none'), body: t('onboarding.ai.noneBody') },
  ];
  return (
    <>
      <Heading title={t('onboarding.ai.title')} subtitle={t('onboarding.ai.subtitle')} />
      <div className="vo-cards" role="radiogroup" aria-label={t('onboarding.ai.title')}>
        {cards.map((c) => (
          <label key={c.value} className={cx('vo-card', choice === c.value && 'vo-card--on')}>
            <input type="radio" name="onboarding-ai" value={c.value} checked={choice === c.value} onChange={() => choose(c.value)} />
            <span className="vo-card__head">
              {c.icon}
              <strong>{c.title}</strong>
              {c.chip && <Badge tone="accent">{c.chip}</Badge>}
            </span>
            <span className="text-caption text-fg-muted">{c.body}</span>
          </label>
        ))}
      </div>
      <Nav runner={runner} back="/welcome/3" next={{ id: 'finish', label: t('onboarding.finish'), to: '/welcome/5', save: () => saveOnboardingAi(d) }} />
    </>
  );
}

function DoneStep({ title, runner }: { title: string; runner: Runner }) {
  const { t } = useT();
  const items = ['paste', 'checklist', 'candles'] as const;
  return (
    <>
      <div className="vo-done-mark" aria-hidden>
        <Check size={28} />
      </div>
      <Heading title={title} subtitle={t('onboarding.done.subtitle')} />
      <h2 className="text-subtitle">{t('onboarding.done.firstSteps')}</h2>
      <ul className="vo-first-steps">
        {items.map((k) => (
          <li key={k}>
            <strong>{t(`onboarding.done.${k}`)}</strong>
            <span className="text-caption text-fg-muted">{t(`onboarding.done.${k}Body`)}</span>
          </li>
        ))}
      </ul>
      <Nav runner={runner} next={{ id: 'go', label: t('onboarding.done.go'), to: '/' }} />
    </>
  );
}
