// The market data page: which candles the journal holds (per timeframe and
// per series, with gaps), how well they cover the screenshots, the broker
// zone with its check and re-timing, the export guide, the MetaTrader status
// and the import of an export file.
import { Database, LoaderCircle, TriangleAlert, Upload } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type DragEvent } from 'react';
import { useT } from '../i18n/I18nProvider';
import { ALL_PAIRS, usePair } from '../shell/pairs';
import { formatCount, formatDate } from '../shell/format';
import { Badge, Button, Card, PageHeader, PageSkeleton } from '../shell/kit';
import {
  candleCoverage,
  detectZoneFromSavedCandles,
  loadBrokerZone,
  retimeSavedCandles,
  saveBrokerZone,
  screenshotCoverage,
  type CandleCoverage,
  type ScreenshotCoverage,
} from './api';
import { BrokerZoneField } from './BrokerZoneField';
import { type BrokerZone, type ZoneGuess } from '../ta/brokerTime';
import { CoverageReviewDialog } from './CoverageReviewDialog';
import { GapsPopover } from './GapsPopover';
import { ImportModal, type ImportFile } from './ImportModal';
import {
  brokerZoneLabel,
  coverageStatus,
  gapsCellText,
  lastImportText,
  looksImportable,
  otherPairsList,
  percentOf,
  sortCoverage,
  summaryCards,
} from './marketView';
import { Mt5SyncBar } from './Mt5SyncBar';
import { MT5_SYNCED_EVENT } from './sync';
import { isTimeframe } from '../ta/timeframes';
import './market.css';

interface Notice {
  text: string;
  error: boolean;
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === 'object' && e !== null && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
  return String(e);
}

const nowSeconds = () => Math.floor(Date.now() / 1000);

