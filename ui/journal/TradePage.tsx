// Logging a new trade or editing a stored one. A new trade starts from the
// pre-trade checklist; its ticks travel here and are stored with the trade.
// Images attached here become screenshots on the timeline as well.
import { Eye, ImagePlus, Images, Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useParams } from 'react-router-dom';
import { getSetting } from '../db';
import { useT } from '../i18n/I18nProvider';
import { Badge, Button, Card, Chip, PageHeader, PageSkeleton, Segmented, Select, Switch, TextArea, TextInput } from '../shell/kit';
import { onPastedImages } from '../shell/clipboard';
import { readsAsImage } from '../shell/files';
import { formatDate } from '../shell/format';
import { dayOf, moveToDay, parseLocalIso, timeOf, toLocalIso } from '../shell/localTime';
import { parseDecimal } from '../shell/parseDecimal';
import { findPair, pairPriceText, PairSelect, usePair } from '../shell/pairs';
import { mimeToExt, screenshotTimeframes, type Screenshot, type ScreenshotTimeframe } from '../timeline/api';
import { ChartTimeFields } from '../timeline/ChartTimeFields';
import { ImageViewer } from '../timeline/ImageViewer';
import { initialChartTime } from '../timeline/initialChartTime';
import { TimelinePicker } from '../timeline/TimelinePicker';
import { PreTradeChecklist } from './rules/PreTradeChecklist';
import type { ChecklistResult } from './rules/rules';
import {
  createSetup,
  deleteTrade,
  emotions,
  getTrade,
  listSetups,
  plannedRR,
  tradeScreenshots,
  type Outcome,
  type Setup,
  type ShotKind,
  type Trade,
  type TradeDraft,
} from './stats';
import { newSaveMemo, saveTradeAttempt, type ShotItem } from './tradeSave';
import { belowMinimum, checklistSummary, minRRText, validateTrade, type TradeForm } from './validateTrade';
import './trade.css';

interface NavState {
  checklist?: ChecklistResult;
  returnTo?: string;
}

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));
const outcomeChoices = ['open', 'WIN', 'LOSS', 'BE'] as const;
type OutcomeChoice = (typeof outcomeChoices)[number];
const outcomeKey: Record<OutcomeChoice, string> = { open: 'outcome.open', WIN: 'outcome.win', LOSS: 'outcome.loss', BE: 'outcome.be' };

/** BEFORE when the chart time is not after the opening time (both local texts). */
const kindFor = (chartTime: string, openedAt: string): ShotKind => (chartTime <= openedAt ? 'BEFORE' : 'AFTER');

export function TradePage() {
  const { id = 'new' } = useParams();
  return <TradeEditor key={id} id={id} />;
}

function formOf(trade: Trade): TradeForm {
  const price = (n: number | null) => (n === null ? '' : pairPriceText(trade.symbol, n));
  return {
    direction: trade.direction,
    symbol: trade.symbol,
    openedAt: trade.openedAt,
    entry: price(trade.entry),
    stopLoss: price(trade.stopLoss),
    takeProfit: price(trade.takeProfit),
    lot: trade.lot === null ? '' : String(trade.lot),
    outcome: trade.outcome,
    setupId: trade.setupId,
    emotion: trade.emotion,
    followedPlan: trade.followedPlan,
    overrideReason: trade.overrideReason ?? '',
    notes: trade.notes ?? '',
  };
}

