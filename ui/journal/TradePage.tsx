// Logging a new trade or editing a stored one. A new trade starts from the
// pre-trade checklist; its ticks travel here and are stored with the trade.
// Images attached here become screenshots on the timeline as well.
import { Trash2 } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useLocation, useNavigate, useParams } from 'react-router-dom';
import { reloadPending } from '../bridge';
import { getSetting } from '../db';
import { useT } from '../i18n/I18nProvider';
import { Button, PageHeader, PageSkeleton } from '../shell/kit';
import { formatDate, formatFieldNumber } from '../shell/format';
import { dayOf, parseLocalIso, timeOf, toLocalIso } from '../shell/localTime';
import { parseDecimal } from '../shell/parseDecimal';
import { findPair, pairPriceField, usePair } from '../shell/pairs';
import { screenshotTimeframes, type Screenshot, type ScreenshotTimeframe } from '../screenshots/api';
import { ImageViewer } from '../screenshots/ImageViewer';
import { TimelinePicker } from '../screenshots/TimelinePicker';
import { PreTradeChecklist } from './rules/PreTradeChecklist';
import type { ChecklistResult } from '../trades/rules';
import { createSetup, deleteTrade, getTrade, listSetups, tradeScreenshots, type Setup, type Trade, type TradeDraft } from '../trades/stats';
import { TradeDetails } from './TradeDetails';
import { kindFor, shotOf, TradeScreenshots, useTradeShots } from './TradeScreenshots';
import { newSaveMemo, saveTradeAttempt } from './tradeSave';
import { validateTrade, type TradeForm } from './validateTrade';
import './trade.css';

interface NavState {
  checklist?: ChecklistResult;
  returnTo?: string;
}

const errorText = (e: unknown) => (typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));
export function TradePage() {
  const { id = 'new' } = useParams();
  return <TradeEditor key={id} id={id} />;
}

function formOf(trade: Trade): TradeForm {
  // Written as the trader's language writes numbers (2.350,50 in Indonesian);
  // saving reads them back with parseDecimal.
  const price = (n: number | null) => (n === null ? '' : pairPriceField(trade.symbol, n));
  return {
    direction: trade.direction,
    symbol: trade.symbol,
    openedAt: trade.openedAt,
    entry: price(trade.entry),
    stopLoss: price(trade.stopLoss),
    takeProfit: price(trade.takeProfit),
    lot: trade.lot === null ? '' : formatFieldNumber(trade.lot),
    outcome: trade.outcome,
    setupId: trade.setupId,
    emotion: trade.emotion,
    followedPlan: trade.followedPlan,
    overrideReason: trade.overrideReason ?? '',
    notes: trade.notes ?? '',
  };
}

function TradeEditor({ id }: { id: string }) {
  const { t } = useT();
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
  const [viewing, setViewing] = useState<number | null>(null);
  const [picking, setPicking] = useState(false);
  const memo = useRef(newSaveMemo());
  const showForm = form !== null && !gone && (!isNew || checklist !== null);
  const shots = useTradeShots(form?.openedAt ?? '', defaultTf, showForm, setError);
  const { items, setItems, storedItem } = shots;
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
      ([stored, storedShots]) => {
        if (!live) return;
        if (!stored) {
          setGone(true);
          return;
        }
        setTrade(stored);
        setForm(formOf(stored));
        setItems(storedShots.map((shot) => storedItem(shot, shot.kind)));
      },
      (e: unknown) => live && setLoadError(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [tradeId]);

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
      // Saved: a page about to load again leaves for where a save leads
      // first, so it shows the journal, not an empty form.
      if (!reloadPending()) await timer;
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
        <TradeScreenshots shots={shots} openedAt={form.openedAt} onView={setViewing} onPickFromTimeline={() => setPicking(true)} onError={setError} />
        <TradeDetails
          form={form}
          set={set}
          errors={errors}
          attempted={attempted}
          reasonMissing={reasonMissing}
          minRR={minRR}
          setups={setups}
          checklist={checklist}
          onNewSetup={(name) => void commitSetup(name)}
          onTimeValidity={setTimeValid}
        />
      </div>
      {picking && (
        <TimelinePicker
          symbol={form.symbol}
          around={form.openedAt}
          excludeIds={items.flatMap((i) => (i.stored ? [i.stored.id] : []))}
          onClose={() => setPicking(false)}
          onPick={(picked: Screenshot[]) => {
            setPicking(false);
            setItems((list) => [
              ...list,
              ...picked.map((s) => storedItem(s, kindFor(s.chartTime, form.openedAt))),
            ]);
          }}
        />
      )}
      {viewed && viewing !== null && (
        <ImageViewer
          url={shotOf(viewed, form.openedAt).url}
          alt={t('trade.zoomImage')}
          title={t('trade.viewerTitle', {
            kind: t(viewed.kind === 'BEFORE' ? 'trade.before' : 'trade.after'),
            symbol: form.symbol,
            tf: shotOf(viewed, form.openedAt).timeframe,
            date: formatDate(parseLocalIso(dayOf(shotOf(viewed, form.openedAt).chartTime))),
            time: timeOf(shotOf(viewed, form.openedAt).chartTime),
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
