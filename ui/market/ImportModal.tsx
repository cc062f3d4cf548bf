// The dialog that turns a MetaTrader bar export into candles: it reads and
// parses the file, proposes pair and timeframe, checks the file's broker zone
// against the one in use, previews the last rows, counts what is new and
// imports with progress. Reading, parsing and converting run on the preview's
// own thread (importPreview.ts), so a file of a million bars never holds the
// page.
import { Check, ClipboardList, LoaderCircle, Plus, TriangleAlert, Upload } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { Badge, Button, Field, Select } from '../shell/kit';
import { formatCount, formatDate, formatTime } from '../shell/format';
import { findPair, formatPairPrice, PairSelect, usePair } from '../shell/pairs';
import { Modal } from '../shell/support/Modal';
import { existingCandleTimes, importCandles } from './api';
import { BrokerZoneField } from './BrokerZoneField';
import type { BrokerZone } from '../ta/brokerTime';
import { brokerZoneLabel, fileSizeText, holidayNames, importButtonText } from './marketView';
import { useImportPreview } from './importPreview';
import { symbolTimeframeFromFileName } from './mt5Csv';
import { isTimeframe, timeframes, type Timeframe } from '../ta/timeframes';
import './market.css';

export interface ImportFile {
  name: string;
  size: number;
  /** The file itself: it is read in chunks off the page's thread. */
  data: Blob;
}

export interface ImportModalProps {
  file: ImportFile;
  zone: BrokerZone;
  defaultSymbol: string;
  onZoneChange: (zone: BrokerZone) => Promise<void>;
  onClose: () => void;
  onImported: (text: string, symbol: string) => void;
}

const parseErrors: Record<string, string> = { empty: 'market.errEmpty', header: 'market.errHeader' };

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return String(e);
}

