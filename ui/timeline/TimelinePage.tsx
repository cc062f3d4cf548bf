// The timeline: chart screenshots in time order. A strip of days, the
// selected screenshot large with what is drawn on it, and its details. New
// screenshots arrive by the upload button, a paste anywhere on the page or a
// dropped file. The page follows the sidebar's active pair; other pages open
// it on one screenshot through the navigation state `focus`.
import { CalendarDays, Eye, EyeOff, ImagePlus, Search, Upload, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useAiConfig } from '../shell/ai/useAiConfig';
import { getSetting } from '../db';
import { useT } from '../i18n/I18nProvider';
import { platformStrings } from '../i18n/platform';
import { Button, PageHeader, PageSkeleton, Popover, Segmented, Select, TextInput } from '../shell/kit';
import { onPastedImages } from '../shell/clipboard';
import { formatDate } from '../shell/format';
import { dayOf, parseLocalIso, timeOf, toLocalIso } from '../shell/localTime';
import { ALL_PAIRS, formatPairPrice, usePair } from '../shell/pairs';
import {
  allTags,
  DEFAULT_PAGE_SIZE,
  listScreenshots,
  screenshotTimeframes,
  usedTags,
  type Screenshot,
  type ScreenshotTimeframe,
} from '../screenshots/api';
import { DayCalendar } from '../screenshots/DayCalendar';
import { DeleteScreenshotDialog } from './DeleteScreenshotDialog';
import type { DrawingShape, Tone } from './drawing/document';
import { DrawingSurface, type DrawTool } from './drawing/DrawingSurface';
import { LayerToggles } from './drawing/LayerToggles';
import { layersOf, useHiddenLayers, type LayerId } from './drawing/layers';
import { DrawingToolbar } from './drawing/DrawingToolbar';
import { useCalibrationFlow } from './drawing/useCalibrationFlow';
import { useAiDraw } from './drawing/useAiDraw';
import { useDrawing } from './drawing/useDrawing';
import { errorText } from '../shell/errorText';
import { ImageViewer } from '../screenshots/ImageViewer';
import type { IncomingImage } from '../screenshots/initialChartTime';
import { ScreenshotDayList } from './ScreenshotDayList';
import { ScreenshotDetail } from './ScreenshotDetail';
import { ScreenshotView } from './ScreenshotView';
import { useCandleContext } from './candleContext';
import { confluenceSentences } from './confluence';
import { OverlayLayers, overlayLayers, useOverlays } from './OverlayLayers';
import { PATTERN_OVERLAY_ID } from './PatternCard';
import { ReadingPanel } from './ReadingPanel';
import { useMismatch } from './useMismatch';
import './reading.css';
import { fileToImage, UploadModal } from '../screenshots/UploadModal';
import './timeline.css';

type TimeframeFilter = 'All' | ScreenshotTimeframe;

export interface TimelineFocus {
  id: number;
  chartTime: string;
  symbol: string;
}

// The filters outlive the page for the life of the interface, so coming back
// finds them as they were; nothing is persisted.
const memory: { timeframe: TimeframeFilter; tag: string | null; search: string; untilDay: string | null; selectedId: number | null } = {
  timeframe: 'All',
  tag: null,
  search: '',
  untilDay: null,
  selectedId: null,
};

const today = () => dayOf(toLocalIso(new Date()));
const SEARCH_DELAY_MS = 250;

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
}

