// The AI rule generator of the rules page: the trader's style, timeframe,
// sessions and a note go in, suggestions come back to be ticked, and the
// ticked ones go to the page's editor. The answers and suggestions live only
// while the dialog is open.
import { Sparkles } from 'lucide-react';
import { useEffect, useState } from 'react';
import { aiProvider, type AiConfig } from '../../shell/ai/config';
import { providerShortName } from '../../shell/ai/settings';
import { getSetting } from '../../db';
import { useT } from '../../i18n/I18nProvider';
import { Badge, Button, Chip, Segmented, Switch, TextInput } from '../../shell/kit';
import { useFocusReturn } from '../../shell/kit/useFocusReturn';
import { Modal } from '../../shell/support/Modal';
import { useElapsed } from '../../shell/timing';
import { loadActiveSessions, type TradingSession } from '../../trades/sessions';
import { ruleTimeframes, sessionNames, tradingStyles } from '../../trades/catalogue';
import { generateRules, type RuleSuggestion } from './ruleGenerator';
// The session toggles are the trade page's chips.
import './rules.css';

type Style = (typeof tradingStyles)[number];
type Timeframe = (typeof ruleTimeframes)[number];
type SessionName = (typeof sessionNames)[number];

const sessionOfCode: Record<TradingSession, SessionName> = { ASIA: 'Asia', LONDON: 'London', NEW_YORK: 'New York' };
const sessionKey: Record<SessionName, string> = { Asia: 'asia', London: 'london', 'New York': 'newYork' };

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

export interface RuleGeneratorDialogProps {
  cfg: AiConfig;
  existing: string[];
  minRR: number | null;
  onClose: () => void;
  onAdd: (rules: RuleSuggestion[]) => void;
}

