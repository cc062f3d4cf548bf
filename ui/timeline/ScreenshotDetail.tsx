// The detail panel beside the selected screenshot: its chart time, timeframe,
// source, tags and notes, each saved as soon as it changes, and the trades it
// is linked to.
import { ArrowRight, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { useT } from '../i18n/I18nProvider';
import { Button, Card, Segmented, Select, TextArea } from '../shell/kit';
import { formatDate } from '../shell/format';
import { parseLocalIso, timeOf } from '../shell/localTime';
import {
  screenshotSources,
  screenshotTimeframes,
  setScreenshotTags,
  tradesLinkedToScreenshot,
  updateScreenshot,
  type LinkedTrade,
  type Screenshot,
} from '../screenshots/api';
import { ChartTimeFields } from '../screenshots/ChartTimeFields';
import { TagEditor } from '../screenshots/TagEditor';

/** The note to store for what was typed, or undefined when nothing changed. */
export function noteToSave(typed: string, stored: string | null): string | null | undefined {
  const trimmed = typed.trim();
  const next = trimmed === '' ? null : trimmed;
  return next === stored ? undefined : next;
}

export function ScreenshotDetail({
  shot,
  tagSuggestions,
  onChanged,
  onError,
  onDelete,
}: {
  shot: Screenshot;
  tagSuggestions: string[];
  onChanged: () => void;
  onError: (text: unknown) => void;
  onDelete: () => void;
}) {
  const { t } = useT();
  const navigate = useNavigate();
  const [note, setNote] = useState(shot.note ?? '');
  const [linked, setLinked] = useState<LinkedTrade[]>([]);

  useEffect(() => setNote(shot.note ?? ''), [shot.id, shot.note]);
  useEffect(() => {
    let live = true;
    tradesLinkedToScreenshot(shot.id).then(
      (rows) => live && setLinked(rows),
      () => live && setLinked([]),
    );
    return () => {
      live = false;
    };
  }, [shot.id, shot.tradeIds.join(',')]);

  const save = (work: Promise<void>) => work.then(onChanged, onError);

  return (
    <aside className="vt-detail">
      <Card
        title={t('detail.title')}
        action={
          <Button variant="dangerGhost" size="xs" icon={Trash2} onClick={onDelete}>
            {t('detail.deleteShot')}
          </Button>
        }
      >
        <div className="vt-detail__body">
          <ChartTimeFields key={shot.id} value={shot.chartTime} onCommit={(chartTime) => save(updateScreenshot(shot.id, { chartTime }))} />
          <div className="vt-detail__field">
            <span className="vk-field__label">{t('timeline.timeframe')}</span>
            <Segmented
              options={screenshotTimeframes}
              value={shot.timeframe}
              label={t('timeline.timeframe')}
              fill
              onChange={(timeframe) => save(updateScreenshot(shot.id, { timeframe }))}
            />
          </div>
          <label className="vt-detail__field">
            <span className="vk-field__label">{t('detail.source')}</span>
            <Select
              value={shot.source ?? ''}
              onChange={(e) => save(updateScreenshot(shot.id, { source: e.target.value === '' ? null : e.target.value }))}
            >
              <option value="">—</option>
              {screenshotSources.map((s) => (
                <option key={s} value={s}>
                  {s === 'Other' ? t('upload.sourceOther') : s}
                </option>
              ))}
            </Select>
          </label>
          <div className="vt-detail__field">
            <span className="vk-field__label">{t('detail.tags')}</span>
            <TagEditor tags={shot.tags} suggestions={tagSuggestions} onChange={(tags) => save(setScreenshotTags(shot.id, tags))} />
          </div>
          <label className="vt-detail__field">
            <span className="vk-field__label">{t('detail.notes')}</span>
            <TextArea
              rows={4}
              value={note}
              placeholder={t('detail.notesPlaceholder')}
              onChange={(e) => setNote(e.target.value)}
              onBlur={() => {
                const next = noteToSave(note, shot.note);
                if (next !== undefined) save(updateScreenshot(shot.id, { note: next }));
              }}
            />
          </label>
        </div>
      </Card>
      {linked.length > 0 && (
        <Card title={t('timeline.linked.title')}>
          <ul className="vt-linked">
            {linked.map((trade) => {
              const outcome = trade.outcome ?? 'OPEN';
              const tone = outcome === 'WIN' ? 'bull' : outcome === 'LOSS' ? 'bear' : 'muted';
              return (
                <li key={trade.id}>
                  <button
                    type="button"
                    className="vt-linked__row"
                    title={t('timeline.linked.open')}
                    onClick={() => navigate(`/journal/${trade.id}`, { state: { returnTo: '/timeline' } })}
                  >
                    <span className={trade.direction === 'BUY' ? 'vt-pill vt-pill--bull' : 'vt-pill vt-pill--bear'}>{trade.direction}</span>
                    <span>
                      {formatDate(parseLocalIso(trade.openedAt))} {timeOf(trade.openedAt)}
                    </span>
                    <span>{trade.symbol}</span>
                    <span>{trade.kind === 'BEFORE' ? t('trade.before') : t('trade.after')}</span>
                    <span className={`vt-outcome vt-outcome--${tone}`}>{t(`outcome.${outcome.toLowerCase()}`)}</span>
                    <ArrowRight size={14} aria-hidden />
                  </button>
                </li>
              );
            })}
          </ul>
        </Card>
      )}
    </aside>
  );
}
