// The images of a trade as the trader handles them on its page: attached
// files, drops and pastes, images taken from the timeline, each marked before
// or after the opening. Images not yet stored live as object addresses until
// the trade is saved, and are freed when the page goes.
import { Eye, ImagePlus, Images, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type Dispatch, type SetStateAction } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Badge, Button, Card, Segmented, Select } from '../shell/kit';
import { onPastedImages } from '../shell/clipboard';
import { readsAsImage } from '../shell/files';
import { moveToDay, timeOf } from '../shell/localTime';
import { mimeToExt, screenshotTimeframes, type Screenshot, type ScreenshotTimeframe } from '../screenshots/api';
import { initialChartTime } from '../screenshots/initialChartTime';
import type { ShotKind } from '../trades/stats';
import type { ShotItem } from './tradeSave';

/** BEFORE when the chart time is not after the opening time (both local texts). */
export const kindFor = (chartTime: string, openedAt: string): ShotKind => (chartTime <= openedAt ? 'BEFORE' : 'AFTER');

/** What an item shows: a stored screenshot as stored, a new image on the trade's day. */
export const shotOf = (item: ShotItem, openedAt: string) =>
  item.stored
    ? { url: item.stored.url, chartTime: item.stored.chartTime, timeframe: item.stored.timeframe }
    : { url: item.pending.url, chartTime: moveToDay(item.pending.chartTime, openedAt), timeframe: item.pending.timeframe };

export interface TradeShots {
  items: ShotItem[];
  setItems: Dispatch<SetStateAction<ShotItem[]>>;
  /** Attaches image files; a drop that held other files says so. */
  addFiles: (files: File[], dropped: boolean) => void;
  /** An item for a screenshot already on the timeline. */
  storedItem: (shot: Screenshot, kind: ShotKind) => ShotItem;
}

/**
 * The attached images of the page. While `active`, drops and pastes anywhere
 * on the page attach images; a text paste is left alone.
 */
export function useTradeShots(openedAt: string, defaultTf: ScreenshotTimeframe, active: boolean, onError: (text: string) => void): TradeShots {
  const { t } = useT();
  const [items, setItems] = useState<ShotItem[]>([]);
  const counter = useRef(0);
  const itemsRef = useRef(items);
  itemsRef.current = items;
  const openedAtRef = useRef('');
  openedAtRef.current = openedAt;

  const nextKey = () => `shot-${(counter.current += 1)}`;
  const storedItem = (shot: Screenshot, kind: ShotKind): ShotItem => ({ key: nextKey(), kind, stored: shot });

  useEffect(
    () => () => {
      for (const item of itemsRef.current) if (item.pending) URL.revokeObjectURL(item.pending.url);
    },
    [],
  );

  const addFiles = useCallback(
    (files: File[], dropped: boolean) => {
      const kept = files.filter((f) => mimeToExt(f.type) !== null);
      if (dropped && kept.length < files.length) onError(t('upload.onlyPngJpg'));
      if (kept.length === 0) return;
      const opened = openedAtRef.current;
      setItems((list) => [
        ...list,
        ...kept.map((file): ShotItem => {
          const chartTime = moveToDay(initialChartTime({ fileName: file.name, lastModified: file.lastModified }).chartTime, opened);
          return {
            key: nextKey(),
            kind: kindFor(chartTime, opened),
            pending: { blob: file, url: URL.createObjectURL(file), chartTime, timeframe: defaultTf },
          };
        }),
      ]);
    },
    [t, defaultTf, onError],
  );

  useEffect(() => {
    if (!active) return;
    const onPaste = (e: ClipboardEvent) => onPastedImages(e, (files) => addFiles(files, false));
    const onDragOver = (e: DragEvent) => {
      if (e.dataTransfer?.types.includes('Files')) e.preventDefault();
    };
    const onDrop = (e: DragEvent) => {
      const files = [...(e.dataTransfer?.files ?? [])];
      if (files.length === 0) return;
      e.preventDefault();
      addFiles(files, true);
    };
    window.addEventListener('paste', onPaste);
    window.addEventListener('dragover', onDragOver);
    window.addEventListener('drop', onDrop);
    return () => {
      window.removeEventListener('paste', onPaste);
      window.removeEventListener('dragover', onDragOver);
      window.removeEventListener('drop', onDrop);
    };
  }, [active, addFiles]);

  return { items, setItems, addFiles, storedItem };
}