export function RuleGeneratorDialog({ cfg, existing, minRR, onClose, onAdd }: RuleGeneratorDialogProps) {
  const { t, tn } = useT();
  const cloud = cfg.kind !== 'none' && aiProvider(cfg.kind).cloud;
  const [style, setStyle] = useState<Style>('Intraday');
  const [timeframe, setTimeframe] = useState<Timeframe>('H1');
  const [sessions, setSessions] = useState<SessionName[]>(['London', 'New York']);
  const [notes, setNotes] = useState('');
  const [useJournal, setUseJournal] = useState(true);
  const [suggestions, setSuggestions] = useState<RuleSuggestion[] | null>(null);
  const [ticked, setTicked] = useState<boolean[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [since, setSince] = useState<number | null>(null);
  const seconds = useElapsed(since);
  const generateButton = useFocusReturn();
  const running = since !== null;

  // The trader's own choices, where the settings hold them, replace the presets.
  useEffect(() => {
    let live = true;
    Promise.all([loadActiveSessions(), getSetting('trading_style')])
      .then(([codes, stored]) => {
        if (!live) return;
        if (codes.length > 0) setSessions(sessionNames.filter((name) => codes.some((c) => sessionOfCode[c] === name)));
        if ((tradingStyles as readonly string[]).includes(stored ?? '')) setStyle(stored as Style);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  const generate = async () => {
    if (running) return;
    setSince(Date.now());
    setError(null);
    try {
      const found = await generateRules(cfg, { style, timeframe, sessions, notes, useJournal, existing, minRR });
      setSuggestions(found);
      setTicked(found.map((s) => !s.offLanguage));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSince(null);
      generateButton.returnFocus();
    }
  };

  const chosen = suggestions?.filter((_, i) => ticked[i]) ?? [];
  const allTicked = suggestions !== null && chosen.length === suggestions.length;
  const toggleSession = (name: SessionName) =>
    setSessions((list) => (list.includes(name) ? list.filter((s) => s !== name) : sessionNames.filter((s) => s === name || list.includes(s))));

  return (
    <Modal
      title={t('gen.title')}
      subtitle={t('gen.subtitle')}
      icon={Sparkles}
      width={680}
      onClose={onClose}
      footer={
        <>
          <span className="text-caption text-fg-muted">
            {cloud ? t('gen.cloudFooter', { provider: providerShortName(cfg.kind), model: cfg.model }) : t('gen.localFooter', { model: cfg.model })}
          </span>
          <span className="vs-spacer" />
          <Button variant="primary" disabled={running || chosen.length === 0} onClick={() => onAdd(chosen)}>
            {tn('gen.add', chosen.length)}
          </Button>
        </>
      }
    >
      <div className="vr-gen">
        <div className="vr-gen__field">
          <span className="vk-field__label">{t('gen.style')}</span>
          <Segmented options={tradingStyles} value={style} label={t('gen.style')} onChange={setStyle} />
        </div>
        <div className="vr-gen__field">
          <span className="vk-field__label">{t('gen.timeframe')}</span>
          <Segmented options={ruleTimeframes} value={timeframe} label={t('gen.timeframe')} onChange={setTimeframe} />
        </div>
        <div className="vr-gen__field">
          <span className="vk-field__label">{t('gen.sessions')}</span>
          <div className="vk-chips" role="group" aria-label={t('gen.sessions')}>
            {sessionNames.map((name) => {
              const on = sessions.includes(name);
              return (
                <Chip key={name} on={on} onClick={() => toggleSession(name)}>
                  {t(`patterns.session.${sessionKey[name]}`)}
                </Chip>
              );
            })}
          </div>
        </div>
        <div className="vr-toggle-row">
          <Switch on={useJournal} label={t('gen.learn')} onChange={setUseJournal} />
          <div>
            <span className="vk-field__label">{t('gen.learn')}</span>
            <p className="text-caption text-fg-muted">{t('gen.learnDesc')}</p>
          </div>
        </div>
        <label className="vk-field">
          <span className="vk-field__label">{t('gen.notes')}</span>
          <TextInput
            value={notes}
            placeholder={t('gen.notesPlaceholder')}
            onChange={(e) => setNotes(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) void generate();
            }}
          />
        </label>
        {!cloud && <p className="text-caption text-fg-muted">{t('gen.localNote')}</p>}
        <div className="vr-gen__run">
          <span ref={generateButton.ref}>
            <Button icon={Sparkles} loading={running} onClick={() => void generate()}>
              {running
                ? t(cloud ? 'gen.writing' : 'gen.picking', { s: seconds })
                : t(suggestions !== null ? 'gen.regenerate' : 'gen.generate')}
            </Button>
          </span>
          {running && !cloud && <span className="text-caption text-fg-muted">{t('gen.firstLoad')}</span>}
        </div>
        {error !== null && (
          <p className="vr-gen__error" role="alert">
            {error}
          </p>
        )}
        {suggestions !== null && (
          <section className="vr-gen__list" aria-label={t('gen.suggestions')}>
            <div className="vr-gen__head">
              <h3 className="text-subtitle">{t('gen.suggestions')}</h3>
              <Button size="xs" variant="ghost" onClick={() => setTicked(suggestions.map(() => !allTicked))}>
                {t(allTicked ? 'gen.selectNone' : 'gen.selectAll')}
              </Button>
            </div>
            <ul className="vr-rows">
              {suggestions.map((s, i) => (
                <li key={i}>
                  <label className="vr-check">
                    <input type="checkbox" checked={ticked[i] === true} onChange={(e) => setTicked((list) => list.map((v, j) => (j === i ? e.target.checked : v)))} />
                    <span className="vr-check__text">
                      <span className="vr-gen__text">{s.text}</span>
                      <span className="text-caption text-fg-muted">{s.reason}</span>
                    </span>
                    {s.offLanguage && <Badge tone="warn">{t('gen.offLanguage')}</Badge>}
                    <span className="text-caption text-fg-muted">{t(s.required ? 'common.required' : 'common.optional')}</span>
                  </label>
                </li>
              ))}
            </ul>
            {suggestions.some((s) => s.offLanguage) && <p className="text-caption text-fg-muted">{t('gen.offLanguageNote')}</p>}
            <p className="text-caption text-fg-muted">{t('gen.addedNote')}</p>
          </section>
        )}
      </div>
    </Modal>
  );
}
