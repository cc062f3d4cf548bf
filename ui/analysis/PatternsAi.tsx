// The AI's plain-language summary of a search result: the row that asks for
// it (or says how to connect a provider), and the summary with the app's own
// fact bullets under the model's headline.
import { Sparkles } from 'lucide-react';
import { Link } from 'react-router-dom';
import { isAiReady, type AiConfig } from '../shell/ai/config';
import { LocalAiNote } from '../shell/ai/LocalAiNote';
import { aiSourceLabel } from '../shell/ai/settings';
import { useT } from '../i18n/I18nProvider';
import { Button, Card } from '../shell/kit';
import { settingsLink } from '../shell/settingsSections';
import { useElapsed } from '../shell/timing';
import type { PatternsSummary } from '../ta/explain';

export type AiState =
  | { kind: 'idle' }
  | { kind: 'loading'; since: number }
  | { kind: 'done'; summary: PatternsSummary; ms: number }
  | { kind: 'error'; message: string };

export function PatternsAiRow({ state, config, onExplain }: { state: AiState; config: AiConfig | null; onExplain: () => void }) {
  const { t } = useT();
  const elapsed = useElapsed(state.kind === 'loading' ? state.since : null);
  if (state.kind === 'done') return null;
  const ready = isAiReady(config);
  return (
    <div className="vpat-ai-row">
      {state.kind === 'loading' ? (
        <p className="text-caption" role="status">
          {t('patterns.ai.writing', { s: elapsed })}
        </p>
      ) : state.kind === 'error' ? (
        <p className="text-caption text-bear" role="alert">
          {state.message}
        </p>
      ) : (
        <p className="text-caption text-fg-muted">{t(ready ? 'patterns.ai.prompt' : 'patterns.ai.connect')}</p>
      )}
      {ready ? (
        <Button variant="primary" size="sm" icon={Sparkles} loading={state.kind === 'loading'} onClick={onExplain}>
          {t(state.kind === 'error' ? 'patterns.ai.retry' : 'patterns.ai.explain')}
        </Button>
      ) : (
        <Link to={settingsLink('ai')} className="text-accent text-caption">
          {t('ai.setupLink')}
        </Link>
      )}
    </div>
  );
}

export function PatternsAiSummary({ summary, ms, config, busy, onRegenerate }: { summary: PatternsSummary; ms: number; config: AiConfig; busy: boolean; onRegenerate: () => void }) {
  const { t } = useT();
  return (
    <Card title={t('patterns.ai.title')}>
      <div className="vpat-ai" data-testid="patterns-ai-summary">
        <p className="text-subtitle">{summary.headline}</p>
        <ul className="vpat-ai__points">
          {summary.points.map((p, i) => (
            <li key={i}>{p}</li>
          ))}
        </ul>
        {summary.caution.trim() !== '' && <p className="vpat-ai__caution text-caption">{summary.caution}</p>}
        <div className="vpat-ai__foot text-caption text-fg-muted">
          <span>
            {aiSourceLabel(config.kind)} · {config.model} · {t('patterns.ai.source')} · {Math.round(ms / 1000)}s
          </span>
          <Button size="xs" variant="ghost" loading={busy} onClick={onRegenerate}>
            {t('gen.regenerate')}
          </Button>
        </div>
        <LocalAiNote kind={config.kind} />
      </div>
    </Card>
  );
}