export function ImportModal({ file, zone, defaultSymbol, onZoneChange, onClose, onImported }: ImportModalProps) {
  const { t, tn } = useT();
  const { addCustom } = usePair();
  const named = useMemo(() => symbolTimeframeFromFileName(file.name), [file.name]);
  const [failed, setError] = useState<string | null>(null);
  const [symbol, setSymbol] = useState(named.symbol ?? defaultSymbol);
  const [timeframe, setTimeframe] = useState<Timeframe | ''>(named.timeframe ?? '');
  const [existing, setExisting] = useState<Set<number> | null>(null);
  const [progress, setProgress] = useState<number | null>(null);
  const [zoneBusy, setZoneBusy] = useState(false);
  const [refreshKey, setRefreshKey] = useState(0);
  const [guessApplied, setGuessApplied] = useState(false);

  const { read: parsed, derived, failure } = useImportPreview(file.data, zone, symbol, timeframe === '' ? null : timeframe);
  const error =
    failed ?? (failure === null ? null : 'code' in failure ? t(parseErrors[failure.code] ?? 'market.errRows') : failure.message);

  const candles = derived?.candles ?? null;
  const count = candles?.length ?? 0;
  const zones = derived?.zones ?? null;
  const suggestion = zones && !zones.includes(zone) ? zones[0] : null;
  const spacingGuess = derived?.spacingGuess ?? null;

  useEffect(() => {
    if (guessApplied || !derived) return;
    setGuessApplied(true);
    if (timeframe === '' && spacingGuess !== null) setTimeframe(spacingGuess);
  }, [derived, spacingGuess, guessApplied, timeframe]);

  const firstTs = candles !== null && count > 0 ? candles.ts(0) : null;
  const lastTs = candles !== null && count > 0 ? candles.ts(count - 1) : null;
  useEffect(() => {
    setExisting(null);
    if (timeframe === '' || firstTs === null || lastTs === null) return;
    let live = true;
    existingCandleTimes(symbol, timeframe, firstTs, lastTs).then(
      (set) => {
        if (live) setExisting(set);
      },
      (e: unknown) => {
        if (live) setError(errorText(e));
      },
    );
    return () => {
      live = false;
    };
  }, [symbol, timeframe, firstTs, lastTs, refreshKey]);

  // Counted once per file and answer, not on every progress step of a long import.
  const inDatabase = useMemo(() => {
    if (!existing || candles === null) return 0;
    let n = 0;
    for (let i = 0; i < candles.length; i++) if (existing.has(candles.ts(i))) n++;
    return n;
  }, [candles, existing]);
  const newCount = count - inDatabase;
  const fileGaps = derived?.gaps ?? [];
  const gaps = fileGaps.filter((g) => g.holiday === null);
  const holidays = fileGaps.filter((g) => g.holiday !== null);
  const importing = progress !== null;
  const waiting = error === null && (parsed === null || derived === null || zoneBusy || (timeframe !== '' && existing === null));
  const sizeText = fileSizeText(file.size);

  const changeZone = async (next: BrokerZone) => {
    setZoneBusy(true);
    try {
      await onZoneChange(next);
      setRefreshKey((k) => k + 1);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setZoneBusy(false);
    }
  };

  const runImport = async () => {
    if (timeframe === '') {
      setError(t('market.errTimeframe'));
      return;
    }
    setProgress(0);
    setError(null);
    try {
      // The button shows whole percents: steps inside one percent give the
      // same state, which draws nothing, so a long import is not slowed by
      // redrawing the dialog after every slice.
      await importCandles(symbol, timeframe, candles!, newCount, file.name, (f) => setProgress(Math.round(f * 100) / 100));
      if (!findPair(symbol)) addCustom(symbol);
      onImported(
        t('market.imported', { added: formatCount(newCount), total: formatCount(count), symbol, tf: timeframe }),
        symbol,
      );
    } catch (e) {
      setError(errorText(e));
      setProgress(null);
    }
  };

  const close = () => {
    if (!importing) onClose();
  };
  const rowCount = parsed?.rows ?? 0;
  const preview = parsed?.preview ?? [];

  return (
    <Modal
      title={t('market.importTitle')}
      subtitle={t('market.fileMeta', { name: file.name, size: sizeText })}
      icon={ClipboardList}
      width={640}
      onClose={close}
      footer={
        <>
          <span className="mk-import__note text-caption text-fg-muted">{t('market.convertNote', { zone: brokerZoneLabel(zone, t) })}</span>
          <Button variant="ghost" onClick={close} disabled={importing}>
            {t('common.cancel')}
          </Button>
          <Button
            variant="primary"
            icon={Upload}
            onClick={() => void runImport()}
            disabled={importing || candles === null || timeframe === '' || existing === null || zoneBusy}
          >
            {importButtonText({ progress, waiting, newCount, total: count }, t, tn)}
          </Button>
        </>
      }
    >
      <div className="mk-import">
        {error !== null && (
          <p role="alert" className="mk-error-line bg-bear-subtle text-bear">
            {error}
          </p>
        )}
        {waiting && (
          <div className="mk-import__waiting" aria-live="polite">
            <LoaderCircle size={24} strokeWidth={1.75} className="animate-spin text-primary" aria-hidden />
            <p className="mk-import__waiting-line">
              {zoneBusy ? t('market.zoneConverting') : parsed ? t('market.loadingCheck') : t('market.loadingRead')}
            </p>
            <p className="text-caption text-fg-muted">{t('market.loadingNote', { size: sizeText })}</p>
            <div className="mk-indeterminate">
              <div className="mk-indeterminate__bar animate-indeterminate bg-primary" />
            </div>
          </div>
        )}
        {parsed && !waiting && (
          <>
            <div className="mk-import__badges">
              <Badge tone="neutral">
                {t('market.chipPair', { symbol })}
                {named.symbol === symbol ? t('market.fromName') : ''}
              </Badge>
              {timeframe !== '' && (
                <Badge tone="neutral">
                  {t('market.chipTf', { tf: timeframe })}
                  {named.timeframe === timeframe ? t('market.fromName') : spacingGuess === timeframe ? t('market.detected') : ''}
                </Badge>
              )}
              <Badge tone="neutral">{tn('market.rows', rowCount, { count: formatCount(rowCount) })}</Badge>
            </div>
            <div className="mk-preview">
              <table>
                <thead className="bg-sidebar text-caption text-fg-muted">
                  <tr>
                    {['date', 'time', 'open', 'high', 'low', 'close', 'tickvol'].map((c) => (
                      <th key={c}>{t(`market.col.${c}`)}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {preview.map((bar, i) => (
                    <tr key={i}>
                      <td>{bar.date}</td>
                      <td>{bar.time.slice(0, 5)}</td>
                      <td>{formatPairPrice(symbol, bar.open)}</td>
                      <td>{formatPairPrice(symbol, bar.high)}</td>
                      <td>{formatPairPrice(symbol, bar.low)}</td>
                      <td>{formatPairPrice(symbol, bar.close)}</td>
                      <td>{bar.tickVolume === null || bar.tickVolume === undefined ? '—' : formatCount(bar.tickVolume)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
            <p className="text-caption text-fg-muted">{t('market.showingLast', { n: preview.length, total: formatCount(rowCount) })}</p>
            {suggestion !== null && (
              <div className="mk-mismatch bg-bear-subtle text-bear" role="alert">
                <TriangleAlert size={16} strokeWidth={1.75} aria-hidden />
                <span>{t('market.fileZoneMismatch', { zone: brokerZoneLabel(suggestion, t), current: brokerZoneLabel(zone, t) })}</span>
                <Button size="sm" variant="bearSoft" disabled={importing || zoneBusy} onClick={() => void changeZone(suggestion)}>
                  {t('market.fileZoneUse', { zone: brokerZoneLabel(suggestion, t) })}
                </Button>
              </div>
            )}
            <div className="mk-import__fields">
              <Field label={t('pairs.pair')}>
                <PairSelect value={symbol} onChange={setSymbol} disabled={importing} />
              </Field>
              <Field label={t('market.col.timeframe')}>
                <Select value={timeframe} disabled={importing} onChange={(e) => setTimeframe(isTimeframe(e.target.value) ? e.target.value : '')}>
                  {timeframe === '' && <option value="">—</option>}
                  {timeframes.map((tf) => (
                    <option key={tf} value={tf}>
                      {tf}
                    </option>
                  ))}
                </Select>
              </Field>
              <BrokerZoneField value={zone} disabled={importing || zoneBusy} onChange={(z) => void changeZone(z)} />
            </div>
          </>
        )}
        {candles !== null && count > 0 && (
          <ul className="mk-summary bg-sidebar" aria-label="summary">
            <li>
              <Check size={16} strokeWidth={1.75} className="text-bull" aria-hidden />
              {t('market.sumCandles', {
                count: formatCount(count),
                from: `${formatDate(firstTs! * 1000)} ${formatTime(firstTs! * 1000)}`,
                to: `${formatDate(lastTs! * 1000)} ${formatTime(lastTs! * 1000)}`,
              })}
            </li>
            {existing !== null && inDatabase > 0 && (
              <li>
                <Check size={16} strokeWidth={1.75} className="text-bull" aria-hidden />
                {t('market.sumExisting', { count: formatCount(inDatabase) })}
              </li>
            )}
            {existing !== null && (
              <li>
                <Plus size={16} strokeWidth={1.75} className="text-primary" aria-hidden />
                {newCount > 0 ? t('market.sumNew', { count: formatCount(newCount) }) : t('market.sumNoNew')}
              </li>
            )}
            <li>
              {gaps.length > 0 ? (
                <TriangleAlert size={16} strokeWidth={1.75} className="text-warn" aria-hidden />
              ) : (
                <Check size={16} strokeWidth={1.75} className="text-bull" aria-hidden />
              )}
              {gaps.length > 0 ? tn('market.sumGaps', gaps.length) : t('market.sumNoGaps')}
            </li>
            {holidays.length > 0 && (
              <li>
                <Check size={16} strokeWidth={1.75} className="text-bull" aria-hidden />
                {tn('market.sumHolidays', holidays.length, { names: holidayNames(holidays, t) })}
              </li>
            )}
            {parsed !== null && parsed.skipped > 0 && (
              <li>
                <TriangleAlert size={16} strokeWidth={1.75} className="text-warn" aria-hidden />
                {t('market.sumSkipped', { count: formatCount(parsed.skipped) })}
              </li>
            )}
          </ul>
        )}
      </div>
    </Modal>
  );
}