export function MarketDataPage() {
  const { t, tn } = useT();
  const { active, ready, setActive, defaultSymbol } = usePair();
  const scope = active === ALL_PAIRS ? null : active;

  const [loading, setLoading] = useState(true);
  const [coverage, setCoverage] = useState<CandleCoverage[] | null>(null);
  const [others, setOthers] = useState<CandleCoverage[]>([]);
  const [shots, setShots] = useState<ScreenshotCoverage | null>(null);
  const [zone, setZone] = useState<BrokerZone>('us-dst');
  const [zoneLoaded, setZoneLoaded] = useState(false);
  // Times are only right with the stored zone: until it is read (and when
  // the read fails) nothing may re-time or import with the stand-in.
  const [zoneError, setZoneError] = useState<string | null>(null);
  const [converting, setConverting] = useState(false);
  const [guess, setGuess] = useState<ZoneGuess | null>(null);
  const [file, setFile] = useState<ImportFile | null>(null);
  const [reviewOpen, setReviewOpen] = useState(false);
  const [notice, setNotice] = useState<Notice | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const loads = useRef(0);
  const scopeRef = useRef(scope);
  scopeRef.current = scope;

  const zoneKnown = zoneLoaded && zoneError === null;

  const loadMarketData = useCallback(async () => {
    const mine = ++loads.current;
    const shown = scopeRef.current;
    try {
      const [mineRows, all] = await Promise.all([candleCoverage(shown), shown === null ? Promise.resolve(null) : candleCoverage(null)]);
      const shotRows = await screenshotCoverage(shown);
      if (mine !== loads.current) return;
      setCoverage(mineRows);
      setOthers(all === null ? [] : all.filter((r) => r.symbol !== shown));
      setShots(shotRows);
    } catch (e) {
      if (mine === loads.current) setNotice({ text: errorText(e), error: true });
    } finally {
      if (mine === loads.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    if (ready) void loadMarketData();
  }, [ready, active, loadMarketData]);

  useEffect(() => {
    const onSynced = () => void loadMarketData();
    window.addEventListener(MT5_SYNCED_EVENT, onSynced);
    return () => window.removeEventListener(MT5_SYNCED_EVENT, onSynced);
  }, [loadMarketData]);

  useEffect(() => {
    let live = true;
    loadBrokerZone().then(
      (z) => {
        if (!live) return;
        setZone(z);
        setZoneLoaded(true);
      },
      (e: unknown) => {
        if (!live) return;
        setZoneError(errorText(e));
        setZoneLoaded(true);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!zoneKnown || coverage === null) return;
    let live = true;
    detectZoneFromSavedCandles(zone).then(
      (g) => {
        if (live) setGuess(g);
      },
      () => {
        if (live) setGuess(null);
      },
    );
    return () => {
      live = false;
    };
  }, [zone, zoneKnown, coverage]);

  const suggested = guess && !guess.zones.includes(zone) ? guess.zones[0] : null;

  const changeBrokerZone = async (next: BrokerZone): Promise<void> => {
    if (next === zone) return;
    // Unreachable from the page (its controls wait for the zone), kept as the last guard.
    if (!zoneKnown) return;
    setConverting(true);
    try {
      const moved = await retimeSavedCandles(zone, next);
      await saveBrokerZone(next);
      setZone(next);
      setNotice(
        moved > 0
          ? { text: tn('market.zoneConverted', moved, { count: formatCount(moved), zone: brokerZoneLabel(next, t) }), error: false }
          : null,
      );
      await loadMarketData();
    } finally {
      setConverting(false);
    }
  };

  const changeFromPage = (next: BrokerZone) => {
    changeBrokerZone(next).catch((e: unknown) => setNotice({ text: errorText(e), error: true }));
  };

  const pickImportFile = (chosen: File | null | undefined) => {
    if (!chosen || !zoneKnown) return;
    if (!looksImportable(chosen)) {
      setNotice({ text: t('market.notCsv'), error: true });
      return;
    }
    setNotice(null);
    setFile({ name: chosen.name, size: chosen.size, data: chosen });
  };

  const openChooser = () => input.current?.click();

  const onImported = (text: string, symbol: string) => {
    setFile(null);
    setNotice({ text, error: false });
    if (scope !== null && symbol !== scope) setActive(symbol);
    else void loadMarketData();
  };

  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    void pickImportFile(e.dataTransfer.files[0]);
  };

  if (loading) return <PageSkeleton layout="market" />;

  const rows = sortCoverage(coverage ?? []);
  const cards = summaryCards(rows, t);
  const empty = coverage !== null && coverage.length === 0;
  const now = nowSeconds();
  const guideSymbol = scope ?? 'XAUUSD';
  const importDisabled = !zoneKnown;

  return (
    <div className="mk-page" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
      <PageHeader
        title={t('nav.marketData')}
        subtitle={t('market.subtitle')}
        actions={
          <Button variant="primary" icon={Upload} onClick={openChooser} disabled={importDisabled}>
            {t('market.importCsv')}
          </Button>
        }
      />
      <input
        ref={input}
        type="file"
        hidden
        data-testid="market-file-input"
        onChange={(e) => {
          const chosen = e.target.files?.[0];
          // Reset so that choosing the same file again fires a change.
          e.target.value = '';
          void pickImportFile(chosen);
        }}
      />
      <Mt5SyncBar />
      {zoneError !== null && (
        <div role="alert" className="mk-notice bg-bear-subtle text-bear">
          <span>{zoneError}</span>
        </div>
      )}
      {notice && (
        <div role={notice.error ? 'alert' : 'status'} className={`mk-notice ${notice.error ? 'bg-bear-subtle text-bear' : 'bg-bull-subtle text-bull'}`}>
          <span>{notice.text}</span>
          <Button size="xs" variant="ghost" onClick={() => setNotice(null)}>
            {t('common.dismiss')}
          </Button>
        </div>
      )}
      <div className="mk-cards">
        {cards.map((c) => (
          <div key={c.timeframe} className="mk-card bg-surface" data-timeframe={c.timeframe}>
            <div className="text-caption text-fg-muted">{c.label}</div>
            <div className="mk-card__value">{c.value}</div>
            <div className="text-caption text-fg-muted">{c.caption}</div>
          </div>
        ))}
      </div>
      <div className="mk-columns">
        <div className="mk-main">
          {empty ? (
            <>
              <div className="mk-empty">
                <Database size={32} strokeWidth={1.5} className="text-fg-muted" aria-hidden />
                <h2 className="text-subtitle">{scope === null ? t('market.emptyTitleAll') : t('market.emptyTitle', { symbol: scope })}</h2>
                <p className="text-fg-secondary">{t('market.emptyBody')}</p>
                <Button variant="primary" icon={Upload} onClick={openChooser} disabled={importDisabled}>
                  {t('market.importCsv')}
                </Button>
                <p className="text-caption text-fg-muted">{t('market.emptyDrop')}</p>
              </div>
              {others.length > 0 && <p className="text-caption text-fg-muted">{t('market.otherPairs', { list: otherPairsList(others, tn) })}</p>}
            </>
          ) : (
            <Card
              title={t('market.coverage')}
              action={<Badge tone="neutral">{scope === null ? t('pairs.allPairs') : t('market.brokerData', { symbol: scope })}</Badge>}
            >
              <div className="mk-table-wrap">
              <table className="mk-table" aria-label={t('market.coverage')}>
                <thead className="text-caption text-fg-muted">
                  <tr>
                    {scope === null && <th>{t('pairs.pair')}</th>}
                    <th>{t('market.col.timeframe')}</th>
                    <th>{t('market.col.from')}</th>
                    <th>{t('market.col.to')}</th>
                    <th>{t('market.col.candles')}</th>
                    <th>{t('market.col.gaps')}</th>
                    <th>{t('market.col.lastImport')}</th>
                    <th className="mk-right">{t('market.col.status')}</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((r) => {
                    const status = coverageStatus(r, now, t, tn);
                    const tf = isTimeframe(r.timeframe) ? r.timeframe : 'H1';
                    const title = t('market.gapsTitle', { symbol: r.symbol, tf: r.timeframe });
                    return (
                      <tr key={`${r.symbol}|${r.timeframe}`} data-series={`${r.symbol} ${r.timeframe}`}>
                        {scope === null && <td>{r.symbol}</td>}
                        <td>{r.timeframe}</td>
                        <td>{formatDate(r.first * 1000)}</td>
                        <td>{formatDate(r.last * 1000)}</td>
                        <td>{formatCount(r.count)}</td>
                        <td>
                          {r.holidays.length > 0 ? (
                            <GapsPopover title={title} timeframe={tf} gaps={r.gaps} holidays={r.holidays} triggerClassName="mk-gaps-trigger mk-dotted">
                              {gapsCellText(r, tn)}
                            </GapsPopover>
                          ) : (
                            gapsCellText(r, tn)
                          )}
                        </td>
                        <td>{lastImportText(r.lastImport, now, t)}</td>
                        <td className="mk-right">
                          {status.kind === 'gaps' ? (
                            <GapsPopover title={title} timeframe={tf} gaps={r.gaps} holidays={r.holidays} triggerClassName="mk-gaps-trigger">
                              <Badge tone="warn">{status.text}</Badge>
                            </GapsPopover>
                          ) : (
                            <Badge tone={status.kind === 'upToDate' ? 'bull' : 'neutral'}>{status.text}</Badge>
                          )}
                        </td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
              </div>
              <p className="text-caption text-fg-muted mk-table__note">{t('market.gapsNote')}</p>
            </Card>
          )}
          {!empty && shots !== null && (
            <Card title={t('market.matching')} action={<Badge tone="accent">{t('market.auto')}</Badge>}>
              <p className="text-caption text-fg-secondary">{t('market.matchingIntro')}</p>
              {shots.total === 0 ? (
                <p className="text-fg-muted">{t('market.noShots')}</p>
              ) : (
                <div className="mk-shots">
                  <div className="mk-shots__line">
                    <span>
                      {t('market.matchedOf', { matched: formatCount(shots.matched), total: formatCount(shots.total) })}
                      {shots.partial > 0 && ` · ${t('market.partlyCount', { count: formatCount(shots.partial) })}`}
                    </span>
                    <span className="mk-shots__pct">{percentOf(shots.matched, shots.total)}%</span>
                  </div>
                  <div className="mk-bar bg-elevated">
                    <div className="mk-bar__part bg-bull" style={{ width: `${(shots.matched / shots.total) * 100}%` }} />
                    <div className="mk-bar__part bg-bull/40" style={{ width: `${(shots.partial / shots.total) * 100}%` }} />
                  </div>
                  <p className="text-caption text-fg-muted">
                    {shots.unmatched.length > 0
                      ? [
                          shots.partial > 0 ? tn('market.partialNote', shots.partial) : '',
                          shots.unmatched.length - shots.partial > 0 ? tn('market.unmatchedNote', shots.unmatched.length - shots.partial) : '',
                        ]
                          .filter(Boolean)
                          .join(' ')
                      : t('market.allMatched')}
                  </p>
                  {shots.unmatched.length > 0 && (
                    <Button size="sm" onClick={() => setReviewOpen(true)}>
                      {t('market.review', { n: shots.unmatched.length })}
                    </Button>
                  )}
                </div>
              )}
            </Card>
          )}
        </div>
        <div className="mk-side">
          <Card title={t('market.brokerTitle')}>
            <BrokerZoneField value={zone} disabled={converting || !zoneKnown} onChange={changeFromPage} />
            {converting && (
              <p className="mk-converting text-fg-secondary">
                <LoaderCircle size={16} strokeWidth={1.75} className="animate-spin" aria-hidden />
                {t('market.zoneConverting')}
              </p>
            )}
            {suggested !== null && !converting && (
              <div className="mk-mismatch bg-bear-subtle text-bear" role="alert">
                <TriangleAlert size={16} strokeWidth={1.75} aria-hidden />
                <span>{t('market.zoneMismatch', { zone: brokerZoneLabel(suggested, t), current: brokerZoneLabel(zone, t) })}</span>
                <Button size="sm" variant="bearSoft" disabled={!zoneKnown} onClick={() => changeFromPage(suggested)}>
                  {t('market.zoneFix', { zone: brokerZoneLabel(suggested, t) })}
                </Button>
              </div>
            )}
            <p className="text-caption text-fg-muted">{t('market.brokerNote')}</p>
            {!empty && <p className="text-caption text-fg-muted">{t('market.brokerChangeNote')}</p>}
          </Card>
          <Card title={t('market.guideTitle')}>
            <ol className="mk-guide">
              {[1, 2, 3, 4, 5].map((n) => (
                <li key={n}>{t(`market.step${n}`, { symbol: guideSymbol })}</li>
              ))}
            </ol>
            <p className="text-caption text-fg-muted">{t('market.extNote')}</p>
          </Card>
        </div>
      </div>
      {file !== null && (
        <ImportModal
          file={file}
          zone={zone}
          defaultSymbol={defaultSymbol}
          onZoneChange={changeBrokerZone}
          onClose={() => setFile(null)}
          onImported={onImported}
        />
      )}
      {reviewOpen && shots !== null && (
        <CoverageReviewDialog
          shots={shots.unmatched}
          onClose={() => setReviewOpen(false)}
          onImport={() => {
            setReviewOpen(false);
            openChooser();
          }}
        />
      )}
    </div>
  );
}