export function TimelinePage() {
  const { t } = useT();
  const { active, ready, setActive } = usePair();
  const location = useLocation();
  const navigate = useNavigate();
  const [focus] = useState<TimelineFocus | null>(() => (location.state as { focus?: TimelineFocus } | null)?.focus ?? null);

  const [timeframe, setTimeframe] = useState<TimeframeFilter>(memory.timeframe);
  const [tag, setTag] = useState<string | null>(memory.tag);
  const [search, setSearch] = useState(memory.search);
  const [query, setQuery] = useState(memory.search.trim());
  const [untilDay, setUntilDay] = useState(() => (focus ? dayOf(focus.chartTime) : memory.untilDay ?? today()));
  const [selectedId, setSelectedId] = useState<number | null>(() => focus?.id ?? memory.selectedId);
  const symbol = active === ALL_PAIRS ? null : active;
  const filterKey = JSON.stringify([untilDay, timeframe, symbol, tag, query]);
  // The page size goes back to one page whenever a filter changes.
  const [paging, setPaging] = useState({ key: filterKey, limit: DEFAULT_PAGE_SIZE });
  const limit = paging.key === filterKey ? paging.limit : DEFAULT_PAGE_SIZE;

  const [items, setItems] = useState<Screenshot[]>([]);
  const [hasMore, setHasMore] = useState(false);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [tagsInUse, setTagsInUse] = useState<string[]>([]);
  const [tagSuggestions, setTagSuggestions] = useState<string[]>([]);
  const [reloads, setReloads] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [defaultTimeframe, setDefaultTimeframe] = useState<ScreenshotTimeframe>('H1');
  const [upload, setUpload] = useState<{ image: IncomingImage | null } | null>(null);
  const [viewer, setViewer] = useState(false);
  const [drawingMode, setDrawingMode] = useState(false);
  const [deleting, setDeleting] = useState<Screenshot | null>(null);
  const [dayOpen, setDayOpen] = useState(false);
  const dayButton = useRef<HTMLSpanElement>(null);
  const [imageSize, setImageSize] = useState<{ width: number; height: number } | null>(null);
  const [drawTool, setDrawTool] = useState<Exclude<DrawTool, 'calibrate'>>('select');
  const [tone, setTone] = useState<Tone>('support');
  const [selectedShape, setSelectedShape] = useState<string | null>(null);
  const [showDrawings, setShowDrawings] = useState(true);
  const hiddenLayers = useHiddenLayers();
  const [highlight, setHighlight] = useState<string[] | null>(null);

  const reload = useCallback(() => setReloads((n) => n + 1), []);
  const showError = useCallback((e: unknown) => setError(errorText(e)), []);

  useEffect(() => {
    getSetting('default_timeframe').then(
      (v) => v && (screenshotTimeframes as readonly string[]).includes(v) && setDefaultTimeframe(v as ScreenshotTimeframe),
      () => undefined,
    );
  }, []);

  // Arriving on one screenshot: follow its pair unless every pair is shown,
  // then forget the state so a reload does not repeat it.
  useEffect(() => {
    if (!focus || !ready) return;
    if (active !== ALL_PAIRS && active !== focus.symbol) setActive(focus.symbol);
    navigate(location.pathname, { replace: true, state: null });
  }, [focus, ready]);

  useEffect(() => {
    const timer = setTimeout(() => setQuery(search.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [search]);

  useEffect(() => {
    memory.timeframe = timeframe;
    memory.tag = tag;
    memory.search = search;
    memory.untilDay = untilDay === today() ? null : untilDay;
    memory.selectedId = selectedId;
  }, [timeframe, tag, search, untilDay, selectedId]);

  const listQuery = useMemo(
    () => ({ untilDay, timeframe: timeframe === 'All' ? null : timeframe, symbol, tag, search: query === '' ? null : query }),
    [untilDay, timeframe, symbol, tag, query],
  );
  // A change of the list (filters, edits) reads every page shown so far at
  // once; "Load older" reads only the next page and adds it. The count is
  // taken when a load starts, so raising it does not read the list again.
  const shownLimit = useRef(limit);
  shownLimit.current = limit;
  // Which load's list is on screen: an older page continues that list only,
  // so it waits while a fresh one is on its way.
  const loads = useRef(0);
  const shownLoad = useRef(0);
  const olderBusy = useRef(false);
  const [olderWanted, setOlderWanted] = useState(false);

  useEffect(() => {
    if (!ready) return;
    let live = true;
    const load = ++loads.current;
    Promise.all([
      listScreenshots({ ...listQuery, limit: shownLimit.current }),
      allTags(),
      usedTags(),
    ]).then(
      ([page, all, used]) => {
        if (!live) return;
        shownLoad.current = load;
        setItems(page.items);
        setHasMore(page.hasMore);
        setTagSuggestions(all);
        setTagsInUse(used);
        if (tag !== null && !used.includes(tag)) setTag(null);
        setSelectedId((id) => (page.items.some((s) => s.id === id) ? id : page.items[0]?.id ?? null));
        setLoadedOnce(true);
      },
      (e: unknown) => {
        if (!live) return;
        // The list on screen stays, and is the one an older page continues.
        shownLoad.current = load;
        showError(e);
        setLoadedOnce(true);
      },
    );
    return () => {
      live = false;
    };
  }, [ready, listQuery, reloads]);

  const index = items.findIndex((s) => s.id === selectedId);
  const selected = index >= 0 ? items[index] : null;
  const older = index >= 0 && index + 1 < items.length ? items[index + 1] : null;
  const newer = index > 0 ? items[index - 1] : null;
  const loadOlder = useCallback(() => {
    const last = items[items.length - 1];
    if (!last || olderBusy.current) return;
    if (shownLoad.current !== loads.current) {
      setOlderWanted(true);
      return;
    }
    olderBusy.current = true;
    const started = loads.current;
    listScreenshots({ ...listQuery, limit: DEFAULT_PAGE_SIZE, after: last })
      .then(
        (page) => {
          // A list read again meanwhile replaced the one this page continued;
          // the older page is asked for again once that list is shown.
          if (loads.current !== started) return setOlderWanted(true);
          setItems((shown) => [...shown, ...page.items]);
          setHasMore(page.hasMore);
          setPaging({ key: filterKey, limit: limit + DEFAULT_PAGE_SIZE });
        },
        showError,
      )
      .finally(() => (olderBusy.current = false));
  }, [items, listQuery, filterKey, limit, showError]);
  // Asked for while the list was being read again: continue the fresh list.
  useEffect(() => {
    if (!olderWanted || shownLoad.current !== loads.current) return;
    setOlderWanted(false);
    if (hasMore) loadOlder();
  }, [olderWanted, items, hasMore, loadOlder]);

  const select = useCallback((id: number | null) => {
    setSelectedId(id);
    setDrawingMode(false);
    setSelectedShape(null);
  }, []);

  const drawingState = useDrawing(selected?.id ?? null);
  const flow = useCalibrationFlow(selected, drawingState, imageSize, drawingMode);
  const context = useCandleContext(selected);
  const mismatch = useMismatch(selected, context, drawingState.drawing.calibration, imageSize);
  const overlays = useOverlays(selected, imageSize, drawingState.drawing.calibration, context, mismatch);
  const ai = useAiConfig();
  // The journal's candles speak for the picture only when they cover it and agree with it.
  const trusted = context?.status === 'ok' && !mismatch ? context : null;
  const candlePattern = useMemo(
    () => (trusted ? (trusted.pattern.status === 'found' ? { pattern: trusted.pattern.pattern, window: trusted.pattern.window } : null) : undefined),
    [trusted],
  );
  const readings = useMemo(
    () => (trusted && selected ? confluenceSentences(trusted.confluence, (p) => formatPairPrice(selected.symbol, p)) : []),
    [trusted, selected?.symbol],
  );
  const aiDraw = useAiDraw({ shot: selected, state: drawingState, size: imageSize, flow, ai, candlePattern, readings });

  // Arrow keys browse, unless the trader is typing or another layer is open.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || isTyping(e.target) || upload || viewer || drawingMode || deleting) return;
      if (e.key === 'ArrowLeft') {
        if (index + 1 < items.length) select(items[index + 1].id);
        else if (hasMore) loadOlder();
        else return;
      } else if (e.key === 'ArrowRight') {
        if (index > 0) select(items[index - 1].id);
        else return;
      } else return;
      e.preventDefault();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [items, index, hasMore, upload, viewer, drawingMode, deleting, loadOlder, select]);

  // A pasted image opens the upload dialog, or replaces the image in it.
  useEffect(() => {
    const onPaste = (e: ClipboardEvent) => onPastedImages(e, ([file]) => setUpload({ image: { blob: file } }));
    window.addEventListener('paste', onPaste);
    return () => window.removeEventListener('paste', onPaste);
  }, []);

  const onSaved = (id: number, pair: string) => {
    setUpload(null);
    setSelectedId(id);
    if (symbol !== null && pair !== symbol) setActive(pair);
    else reload();
  };

  const emptyWhat = [symbol, timeframe === 'All' ? null : timeframe].filter(Boolean).join(' ');
  const filtered = tag !== null || query !== '';
  const guides = [flow.first?.y, flow.pending].filter((y): y is number => y !== null && y !== undefined);
  const doc = drawingState.drawing;
  const overlayIds = overlayLayers(overlays);
  const hasDrawing = doc.shapes.length > 0 || doc.trend !== null || doc.note !== null || overlayIds.length > 0;
  const presentLayers = new Set<LayerId>([...doc.shapes.flatMap(layersOf), ...overlayIds]);
  const tool: DrawTool = flow.tool === 'calibrate' ? 'calibrate' : drawTool;
  const startDrawing = () => {
    setDrawTool('select');
    setTone('support');
    setSelectedShape(null);
    setShowDrawings(true);
    setDrawingMode(true);
  };
  const endDrawing = () => {
    flow.done();
    setDrawTool('select');
    setSelectedShape(null);
    setDrawingMode(false);
  };

  return (
    <div
      className="vt-page"
      onDragOver={(e) => {
        if (Array.from(e.dataTransfer.items).some((i) => i.kind === 'file')) e.preventDefault();
      }}
      onDrop={(e) => {
        const file = Array.from(e.dataTransfer.files).find((f) => f.type.startsWith('image/'));
        if (!file) return;
        e.preventDefault();
        setUpload({ image: fileToImage(file) });
      }}
    >
      <PageHeader
        title={t('nav.timeline')}
        subtitle={t('timeline.subtitle')}
        actions={
          <>
            <span ref={dayButton} className="vt-dayanchor">
              <Button icon={CalendarDays} aria-haspopup="dialog" aria-expanded={dayOpen} title={t('timeline.showUpTo')} onClick={() => setDayOpen((o) => !o)}>
                {formatDate(parseLocalIso(untilDay))}
              </Button>
            </span>
            <Button variant="primary" icon={Upload} onClick={() => setUpload({ image: null })}>
              {t('timeline.upload')}
            </Button>
          </>
        }
      />
      {dayOpen && (
        <Popover anchor={dayButton} onClose={() => setDayOpen(false)}>
          <div className="vt-dayfilter">
            <strong>{t('timeline.showUpTo')}</strong>
            <DayCalendar
              value={untilDay}
              onPick={(day) => {
                setUntilDay(day);
                setDayOpen(false);
                dayButton.current?.querySelector('button')?.focus();
              }}
            />
          </div>
        </Popover>
      )}
      <div className="vt-filters">
        <span className="vk-field__label">{t('timeline.timeframe')}</span>
        <Segmented
          options={['All', ...screenshotTimeframes] as const}
          value={timeframe}
          label={t('timeline.timeframeFilter')}
          format={(v) => (v === 'All' ? t('common.all') : v)}
          onChange={(v) => setTimeframe(v)}
        />
        <Select
          aria-label={t('timeline.tagFilter')}
          className={tag ? 'vt-filters__tag vt-filters__tag--on' : 'vt-filters__tag'}
          value={tag ?? ''}
          disabled={tagsInUse.length === 0}
          onChange={(e) => setTag(e.target.value === '' ? null : e.target.value)}
        >
          <option value="">{t('timeline.allTags')}</option>
          {tagsInUse.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </Select>
        <div className="vt-filters__search">
          <Search size={14} aria-hidden />
          <TextInput aria-label={t('timeline.searchNotes')} placeholder={t('timeline.searchNotes')} value={search} onChange={(e) => setSearch(e.target.value)} />
          {search !== '' && (
            <button type="button" className="vt-filters__clear" aria-label={t('timeline.clearSearch')} onClick={() => setSearch('')}>
              <X size={14} aria-hidden />
            </button>
          )}
        </div>
        <span className="vt-filters__tip">{t('timeline.tip', { paste: platformStrings.paste })}</span>
      </div>
      {error && (
        <div role="alert" className="vt-error-line">
          <span>{error}</span>
          <Button size="xs" variant="ghost" onClick={() => setError(null)}>
            {t('common.dismiss')}
          </Button>
        </div>
      )}
      {!loadedOnce && <PageSkeleton layout="timeline" />}
      {loadedOnce && items.length === 0 && (
        <div className="vt-empty">
          <ImagePlus size={32} aria-hidden />
          {filtered ? (
            <>
              <h2>{t('timeline.noMatch')}</h2>
              <p>{t('timeline.noMatchBody')}</p>
              <Button
                onClick={() => {
                  setTag(null);
                  setSearch('');
                }}
              >
                {t('timeline.clearFilters')}
              </Button>
            </>
          ) : (
            <>
              <h2>{emptyWhat === '' ? t('timeline.noneYet') : t('timeline.noneFor', { what: emptyWhat })}</h2>
              <p>{t('timeline.emptyBody', { paste: platformStrings.paste })}</p>
              <Button variant="primary" icon={Upload} onClick={() => setUpload({ image: null })}>
                {t('timeline.upload')}
              </Button>
            </>
          )}
        </div>
      )}
      {loadedOnce && items.length > 0 && (
        <>
          <ScreenshotDayList items={items} hasMore={hasMore} selectedId={selectedId} onSelect={select} onLoadOlder={loadOlder} />
          {selected && (
            <div className="vt-main">
              <ScreenshotView
                shot={selected}
                older={older}
                newer={newer}
                onSelect={select}
                onFullScreen={() => setViewer(true)}
                drawing={drawingMode}
                onDraw={startDrawing}
                onImageSize={setImageSize}
                below={
                  <ReadingPanel
                    shot={selected}
                    context={context}
                    drawing={doc}
                    mismatch={mismatch}
                    patternOnChart={showDrawings && overlays.pattern !== null && !hiddenLayers.has('pattern')}
                    onHighlight={setHighlight}
                    ai={ai}
                    onImageRead={(imageRead) => drawingState.update((d) => ({ ...d, imageRead }))}
                  />
                }
                drawingsToggle={
                  hasDrawing && (
                    <Button size="sm" variant="ghost" icon={showDrawings ? EyeOff : Eye} onClick={() => setShowDrawings((v) => !v)}>
                      {showDrawings ? t('draw.hide') : t('draw.show')}
                    </Button>
                  )
                }
                layers={showDrawings && <LayerToggles present={presentLayers} hidden={hiddenLayers} />}
                toolbar={
                  imageSize && (
                    <DrawingToolbar
                      flow={flow}
                      state={drawingState}
                      symbol={selected.symbol}
                      imageHeight={imageSize.height}
                      tool={tool}
                      onTool={(next) => {
                        flow.done();
                        setDrawTool(next);
                        if (next !== 'select') setSelectedShape(null);
                      }}
                      tone={tone}
                      onTone={setTone}
                      onDone={endDrawing}
                      ai={aiDraw}
                    />
                  )
                }
                overlay={(geometry) =>
                  (drawingMode || (showDrawings && hasDrawing)) && (
                    <DrawingSurface
                      geometry={geometry}
                      drawing={doc}
                      symbol={selected.symbol}
                      editable={drawingMode && drawingState.loaded}
                      tool={tool}
                      tone={tone}
                      selectedId={selectedShape}
                      onSelect={setSelectedShape}
                      onChange={(shapes: DrawingShape[]) => drawingState.update((d) => ({ ...d, shapes }))}
                      onCalibratePoint={flow.onPoint}
                      guides={drawingMode ? guides : []}
                      hidden={hiddenLayers}
                      highlighted={highlight ? new Set(highlight) : null}
                    >
                      <OverlayLayers
                        overlays={overlays}
                        unit={geometry.unit}
                        visible={{
                          x: geometry.visible.x0 * geometry.width,
                          y: geometry.visible.y0 * geometry.height,
                          w: (geometry.visible.x1 - geometry.visible.x0) * geometry.width,
                          h: (geometry.visible.y1 - geometry.visible.y0) * geometry.height,
                        }}
                        show={(layer) => drawingMode || !hiddenLayers.has(layer)}
                        highlighted={highlight?.includes(PATTERN_OVERLAY_ID) ?? false}
                      />
                    </DrawingSurface>
                  )
                }
              />
              <ScreenshotDetail
                shot={selected}
                tagSuggestions={tagSuggestions}
                onChanged={reload}
                onError={showError}
                onDelete={() => setDeleting(selected)}
              />
            </div>
          )}
        </>
      )}
      {upload && (
        <UploadModal
          image={upload.image}
          defaultTimeframe={defaultTimeframe}
          tagSuggestions={tagSuggestions}
          onImage={(image) => setUpload({ image })}
          onClose={() => setUpload(null)}
          onSaved={onSaved}
        />
      )}
      {viewer && selected && (
        <ImageViewer
          url={selected.url}
          alt={t('timeline.chartAlt', { symbol: selected.symbol, tf: selected.timeframe, time: selected.chartTime.replace('T', ' ') })}
          title={`${selected.symbol} · ${selected.timeframe} — ${formatDate(parseLocalIso(selected.chartTime))} · ${timeOf(selected.chartTime)}`}
          meta={[
            t('timeline.position', { n: items.length - index, total: items.length }),
            selected.source ? t('timeline.source', { source: selected.source }) : null,
            selected.tags.join(' · ') || null,
          ]
            .filter(Boolean)
            .join(' · ')}
          onPrev={older ? () => select(older.id) : undefined}
          onNext={newer ? () => select(newer.id) : undefined}
          onClose={() => setViewer(false)}
          overlay={
            doc.shapes.length > 0 || doc.trend
              ? (info) => (
                  <DrawingSurface
                    geometry={{
                      width: info.size.w,
                      height: info.size.h,
                      unit: 1 / info.zoom,
                      visible: { x0: info.visible.left, y0: info.visible.top, x1: info.visible.right, y1: info.visible.bottom },
                    }}
                    drawing={doc}
                    symbol={selected.symbol}
                    hidden={hiddenLayers}
                  />
                )
              : undefined
          }
        />
      )}
      {deleting && (
        <DeleteScreenshotDialog
          shot={deleting}
          onClose={() => setDeleting(null)}
          onDeleted={() => {
            const at = items.findIndex((s) => s.id === deleting.id);
            const next = items[at + 1] ?? items[at - 1] ?? null;
            setDeleting(null);
            select(next?.id ?? null);
            reload();
          }}
        />
      )}
    </div>
  );
}
