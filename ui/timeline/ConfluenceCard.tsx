// The confluence of readings at a screenshot's candle: a headline count
// against the reference trend, a bar of the three leans, and a table of every
// reading per timeframe with its short value and, on hover, what it means.
import { Activity, ArrowDown, ArrowUp, Minus } from 'lucide-react';
import { useState } from 'react';
import { useT } from '../i18n/I18nProvider';
import { formatPairPrice } from '../shell/pairs';
import { categoryFactors, type Confluence, type ConfluenceSummary, type Factor, type FactorId, type Reading } from './confluence';

const TABLE_KEY = 'timeline.confluenceTable';
type Translate = (key: string, vars?: Record<string, string | number>) => string;

export function LeanMark({ factor }: { factor: Pick<Factor, 'lean' | 'directional'> | null }) {
  if (factor && !factor.directional) return <Activity size={12} className="vt-lean vt-lean--state" aria-hidden />;
  if (factor?.lean === 'up') return <ArrowUp size={12} className="vt-lean vt-lean--up" aria-hidden />;
  if (factor?.lean === 'down') return <ArrowDown size={12} className="vt-lean vt-lean--down" aria-hidden />;
  return <Minus size={12} className="vt-lean vt-lean--neutral" aria-hidden />;
}

const whole = (v: number) => String(Math.round(v));
const oneDp = (v: number) => v.toFixed(1);

export function shortValue(t: Translate, f: Factor): string {
  switch (f.id) {
    case 'structure':
      return t(`confluence.v.trend.${f.trend}`);
    case 'break':
      return t('confluence.v.break', { kind: f.brk.kind === 'bos' ? 'BOS' : 'CHoCH', dir: t(`confluence.v.dir.${f.brk.dir}`) });
    case 'levels':
      return t(`confluence.v.place.${f.levels.place}`);
    case 'candle':
      return t(`confluence.v.candle.${f.signal}`);
    case 'emaStack':
      return t(`confluence.v.stack.${f.lean}`);
    case 'ema200':
      return t(`confluence.v.side.${f.lean}`);
    case 'adx':
      return t('confluence.v.adx', { v: whole(f.adx), strength: t(`confluence.v.strength.${f.strength}`) });
    case 'rsi':
      return t(`confluence.v.rsi.${f.zone}`, { v: whole(f.rsi) });
    case 'divergence':
      return t(`confluence.v.divergence.${f.kind}`);
    case 'macd':
      return t(`confluence.v.macd.${f.lean}`);
    case 'atr':
      return t(`confluence.v.atr.${f.state}`);
    case 'bollinger':
      return t(`confluence.v.bb.${f.state}`);
    case 'volumeSpike':
      return t(`confluence.v.volume.${f.state}`, { r: oneDp(f.ratio) });
    case 'volumeFlow': {
      if (f.lean === 'neutral') return t('confluence.v.flow.neutral');
      const r = f.lean === 'down' ? 1 / f.ratio : f.ratio;
      return t(`confluence.v.flow.${f.lean}`, { r: Number.isFinite(r) ? oneDp(r) : '∞' });
    }
  }
}