function TradeEditor({ id }: { id: string }) {
  const { t, tn } = useT();
  const navigate = useNavigate();
  const location = useLocation();
  const nav = (location.state ?? {}) as NavState;
  const returnTo = nav.returnTo ?? '/journal';
  const isNew = id === 'new';
  const tradeId = isNew ? null : Number(id);
  const pair = usePair();

  const [checklist, setChecklist] = useState<ChecklistResult | null>(nav.checklist ?? null);
  const [form, setForm] = useState<TradeForm | null>(null);
  const [trade, setTrade] = useState<Trade | null>(null);
  const [gone, setGone] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [setups, setSetups] = useState<Setup[]>([]);
  const [defaultTf, setDefaultTf] = useState<ScreenshotTimeframe>('H1');
  const [minRR, setMinRR] = useState<number | null>(null);
  const [items, setItems] = useState<ShotItem[]>([]);
  const [timeValid, setTimeValid] = useState(true);
  const [attempted, setAttempted] = useState(false);
  const [saving, setSaving] = useState(false);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const deleteButton = useRef<HTMLButtonElement>(null);
  const keepButton = useRef<HTMLButtonElement>(null);
  const askedDelete = useRef(false);
  // The Delete button gives way to the question, so the keyboard goes with
  // it to the question's safe answer, and back to Delete when it is kept.
  useEffect(() => {
    if (confirmDelete) keepButton.current?.focus();
    else if (askedDelete.current) deleteButton.current?.focus();
    askedDelete.current = confirmDelete;
  }, [confirmDelete]);
  const [error, setError] = useState<string | null>(null);
  const [newSetup, setNewSetup] = useState<string | null>(null);
  const [viewing, setViewing] = useState<number | null>(null);
  const [picking, setPicking] = useState(false);
  const counter = useRef(0);
  const memo = useRef(newSaveMemo());
  const fileInput = useRef<HTMLInputElement>(null);
  const itemsRef = useRef(items);
  itemsRef.current = items;

  const nextKey = () => `shot-${(counter.current += 1)}`;

  useEffect(() => {
    let live = true;
    listSetups().then(
      (s) => live && setSetups(s),
      (e: unknown) => live && setError(errorText(e)),
    );
    getSetting('default_timeframe').then(
      (tf) => live && setDefaultTf((screenshotTimeframes as readonly string[]).includes(tf ?? '') ? (tf as ScreenshotTimeframe) : 'H1'),
      () => undefined,
    );
    getSetting('min_rr').then(
      (v) => {
        const n = v === null ? NaN : Number(v);
        if (live) setMinRR(Number.isFinite(n) && n > 0 ? n : null);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!isNew || form !== null || !pair.ready) return;
    setForm({
      direction: 'BUY',
      symbol: pair.defaultSymbol,
      openedAt: toLocalIso(new Date()),
      entry: '',
      stopLoss: '',
      takeProfit: '',
      lot: '',
      outcome: null,
      setupId: null,
      emotion: null,
      followedPlan: nav.checklist?.followedPlan ?? true,
      overrideReason: nav.checklist?.overrideReason ?? '',
      notes: '',
    });
  }, [isNew, form, pair.ready, pair.defaultSymbol, nav.checklist]);

  useEffect(() => {
    if (tradeId === null) return;
    let live = true;
    Promise.all([getTrade(tradeId), tradeScreenshots(tradeId)]).then(
      ([stored, shots]) => {
        if (!live) return;
        if (!stored) {
          setGone(true);
          return;
        }
        setTrade(stored);
        setForm(formOf(stored));
        setItems(shots.map((s) => ({ key: nextKey(), kind: s.kind, stored: s })));
      },
      (e: unknown) => live && setLoadError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [tradeId]);

  // Object addresses of images not yet stored are freed when the page goes.
  useEffect(
    () => () => {
      for (const item of itemsRef.current) if (item.pending) URL.revokeObjectURL(item.pending.url);
    },
    [],
  );

  const openedAtRef = useRef('');
  openedAtRef.current = form?.openedAt ?? '';

  const addFiles = useCallback(
    (files: File[], dropped: boolean) => {
      const kept = files.filter((f) => mimeToExt(f.type) !== null);
      if (dropped && kept.length < files.length) setError(t('upload.onlyPngJpg'));
      if (kept.length === 0) return;
      const openedAt = openedAtRef.current;
      setItems((list) => [
        ...list,
        ...kept.map((file): ShotItem => {
          const chartTime = moveToDay(initialChartTime({ fileName: file.name, lastModified: file.lastModified }).chartTime, openedAt);
          return {
            key: nextKey(),
            kind: kindFor(chartTime, openedAt),
            pending: { blob: file, url: URL.createObjectURL(file), chartTime, timeframe: defaultTf },
          };
        }),
      ]);
    },
    [t, defaultTf],
  );

  // Drops and pastes anywhere on the page attach images; a text paste is left alone.
  const showForm = form !== null && !gone && (!isNew || checklist !== null);
  useEffect(() => {
    if (!showForm) return;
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
  }, [showForm, addFiles]);

  const errors = useMemo(() => (form ? validateTrade(form) : {}), [form]);
  const reasonMissing = form !== null && !form.followedPlan && form.overrideReason.trim() === '';
  const canSave = form !== null && Object.keys(errors).length === 0 && timeValid && !reasonMissing;

  if (loadError !== null) {
    return (
      <p className="vj-error" role="alert">
        {loadError}
      </p>
    );
  }
  if (gone) return <p className="vj-gone">{t('trade.gone')}</p>;
  if (form === null) return <PageSkeleton layout="trade" />;

  if (isNew && checklist === null) {
    return (
      <PreTradeChecklist
        symbol={form.symbol}
        onCancel={() => navigate('/journal')}
        onContinue={(result) => {
          setChecklist(result);
          setForm((f) => f && { ...f, followedPlan: result.followedPlan, overrideReason: result.overrideReason ?? '' });
        }}
      />
    );
  }

  const set = <K extends keyof TradeForm>(key: K, value: TradeForm[K]) => setForm((f) => f && { ...f, [key]: value });
  const shown = (field: keyof typeof errors) => (attempted ? errors[field] : undefined);

  const entry = parseDecimal(form.entry);
  const sl = form.stopLoss.trim() === '' ? null : parseDecimal(form.stopLoss);
  const tp = form.takeProfit.trim() === '' ? null : parseDecimal(form.takeProfit);
  const ratio =
    entry !== null && sl !== null && tp !== null && !errors.stopLoss && !errors.takeProfit
      ? plannedRR({ entry, stopLoss: sl, takeProfit: tp })
      : null;
  const levelEmpty = form.stopLoss.trim() === '' || form.takeProfit.trim() === '';
  const rrHint =
    minRR !== null && ratio !== null && belowMinimum(ratio, minRR)
      ? t('trade.belowMin', { min: minRRText(minRR) })
      : levelEmpty
        ? t('trade.rrNeedsLevels')
        : undefined;

  const summary = checklistSummary(checklist?.checks, form.followedPlan);
  const planLine = !summary
    ? t(form.followedPlan ? 'trade.everyRuleMet' : 'trade.markedBroken')
    : summary.kind === 'allMet'
      ? t('trade.allRulesMet', { total: summary.total })
      : summary.kind === 'optionalNotMet'
        ? tn('trade.optionalNotMet', summary.unmet)
        : t('trade.rulesNotMet', { unmet: summary.unmet, total: summary.total });

  const save = async () => {
    setAttempted(true);
    if (!canSave || saving) return;
    setError(null);
    setSaving(true);
    const timer = new Promise((r) => setTimeout(r, 500));
    const num = (text: string) => (text.trim() === '' ? null : parseDecimal(text));
    const draft: TradeDraft = {
      openedAt: form.openedAt,
      symbol: form.symbol,
      direction: form.direction,
      entry: parseDecimal(form.entry) ?? 0,
      stopLoss: num(form.stopLoss),
      takeProfit: num(form.takeProfit),
      lot: num(form.lot),
      outcome: form.outcome,
      setupId: form.setupId,
      emotion: form.emotion,
      followedPlan: form.followedPlan,
      overrideReason: form.followedPlan ? null : form.overrideReason,
      notes: form.notes,
    };
    try {
      await saveTradeAttempt({ tradeId, draft, checks: checklist?.checks ?? {}, items }, memo.current);
      if (!findPair(form.symbol)) pair.addCustom(form.symbol);
      await timer;
      navigate(returnTo);
    } catch (e) {
      setError(errorText(e));
      setSaving(false);
    }
  };

  const remove = async () => {
    if (tradeId === null) return;
    try {
      await deleteTrade(tradeId);
      navigate(returnTo);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const commitSetup = async (name: string) => {
    setNewSetup(null);
    if (name.trim() === '') return;
    try {
      const setup = await createSetup(name);
      setSetups((list) => (list.some((s) => s.id === setup.id) ? list : [...list, setup]));
      set('setupId', setup.id);
    } catch (e) {
      setError(errorText(e));
    }
  };

  const viewed = viewing !== null ? items[viewing] : undefined;
  const shotOf = (item: ShotItem) =>
    item.stored
      ? { url: item.stored.url, chartTime: item.stored.chartTime, timeframe: item.stored.timeframe }
      : { url: item.pending.url, chartTime: moveToDay(item.pending.chartTime, form.openedAt), timeframe: item.pending.timeframe };
  const setupName = setups.find((s) => s.id === form.setupId)?.name ?? trade?.setupName ?? null;
  const tradeLabel = [form.direction, setupName, `${formatDate(parseLocalIso(form.openedAt))} ${timeOf(form.openedAt)}`]
    .filter(Boolean)
    .join(' · ');

  return (
    <div className="vj-trade">
      <PageHeader
        subtitle={
          isNew
            ? t('trade.newSubtitle')
            : t('trade.editSubtitle', { date: formatDate(parseLocalIso(form.openedAt)), time: timeOf(form.openedAt), symbol: form.symbol })
        }
        title={t(isNew ? 'trade.logTitle' : 'trade.editTitle')}
        actions={
          <>
            {!isNew && !confirmDelete && (
              <Button ref={deleteButton} variant="dangerGhost" icon={Trash2} onClick={() => setConfirmDelete(true)}>
                {t('common.delete')}
              </Button>
            )}
            <Button onClick={() => navigate(returnTo)} disabled={saving}>
              {t('common.cancel')}
            </Button>
            <Button variant="primary" loading={saving} disabled={attempted && !canSave} onClick={() => void save()}>
              {saving ? t('common.saving') : t(isNew ? 'trade.saveEntry' : 'common.saveChanges')}
            </Button>
          </>
        }
      />
      {confirmDelete && (
        <div
          className="vj-confirm"
          role="alert"
          onKeyDown={(e) => {
            if (e.key === 'Escape') setConfirmDelete(false);
          }}
        >
          <span>{t('trade.deleteConfirm')}</span>
          <span className="vs-spacer" />
          <Button variant="danger" size="sm" onClick={() => void remove()}>
            {t('common.delete')}
          </Button>
          <Button ref={keepButton} size="sm" onClick={() => setConfirmDelete(false)}>
            {t('common.keep')}
          </Button>
        </div>
      )}
      {error !== null && (
        <p className="vj-error" role="alert">
          {error}
        </p>
      )}
      <div className="vj-columns">
        <Card
          title={t('trade.screenshots')}
          action={<Badge>{tn('trade.images', items.length)}</Badge>}
          className="vj-shots"
        >
          <div className="vj-shot-list">
            {items.map((item, index) => {
              const shot = shotOf(item);
              return (
                <div key={item.key} className="vj-shot" data-shot-key={item.key}>
                  <button type="button" className="vj-shot__image" aria-label={t('trade.zoomImage')} onClick={() => setViewing(index)}>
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
                    <Button size="xs" variant="ghost" icon={Eye} aria-label={t('trade.zoom')} onClick={() => setViewing(index)} />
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
                    if (ok.includes(false)) setError(t('upload.unreadable'));
                    addFiles(files.filter((_, i) => ok[i]), false);
                  });
                }}
              />
              <Button size="sm" icon={ImagePlus} onClick={() => fileInput.current?.click()}>
                {t('common.chooseFile')}
              </Button>
              <Button size="sm" icon={Images} onClick={() => setPicking(true)}>
                {t('trade.timelineButton')}
              </Button>
            </div>
          </div>
        </Card>
        <Card title={t('trade.details')} className="vj-details">
          <div className="vj-grid">
            <div className="vk-field">
              <span className="vk-field__label">{t('trade.direction')}</span>
              <Segmented options={['BUY', 'SELL'] as const} value={form.direction} fill label={t('trade.direction')} onChange={(d) => set('direction', d)} />
            </div>
            <label className="vk-field">
              <span className="vk-field__label">{t('pairs.pair')}</span>
              <PairSelect value={form.symbol} onChange={(v) => set('symbol', v)} />
            </label>
          </div>
          <ChartTimeFields
            value={form.openedAt}
            live
            onCommit={(v) => set('openedAt', v)}
            onValidityChange={setTimeValid}
          />
          <div className="vj-grid">
            <NumberField label={t('trade.entry')} value={form.entry} onChange={(v) => set('entry', v)} error={shown('entry')} />
            <NumberField label={t('trade.lot')} value={form.lot} onChange={(v) => set('lot', v)} error={shown('lot')} hint={t('common.optional')} />
            <NumberField
              label={t('trade.stopLoss')}
              value={form.stopLoss}
              onChange={(v) => set('stopLoss', v)}
              error={shown('stopLoss')}
              hint={form.stopLoss.trim() === '' ? t('trade.noStopLoss') : undefined}
            />
            <NumberField
              label={t('trade.takeProfit')}
              value={form.takeProfit}
              onChange={(v) => set('takeProfit', v)}
              error={shown('takeProfit')}
              hint={form.takeProfit.trim() === '' ? t('common.optional') : undefined}
            />
          </div>
          <div className="vk-field">
            <span className="vk-field__label">{t('trade.plannedRR')}</span>
            <output className="vj-rr">{ratio === null ? '—' : `1 : ${ratio.toFixed(1)} ${t('trade.auto')}`}</output>
            {rrHint !== undefined && <span className="text-caption vj-warn">{rrHint}</span>}
          </div>
          <div className="vk-field">
            <span className="vk-field__label">{t('trade.outcome')}</span>
            <Segmented
              options={outcomeChoices}
              value={form.outcome ?? 'open'}
              fill
              label={t('trade.outcome')}
              format={(o) => t(outcomeKey[o])}
              onChange={(o) => set('outcome', o === 'open' ? null : (o as Outcome))}
            />
          </div>
          <div className="vk-field">
            <span className="vk-field__label">{t('trade.setup')}</span>
            <div className="vk-chips">
              {setups.map((s) => (
                <Chip key={s.id} on={form.setupId === s.id} onClick={() => set('setupId', form.setupId === s.id ? null : s.id)}>
                  {s.name}
                </Chip>
              ))}
              {newSetup === null ? (
                <button type="button" className="vk-chip vk-chip--add" onClick={() => setNewSetup('')}>
                  {t('trade.newSetup')}
                </button>
              ) : (
                <TextInput
                  autoFocus
                  className="vj-setup-input"
                  placeholder={t('trade.setupName')}
                  aria-label={t('trade.setupName')}
                  value={newSetup}
                  onChange={(e) => setNewSetup(e.target.value)}
                  onBlur={() => void commitSetup(newSetup)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter') void commitSetup(newSetup);
                    if (e.key === 'Escape') setNewSetup(null);
                  }}
                />
              )}
            </div>
          </div>
          <div className="vk-field">
            <span className="vk-field__label">{t('trade.emotion')}</span>
            <div className="vk-chips">
              {emotions.map((e) => (
                <Chip key={e} on={form.emotion === e} tone={e === 'CALM' ? 'good' : 'bad'} onClick={() => set('emotion', form.emotion === e ? null : e)}>
                  {t(`emotion.${e}`)}
                </Chip>
              ))}
            </div>
          </div>
          <div className="vj-plan">
            <Switch on={form.followedPlan} onChange={(on) => set('followedPlan', on)} label={t('trade.followedPlan')} />
            <div>
              <span className="vk-field__label">{t('trade.followedPlan')}</span>
              <p className={form.followedPlan ? 'text-caption text-fg-muted' : 'text-caption vj-bad'}>{planLine}</p>
            </div>
          </div>
          {!form.followedPlan && (
            <TextInput
              value={form.overrideReason}
              placeholder={t('trade.reasonPlaceholder')}
              aria-label={t('trade.reasonPlaceholder')}
              invalid={attempted && reasonMissing}
              onChange={(e) => set('overrideReason', e.target.value)}
            />
          )}
          <label className="vk-field">
            <span className="vk-field__label">{t('trade.notes')}</span>
            <TextArea rows={4} value={form.notes} placeholder={t('trade.notesPlaceholder')} onChange={(e) => set('notes', e.target.value)} />
          </label>
        </Card>
      </div>
      {picking && (
        <TimelinePicker
          symbol={form.symbol}
          around={form.openedAt}
          excludeIds={items.flatMap((i) => (i.stored ? [i.stored.id] : []))}
          onClose={() => setPicking(false)}
          onPick={(shots: Screenshot[]) => {
            setPicking(false);
            setItems((list) => [
              ...list,
              ...shots.map((s): ShotItem => ({ key: nextKey(), kind: kindFor(s.chartTime, form.openedAt), stored: s })),
            ]);
          }}
        />
      )}
      {viewed && viewing !== null && (
        <ImageViewer
          url={shotOf(viewed).url}
          alt={t('trade.zoomImage')}
          title={t('trade.viewerTitle', {
            kind: t(viewed.kind === 'BEFORE' ? 'trade.before' : 'trade.after'),
            symbol: form.symbol,
            tf: shotOf(viewed).timeframe,
            date: formatDate(parseLocalIso(dayOf(shotOf(viewed).chartTime))),
            time: timeOf(shotOf(viewed).chartTime),
          })}
          meta={t('trade.viewerMeta', { n: viewing + 1, total: items.length, trade: tradeLabel })}
          onPrev={viewing > 0 ? () => setViewing(viewing - 1) : undefined}
          onNext={viewing < items.length - 1 ? () => setViewing(viewing + 1) : undefined}
          onClose={() => setViewing(null)}
          showLoading
        />
      )}
    </div>
  );
}

function NumberField({
  label,
  value,
  onChange,
  error,
  hint,
}: {
  label: string;
  value: string;
  onChange: (v: string) => void;
  error?: string;
  hint?: string;
}) {
  const { t } = useT();
  return (
    <label className="vk-field">
      <span className="vk-field__label">{label}</span>
      <TextInput inputMode="decimal" value={value} invalid={error !== undefined} onChange={(e) => onChange(e.target.value)} />
      {error !== undefined ? (
        <span className="text-caption vj-bad">{t(error)}</span>
      ) : (
        hint !== undefined && <span className="text-caption text-fg-muted">{hint}</span>
      )}
    </label>
  );
}
