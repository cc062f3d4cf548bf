// The confluence card of a screenshot that no candles of the journal stand
// behind: the trader's AI reads the chart from the picture alone, and its
// answer is shown as rows like the candles' confluence, marked as read from
// the image. Render it keyed by screenshot: a late answer for a screenshot the
// trader has left is dropped.
import { Info } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { isAiReady, type AiConfig } from '../shell/ai/config';
import { useT } from '../i18n/I18nProvider';
import { Button } from '../shell/kit';
import { formatNumber } from '../shell/format';
import { formatPairPrice } from '../shell/pairs';
import { useElapsed } from '../shell/timing';
import { imageReadSummary, imageReadToReadings, readChartImage, type ImageReadRecord, type ImageReadRow, type ImageRowId } from './aiReading';
import type { Screenshot } from '../screenshots/api';
import { ConfluenceSummaryBlock, LeanMark, LegendMarks, TableToggle, useConfluenceTable } from './ConfluenceCard';
import { errorText } from '../shell/errorText';

type Translate = (key: string, vars?: Record<string, string | number>) => string;

const groups: ReadonlyArray<[string, ImageRowId[]]> = [
  ['structure', ['structure', 'break']],
  ['levels', ['levels']],
  ['priceAction', ['candle']],
  ['trend', ['ma']],
  ['momentum', ['rsi', 'divergence', 'macd']],
  ['volatility', ['candleSize', 'bollinger']],
  ['volume', ['volume']],
];

const sharedLabels = new Set<ImageRowId>(['structure', 'break', 'levels', 'candle']);
const rowLabel = (t: Translate, id: ImageRowId) => t(sharedLabels.has(id) ? `confluence.f.${id}` : `confluence.image.f.${id}`);

function rowValue(t: Translate, r: ImageReadRow): string {
  switch (r.id) {
    case 'structure':
      return t(`confluence.v.trend.${r.trend}`);
    case 'break':
      return t('confluence.v.break', { kind: r.kind === 'bos' ? 'BOS' : 'CHoCH', dir: t(`confluence.v.dir.${r.dir}`) });
    case 'levels':
      return t(`confluence.v.place.${r.place}`);
    case 'candle':
      return t(`confluence.v.candle.${r.signal}`);
    case 'ma':
      return t(`confluence.image.v.ma.${r.lean}`);
    case 'rsi':
      return t(`confluence.v.rsi.${r.zone}`, { v: formatNumber(r.rsi, 0) });
    case 'divergence':
      return t(`confluence.v.divergence.${r.kind}`);
    case 'macd':
      return t(`confluence.image.v.macd.${r.lean}`);
    case 'candleSize':
      return t(`confluence.v.atr.${r.state}`);
    case 'bollinger':
      return t(`confluence.v.bb.${r.state}`);
    case 'volume':
      return t(`confluence.image.v.volume.${r.state}`);
  }
}

function rowTip(t: Translate, r: ImageReadRow, price: (p: number) => string): string {
  switch (r.id) {
    case 'levels': {
      const level = (p: number | null) => (p === null ? t('confluence.d.noLevel') : price(p));
      return t('confluence.image.levels', { support: level(r.support), resistance: level(r.resistance) });
    }
    case 'candle':
      return t(`confluence.d.candle.${r.signal}`);
    case 'rsi':
      return t('confluence.d.rsi', { v: formatNumber(r.rsi, 1) });
    default:
      return t('confluence.image.tip');
  }
}

export function ImageReadCard({
  screenshot,
  reading,
  ai,
  mismatch,
  onRead,
}: {
  screenshot: Screenshot;
  reading: ImageReadRecord | null;
  ai: AiConfig | null;
  mismatch: boolean;
  onRead: (record: ImageReadRecord) => void;
}) {
  const { t } = useT();
  const [since, setSince] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [table, toggleTable] = useConfluenceTable();
  const seconds = useElapsed(since);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const ready = isAiReady(ai);

  const read = async () => {
    if (!ai) return;
    setError(null);
    setSince(Date.now());
    try {
      const record = await readChartImage(ai, screenshot);
      if (mounted.current) onRead(record);
    } catch (e) {
      if (mounted.current) setError(errorText(e));
    } finally {
      if (mounted.current) setSince(null);
    }
  };

  const button = (
    <Button
      size="xs"
      variant={reading ? 'ghost' : 'secondary'}
      loading={since !== null}
      disabled={!ready}
      title={ready ? undefined : t('confluence.image.noAi')}
      onClick={() => void read()}
    >
      {since !== null ? t('confluence.image.busy', { s: seconds }) : reading ? t('confluence.image.again') : t('confluence.image.read')}
    </Button>
  );
  const errorLine = error && (
    <p className="vt-cf__error" role="alert">
      {error}
    </p>
  );

  if (!reading) {
    return (
      <div className="vt-cf" data-testid="image-read">
        <p className="vt-muted">{mismatch ? t('confluence.image.introImage') : t('confluence.image.intro')}</p>
        {button}
        {errorLine}
      </div>
    );
  }

  const rows = imageReadToReadings(reading.read);
  const price = (p: number) => formatPairPrice(screenshot.symbol, p);
  const cell = (id: ImageRowId) => {
    const r = rows.find((x) => x.id === id);
    if (r)
      return (
        <td title={rowTip(t, r, price)}>
          <LeanMark factor={r} /> {rowValue(t, r)}
        </td>
      );
    if ((id === 'break' && reading.read.last_break === 'none') || (id === 'divergence' && reading.read.divergence === 'none'))
      return (
        <td title={t('confluence.noneRecentTip')}>
          <LeanMark factor={null} /> {t('confluence.noneRecent')}
        </td>
      );
    return (
      <td className="vt-muted" title={t('confluence.image.notOnChartTip')}>
        {t('confluence.image.notOnChart')}
      </td>
    );
  };

  return (
    <div className="vt-cf" data-testid="image-read">
      <ConfluenceSummaryBlock summary={imageReadSummary(reading.read, screenshot.timeframe)} />
      <TableToggle table={table} onToggle={toggleTable} />
      <p className="vt-cf__source">
        <Info size={14} aria-hidden /> {t('confluence.image.source', { provider: reading.provider, model: reading.model })}
      </p>
      {table && (
        <table className="vt-cf__table">
          <thead>
            <tr>
              <th scope="col">{t('confluence.factor')}</th>
              <th scope="col" className="vt-cf__own">
                {t('confluence.image.column', { tf: screenshot.timeframe })}
              </th>
            </tr>
          </thead>
          {groups.map(([category, ids]) => (
            <tbody key={category}>
              <tr>
                <th colSpan={2} scope="rowgroup" className="vt-cf__cat">
                  {t(`confluence.cat.${category}`)}
                </th>
              </tr>
              {ids.map((id) => (
                <tr key={id} data-factor={id}>
                  <th scope="row">{rowLabel(t, id)}</th>
                  {cell(id)}
                </tr>
              ))}
            </tbody>
          ))}
        </table>
      )}
      <div className="vt-cf__legend">
        {table && <LegendMarks state={t('confluence.image.legendState')} />}
        {button}
      </div>
      {errorLine}
    </div>
  );
}