export function detailText(t: Translate, f: Factor, price: (p: number) => string): string {
  switch (f.id) {
    case 'structure':
      return t(`confluence.d.structure.${f.trend}`, { high: f.high === null ? '—' : price(f.high), low: f.low === null ? '—' : price(f.low) });
    case 'break':
      return t(`confluence.d.${f.brk.kind}`, { side: t(`confluence.d.side.${f.brk.dir}`), level: price(f.brk.level), n: f.brk.age });
    case 'levels': {
      const level = (z: { low: number; high: number; distance: number } | null) =>
        z ? t('confluence.d.level', { price: `${price(z.low)} – ${price(z.high)}`, atr: oneDp(z.distance) }) : t('confluence.d.noLevel');
      return `${t(`confluence.d.place.${f.levels.place}`)} ${t('confluence.d.levels', { support: level(f.levels.support), resistance: level(f.levels.resistance) })}`;
    }
    case 'candle':
      return t(`confluence.d.candle.${f.signal}`);
    case 'emaStack':
      return t('confluence.d.ema', { e20: price(f.e20), e50: price(f.e50), e200: f.e200 === null ? '—' : price(f.e200) });
    case 'ema200':
      return t('confluence.d.ema200', { side: t(`confluence.v.side.${f.lean}`), ema: price(f.e200) });
    case 'adx':
      return t('confluence.d.adx', { v: whole(f.adx), plus: whole(f.plusDi), minus: whole(f.minusDi) });
    case 'rsi':
      return t('confluence.d.rsi', { v: oneDp(f.rsi) });
    case 'divergence':
      return t(`confluence.d.divergence.${f.kind}`, { n: f.age });
    case 'macd': {
      const base = t('confluence.d.macd', { m: f.macd.toFixed(5), s: f.signal.toFixed(5), h: f.hist.toFixed(5) });
      return f.crossAge === null ? base : `${base} ${t('confluence.d.macdCross', { n: f.crossAge })}`;
    }
    case 'atr':
      return t('confluence.d.atr', { atr: price(f.atr), r: oneDp(f.ratio) });
    case 'bollinger':
      return t('confluence.d.bollinger', { b: f.pctB.toFixed(2), rank: Math.round(f.rank * 100) });
    case 'volumeSpike':
      return `${t('confluence.d.volumeSpike', { r: oneDp(f.ratio) })} ${t('confluence.d.volumeNote')}`;
    case 'volumeFlow':
      // With no volume on one side there is no ratio to print.
      if (f.ratio === Infinity) return t('confluence.d.volumeFlowAllUp');
      if (f.ratio === 0) return t('confluence.d.volumeFlowAllDown');
      return f.ratio < 1
        ? t('confluence.d.volumeFlowDown', { r: oneDp(1 / f.ratio) })
        : t('confluence.d.volumeFlow', { r: oneDp(f.ratio) });
  }
}

function readTablePreference(): boolean {
  try {
    return localStorage.getItem(TABLE_KEY) !== '0';
  } catch {
    return true;
  }
}

/** Whether the confluence tables are shown, one preference for every card. */
export function useConfluenceTable(): [boolean, () => void] {
  const [table, setTable] = useState(readTablePreference);
  const toggle = () => {
    const next = !table;
    setTable(next);
    try {
      localStorage.setItem(TABLE_KEY, next ? '1' : '0');
    } catch {
      // Only the preference is lost.
    }
  };
  return [table, toggle];
}

export function TableToggle({ table, onToggle }: { table: boolean; onToggle: () => void }) {
  const { t } = useT();
  return (
    <button type="button" className="vt-link" aria-expanded={table} onClick={onToggle}>
      {table ? t('confluence.table.hide') : t('confluence.table.show')}
    </button>
  );
}

/** The marks of the confluence tables, the not-counted one described by `state`. */
export function LegendMarks({ state }: { state: string }) {
  const { t } = useT();
  return (
    <>
      <span>
        <LeanMark factor={{ lean: 'up', directional: true }} /> {t('confluence.legend.up')}
      </span>
      <span>
        <LeanMark factor={{ lean: 'down', directional: true }} /> {t('confluence.legend.down')}
      </span>
      <span>
        <LeanMark factor={{ lean: 'neutral', directional: true }} /> {t('confluence.legend.neutral')}
      </span>
      <span>
        <LeanMark factor={{ lean: 'neutral', directional: false }} /> {state}
      </span>
    </>
  );
}

export function ConfluenceSummaryBlock({ summary: s }: { summary: ConfluenceSummary }) {
  const { t } = useT();
  const total = s.up + s.down + s.neutral;
  const tf = s.reference.timeframe;
  const headline =
    s.reference.trend === 'range'
      ? t('confluence.summary.range', { tf, up: s.up, down: s.down, neutral: s.neutral, total })
      : t('confluence.summary.trend', { tf, trend: t(`confluence.summary.${s.reference.trend}`), aligned: s.aligned ?? 0, against: s.against ?? 0, neutral: s.neutral, total });
  const share = (n: number) => `${total === 0 ? 0 : (n / total) * 100}%`;
  return (
    <div className="vt-cf__summary">
      <p className="vt-cf__headline">{headline}</p>
      <div className="vt-cf__bar" aria-hidden>
        <span className="vt-cf__bar-up" style={{ width: share(s.up) }} />
        <span className="vt-cf__bar-neutral" style={{ width: share(s.neutral) }} />
        <span className="vt-cf__bar-down" style={{ width: share(s.down) }} />
      </div>
      <p className="vt-cf__note">
        {t('confluence.bar', { up: s.up, neutral: s.neutral, down: s.down })} · {t('confluence.note')}
      </p>
    </div>
  );
}

