// The AI review card of the journal page: the saved review of the shown
// scope, or the way to write one. A run keeps going when the scope changes and
// is saved under the scope it started with; only that scope shows it.
import { Sparkles } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Link } from 'react-router-dom';
import { isAiReady } from '../../shell/ai/config';
import { LocalAiNote } from '../../shell/ai/LocalAiNote';
import { aiSourceLabel } from '../../shell/ai/settings';
import { useAiConfig } from '../../shell/ai/useAiConfig';
import { useT } from '../../i18n/I18nProvider';
import { Badge, Button, Card } from '../../shell/kit';
import { formatDate, formatTime } from '../../shell/format';
import { useFocusReturn } from '../../shell/kit/useFocusReturn';
import { settingsLink } from '../../shell/settingsSections';
import { useElapsed } from '../../shell/timing';
import { loadLimits } from '../../trades/rules';
import type { Trade } from '../../trades/stats';
import { loadJournalReview, REVIEW_MIN_CLOSED, saveJournalReview, writeJournalReview, type ReviewPoint, type SavedJournalReview } from './journalReview';
import './review.css';

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));

export interface JournalReviewCardProps {
  scope: string;
  scopeLabel: string;
  trades: Trade[];
}

export function JournalReviewCard({ scope, scopeLabel, trades }: JournalReviewCardProps) {
  const { t, tn } = useT();
  const ai = useAiConfig();
  const [review, setReview] = useState<SavedJournalReview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [since, setSince] = useState<number | null>(null);
  const seconds = useElapsed(since);
  const shownScope = useRef(scope);
  const action = useFocusReturn();

  useEffect(() => {
    shownScope.current = scope;
    setReview(null);
    setError(null);
    let live = true;
    loadJournalReview(scope)
      .then((r) => live && setReview(r))
      .catch(() => live && setReview(null));
    return () => {
      live = false;
    };
  }, [scope]);

  const closed = trades.filter((tr) => tr.outcome === 'WIN' || tr.outcome === 'LOSS').length;
  const enough = closed >= REVIEW_MIN_CLOSED;
  const ready = isAiReady(ai);
  const running = since !== null;

  const run = async () => {
    if (!ai || !ready || running || !enough) return;
    const started = scope;
    setSince(Date.now());
    setError(null);
    try {
      const written = await writeJournalReview(ai, scopeLabel, trades, await loadLimits());
      await saveJournalReview(started, written);
      if (shownScope.current === started) setReview(written);
    } catch (e) {
      if (shownScope.current === started) setError(errorText(e));
    } finally {
      setSince(null);
      action.returnFocus();
    }
  };

  const setupLink = (
    <Link to={settingsLink('ai')} className="text-accent text-caption">
      {t('ai.setupLink')}
    </Link>
  );
  const button = (label: string) =>
    ready ? (
      <span ref={action.ref}>
        <Button size="sm" icon={Sparkles} loading={running} disabled={!enough} onClick={() => void run()}>
          {running ? t('review.writing', { s: seconds }) : label}
        </Button>
      </span>
    ) : (
      setupLink
    );
  const errorLine = error !== null && (
    <p className="vj-review__error" role="alert">
      {error}
    </p>
  );

  if (review === null) {
    return (
      <Card className="vj-review" title={t('review.title')} action={button(t(error !== null ? 'review.retry' : 'review.run'))}>
        {errorLine || (
          <p className="text-caption text-fg-muted">
            {enough ? tn('review.prompt', trades.length, { scope: scopeLabel.toLowerCase() }) : tn('review.needMore', REVIEW_MIN_CLOSED - closed)}
          </p>
        )}
      </Card>
    );
  }

  const created = new Date(review.createdAt);
  return (
    <Card
      className="vj-review"
      title={
        <span className="vj-review__title">
          {t('review.title')}
          <Badge>{tn('review.scope', review.trades, { scope: scopeLabel })}</Badge>
          <Badge tone="accent">{[aiSourceLabel(review.provider), review.model].filter((p) => p !== '').join(' · ')}</Badge>
        </span>
      }
      action={button(t('review.rerun'))}
    >
      <div className="vj-review__body">
        <LocalAiNote kind={review.provider} />
        <p className="vj-review__headline">{review.headline}</p>
        <div className="vj-review__points">
          <ReviewPoints tone="good" title={t('review.strengths')} empty={t('review.noStrengths')} points={review.strengths} />
          <ReviewPoints tone="bad" title={t('review.weaknesses')} empty={t('review.noWeaknesses')} points={review.weaknesses} />
        </div>
        {review.actions.length > 0 && (
          <section aria-label={t('review.actions')}>
            <h3 className="text-caption vj-review__label">{t('review.actions')}</h3>
            <ol className="vj-review__actions">
              {review.actions.map((a, i) => (
                <li key={i}>{a}</li>
              ))}
            </ol>
          </section>
        )}
        {errorLine}
        <p className="text-caption text-fg-muted">
          {t('review.source')} {t('review.analyzed', { when: `${formatDate(created)} ${formatTime(created)}`, s: Math.round(review.ms / 1000) })}
          {review.trades !== trades.length && ` · ${t('review.stale', { n: review.trades, now: trades.length })}`}
        </p>
      </div>
    </Card>
  );
}

function ReviewPoints({ tone, title, empty, points }: { tone: 'good' | 'bad'; title: string; empty: string; points: ReviewPoint[] }) {
  const { t } = useT();
  return (
    <section className={`vj-review__box vj-review__box--${tone}`} aria-label={title}>
      <h3 className="text-caption vj-review__label">{title}</h3>
      {points.length === 0 ? (
        <p className="text-caption text-fg-muted">{empty}</p>
      ) : (
        <ul>
          {points.map((p, i) => (
            <li key={i}>
              {p.text}
              {p.small && <span className="text-caption text-fg-muted vj-review__small">{t('review.small')}</span>}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