/** The screenshots card: each image with its moment and timeframe, then the drop zone. */
export function TradeScreenshots({
  shots,
  openedAt,
  onView,
  onPickFromTimeline,
  onError,
}: {
  shots: TradeShots;
  openedAt: string;
  onView: (index: number) => void;
  onPickFromTimeline: () => void;
  onError: (text: string) => void;
}) {
  const { t, tn } = useT();
  const { items, setItems, addFiles } = shots;
  const fileInput = useRef<HTMLInputElement>(null);
  return (
    <Card title={t('trade.screenshots')} action={<Badge>{tn('trade.images', items.length)}</Badge>} className="vj-shots">
      <div className="vj-shot-list">
        {items.map((item, index) => {
          const shot = shotOf(item, openedAt);
          return (
            <div key={item.key} className="vj-shot" data-shot-key={item.key}>
              <button type="button" className="vj-shot__image" aria-label={t('trade.zoomImage')} onClick={() => onView(index)}>
                <img src={shot.url} alt="" />
              </button>
              <div className="vj-shot__meta">
                <Segmented
                  options={['BEFORE', 'AFTER'] as const}
                  value={item.kind}
                  label={t('trade.when')}
                  format={(k) => t(k === 'BEFORE' ? 'trade.before' : 'trade.after')}
                  onChange={(kind) => setItems((list) => list.map((it) => (it.key === item.key ? { ...it, kind } : it)))}
                />
                {item.pending ? (
                  <Select
                    aria-label={t('trade.timeframe')}
                    value={item.pending.timeframe}
                    onChange={(e) =>
                      setItems((list) =>
                        list.map((it) =>
                          it.key === item.key && it.pending
                            ? { ...it, pending: { ...it.pending, timeframe: e.target.value as ScreenshotTimeframe } }
                            : it,
                        ),
                      )
                    }
                  >
                    {screenshotTimeframes.map((tf) => (
                      <option key={tf} value={tf}>
                        {tf}
                      </option>
                    ))}
                  </Select>
                ) : (
                  <Badge>{shot.timeframe}</Badge>
                )}
                <span className="text-caption text-fg-muted">{timeOf(shot.chartTime)}</span>
                <span className="vs-spacer" />
                <Button size="xs" variant="ghost" icon={Eye} aria-label={t('trade.zoom')} onClick={() => onView(index)} />
                <Button
                  size="xs"
                  variant="ghost"
                  icon={X}
                  aria-label={t('trade.removeImage')}
                  onClick={() => {
                    if (item.pending) URL.revokeObjectURL(item.pending.url);
                    setItems((list) => list.filter((it) => it.key !== item.key));
                  }}
                />
              </div>
            </div>
          );
        })}
      </div>
      <div className="vj-drop">
        <p>{t('trade.dropTitle')}</p>
        <p className="text-caption text-fg-muted">{t('trade.dropSub')}</p>
        <div className="vj-drop__buttons">
          <input
            ref={fileInput}
            type="file"
            accept="image/png,image/jpeg"
            multiple
            hidden
            data-testid="trade-files"
            onChange={(e) => {
              const files = [...(e.target.files ?? [])];
              e.target.value = '';
              void Promise.all(files.map(readsAsImage)).then((ok) => {
                if (ok.includes(false)) onError(t('upload.unreadable'));
                addFiles(files.filter((_, i) => ok[i]), false);
              });
            }}
          />
          <Button size="sm" icon={ImagePlus} onClick={() => fileInput.current?.click()}>
            {t('common.chooseFile')}
          </Button>
          <Button size="sm" icon={Images} onClick={onPickFromTimeline}>
            {t('trade.timelineButton')}
          </Button>
        </div>
      </div>
    </Card>
  );
}