export function ConfluenceCard({ confluence, symbol, timeframe }: { confluence: Confluence; symbol: string; timeframe: string }) {
  const { t } = useT();
  const [table, toggleTable] = useConfluenceTable();
  const [details, setDetails] = useState(false);
  const price = (p: number) => formatPairPrice(symbol, p);
  if (!confluence.summary) return <p className="vt-muted">{t('confluence.none', { need: 60, tf: timeframe })}</p>;

  const factorOf = (r: Reading, id: FactorId) => r.factors.find((f) => f.id === id) ?? null;
  const first = confluence.readings[0];

  return (
    <div className="vt-cf">
      <ConfluenceSummaryBlock summary={confluence.summary} />
      <TableToggle table={table} onToggle={toggleTable} />
      {table && (
        <>
          <table className="vt-cf__table">
            <thead>
              <tr>
                <th scope="col">{t('confluence.factor')}</th>
                {confluence.readings.map((r, i) => (
                  <th key={r.timeframe} scope="col" className={i === 0 ? 'vt-cf__own' : undefined}>
                    {r.timeframe}
                  </th>
                ))}
              </tr>
            </thead>
            {categoryFactors.map(([category, ids]) => {
              const rows = ids.filter((id) => id === 'break' || id === 'divergence' || confluence.readings.some((r) => factorOf(r, id)));
              if (rows.length === 0 && category !== 'volume') return null;
              return (
                <tbody key={category}>
                  <tr>
                    <th colSpan={confluence.readings.length + 1} scope="rowgroup" className="vt-cf__cat">
                      {t(`confluence.cat.${category}`)}
                    </th>
                  </tr>
                  {rows.length === 0 ? (
                    <tr>
                      <td colSpan={confluence.readings.length + 1} className="vt-muted">
                        {t('confluence.noVolume')}
                      </td>
                    </tr>
                  ) : (
                    rows.map((id) => (
                      <tr key={id} data-factor={id}>
                        <th scope="row">{t(`confluence.f.${id}`)}</th>
                        {confluence.readings.map((r) => {
                          const f = factorOf(r, id);
                          if (f)
                            return (
                              <td key={r.timeframe} title={detailText(t, f, price)}>
                                <LeanMark factor={f} /> {shortValue(t, f)}
                              </td>
                            );
                          if (id === 'break' || id === 'divergence')
                            return (
                              <td key={r.timeframe} title={t('confluence.noneRecentTip')} className="vt-muted">
                                <LeanMark factor={null} /> {t('confluence.noneRecent')}
                              </td>
                            );
                          return (
                            <td key={r.timeframe} title={t('confluence.na')} className="vt-muted">
                              —
                            </td>
                          );
                        })}
                      </tr>
                    ))
                  )}
                </tbody>
              );
            })}
          </table>
          <div className="vt-cf__legend">
            <LegendMarks state={t('confluence.legend.state')} />
            <button type="button" className="vt-link" aria-expanded={details} onClick={() => setDetails((d) => !d)}>
              {details ? t('confluence.details.hide') : t('confluence.details.show', { tf: first.timeframe })}
            </button>
          </div>
          {details && (
            <div className="vt-cf__details">
              {categoryFactors.map(([category, ids]) => {
                const fs = ids.map((id) => factorOf(first, id)).filter((f): f is Factor => f !== null);
                if (fs.length === 0) return null;
                return (
                  <section key={category}>
                    <h4>{t(`confluence.cat.${category}`)}</h4>
                    {fs.map((f) => (
                      <p key={f.id}>
                        <LeanMark factor={f} /> <strong>{t(`confluence.f.${f.id}`)}:</strong> {shortValue(t, f)}. {detailText(t, f, price)}
                      </p>
                    ))}
                  </section>
                );
              })}
            </div>
          )}
        </>
      )}
    </div>
  );
}
