// The interactive candle chart: exactly the candles it is given, with price
// levels, bands, pattern segments, a shaded window, empty future slots and
// an open-high-low-close legend. Candle times are UTC seconds; the axis, the
// crosshair and the legend show local time.
import {
  CandlestickSeries,
  ColorType,
  CrosshairMode,
  createChart,
  LineSeries,
  LineStyle,
  TickMarkType,
  type IChartApi,
  type ISeriesApi,
  type MouseEventParams,
  type Time,
  type UTCTimestamp,
} from 'lightweight-charts';
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n/I18nProvider';
import { intlLocales } from '../../i18n/languages';
import { formatDate, formatTime } from '../../shell/format';
import { cx } from '../../shell/kit/cx';
import { formatPairPrice, priceDecimals } from '../../shell/pairs';
import { chartRebuildKey, drawableSegments, LABEL_HEIGHT, stackLabels } from './geometry';
import { bandTones, chartTones, themeChartColors, useThemeVersion, type ChartTone } from './theme';
import type { ChartBar, ChartLevel, ChartSegment, FutureLabel, ShadeMode } from './types';
import './chart.css';

export interface PriceChartProps {
  bars: readonly ChartBar[];
  segments?: readonly ChartSegment[];
  levels?: readonly ChartLevel[];
  shadeFrom?: number;
  shade?: ShadeMode;
  shadeLabel?: string;
  futureSlots?: number;
  futureLabel?: FutureLabel;
  label?: string;
  symbol: string;
  className?: string;
}

interface Box {
  left: number;
  width: number;
}

interface Overlay {
  height: number;
  paneWidth: number;
  bands: Array<{ top: number; height: number; level: ChartLevel }>;
  // The levels' labels, laid out together so none covers another (the
  // chart's own price-line titles would be drawn over each other).
  labels: Array<{ bottom: number; text: string; tone: ChartLevel['tone'] }>;
  shade: Box | null;
  future: Box | null;
}

const EMPTY: readonly never[] = [];

function localTime(time: Time): Date {
  return new Date((time as number) * 1000);
}

export function PriceChart({
  bars,
  segments = EMPTY,
  levels = EMPTY,
  shadeFrom,
  shade = 'window',
  shadeLabel,
  futureSlots = 0,
  futureLabel,
  label,
  symbol,
  className,
}: PriceChartProps) {
  const { t, locale } = useT();
  const themeVersion = useThemeVersion();
  const outer = useRef<HTMLDivElement>(null);
  const latest = useRef({ bars, segments, levels, shadeFrom, futureSlots });
  latest.current = { bars, segments, levels, shadeFrom, futureSlots };
  const [hovered, setHovered] = useState<ChartBar | null>(null);
  const [overlay, setOverlay] = useState<Overlay | null>(null);
  const key = chartRebuildKey(bars, { segments, levels, shadeFrom, futureSlots });

  useEffect(() => {
    const el = outer.current;
    const { bars, segments, levels, shadeFrom, futureSlots } = latest.current;
    if (!el || bars.length === 0) return;
    const colors = themeChartColors();
    const tone = (t: ChartTone) => (t === 'bull' ? colors.bull : t === 'bear' ? colors.bear : colors.muted);
    const price = (value: number) => formatPairPrice(symbol, value);

    const chart: IChartApi = createChart(el, {
      autoSize: true,
      layout: {
        background: { type: ColorType.Solid, color: 'transparent' },
        textColor: colors.muted,
        fontSize: 11,
        fontFamily: colors.font,
        attributionLogo: false,
      },
      grid: { vertLines: { color: colors.line }, horzLines: { color: colors.line } },
      rightPriceScale: { borderColor: colors.line, scaleMargins: { top: label ? 0.18 : 0.12, bottom: 0.08 } },
      timeScale: { borderColor: colors.line, timeVisible: true, secondsVisible: false },
      crosshair: { mode: CrosshairMode.Normal },
      handleScroll: false,
      handleScale: false,
      localization: {
        locale: intlLocales[locale],
        priceFormatter: price,
        timeFormatter: (time: Time) => `${formatDate(localTime(time))} ${formatTime(localTime(time))}`,
      },
    });
    chart.applyOptions({
      timeScale: {
        tickMarkFormatter: (time: Time, kind: TickMarkType) =>
          kind === TickMarkType.Time || kind === TickMarkType.TimeWithSeconds ? formatTime(localTime(time)) : formatDate(localTime(time)),
      },
    });

    const precision = priceDecimals(symbol) ?? 5;
    const levelPrices = levels.flatMap((l) => [l.from, l.to ?? l.from]);
    const candles: ISeriesApi<'Candlestick'> = chart.addSeries(CandlestickSeries, {
      upColor: colors.bull,
      wickUpColor: colors.bull,
      downColor: colors.bear,
      wickDownColor: colors.bear,
      borderVisible: false,
      priceFormat: { type: 'price', precision, minMove: 10 ** -precision },
      priceLineStyle: LineStyle.Dashed,
      // Levels outside the candles stay in view.
      autoscaleInfoProvider: (original: () => { priceRange: { minValue: number; maxValue: number } | null } | null) => {
        const info = original();
        if (!info?.priceRange || levelPrices.length === 0) return info;
        return {
          ...info,
          priceRange: {
            minValue: Math.min(info.priceRange.minValue, ...levelPrices),
            maxValue: Math.max(info.priceRange.maxValue, ...levelPrices),
          },
        };
      },
    });
    candles.setData(bars.map((b) => ({ time: b.ts as UTCTimestamp, open: b.open, high: b.high, low: b.low, close: b.close })));

    for (const level of levels) {
      if (level.kind !== 'line') continue;
      candles.createPriceLine({
        price: level.from,
        color: tone(level.tone),
        lineWidth: 1,
        lineStyle: LineStyle.Dashed,
        axisLabelVisible: level.label !== undefined,
      });
    }
    for (const seg of drawableSegments(bars, segments)) {
      const line = chart.addSeries(LineSeries, {
        color: colors.primary,
        lineWidth: 2,
        priceLineVisible: false,
        lastValueVisible: false,
        crosshairMarkerVisible: false,
      });
      line.setData([
        { time: seg.from.ts as UTCTimestamp, value: seg.from.price },
        { time: seg.to.ts as UTCTimestamp, value: seg.to.price },
      ]);
    }

    const timeScale = chart.timeScale();
    // Every candle shown, the future slots empty on the right: the pane's
    // edges at -0.5 and bars - 0.5 + futureSlots. The chart's logical range
    // names the first and last slot centres and pads each by half a slot, so
    // it is given the centres. The chart keeps its candle spacing when its
    // width changes, so the range is set again on every change of size.
    const fit = () => timeScale.setVisibleLogicalRange({ from: 0, to: bars.length - 1 + futureSlots });
    fit();

    let frame = 0;
    const measure = () => {
      const x = (i: number) => timeScale.logicalToCoordinate(i as never);
      const paneWidth = timeScale.width();
      const x0 = x(0);
      const x1 = x(1);
      const xLast = x(bars.length - 1);
      const half = x0 !== null && x1 !== null ? (x1 - x0) / 2 : 0;
      const right = (xLast ?? 0) + half;
      const bands: Overlay['bands'] = [];
      const named: Array<{ y: number; text: string; tone: ChartLevel['tone'] }> = [];
      for (const level of levels) {
        const to = level.to ?? level.from;
        const yTop = candles.priceToCoordinate(Math.max(level.from, to));
        const yBottom = candles.priceToCoordinate(Math.min(level.from, to));
        if (yTop === null || yBottom === null) continue;
        if (level.kind === 'band') bands.push({ top: yTop, height: Math.max(yBottom - yTop, 1), level });
        if (level.label) named.push({ y: yTop, text: level.label, tone: level.tone });
      }
      const paneHeight = el.clientHeight - timeScale.height();
      const bottoms = stackLabels(
        named.map((l) => l.y),
        paneHeight,
      );
      const labels = named.map((l, i) => ({ bottom: bottoms[i], text: l.text, tone: l.tone }));
      let shadeBox: Box | null = null;
      if (shadeFrom !== undefined) {
        const xs = x(shadeFrom);
        const left = Math.max(0, (xs ?? 0) - half);
        shadeBox = { left, width: Math.max(right - left, 0) };
      }
      const future = futureSlots > 0 ? { left: right, width: Math.max(paneWidth - right, 0) } : null;
      setOverlay({ height: paneHeight, paneWidth, bands, labels, shade: shadeBox, future });
    };
    const schedule = () => {
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(measure);
    };
    const resized = () => {
      fit();
      schedule();
    };
    schedule();
    timeScale.subscribeSizeChange(resized);

    const onMove = (param: MouseEventParams) => {
      if (param.time === undefined) {
        setHovered(null);
        return;
      }
      setHovered(latest.current.bars.find((b) => b.ts === param.time) ?? null);
    };
    chart.subscribeCrosshairMove(onMove);

    return () => {
      cancelAnimationFrame(frame);
      timeScale.unsubscribeSizeChange(resized);
      chart.unsubscribeCrosshairMove(onMove);
      chart.remove();
      setOverlay(null);
    };
  }, [key, symbol, locale, themeVersion, label]);

  const shown = hovered ?? bars[bars.length - 1] ?? null;
  const up = shown !== null && shown.close >= shown.open;
  return (
    <div ref={outer} className={cx('relative overflow-hidden rounded-lg border border-line bg-surface pc-chart', className)}>
      {overlay && (
        <div className="pc-overlay" style={{ height: overlay.height }}>
          {overlay.shade && (
            <div
              className={cx('pc-shade', shade === 'after' ? 'pc-shade--after' : 'pc-shade--window')}
              style={{ left: overlay.shade.left, width: overlay.shade.width }}
            >
              {shadeLabel && <span className="pc-shade__label">{shadeLabel}</span>}
            </div>
          )}
          {overlay.future && (
            <div className="pc-future bg-hover" style={{ left: overlay.future.left, width: overlay.future.width }}>
              {futureLabel && (
                <div className="pc-future__text">
                  <div className="pc-future__title">{futureLabel.title}</div>
                  {futureLabel.sub && <div className="pc-future__sub">{futureLabel.sub}</div>}
                </div>
              )}
            </div>
          )}
          {overlay.bands.map(({ top, height, level }, i) => (
            <div key={i} className={cx('pc-band', bandTones[level.tone])} style={{ top, height, width: overlay.paneWidth }} />
          ))}
          {overlay.labels.map(({ bottom, text, tone }, i) => (
            <span
              key={i}
              className={cx('pc-label', chartTones[tone].label)}
              style={{ top: bottom - LABEL_HEIGHT, right: `calc(100% - ${overlay.paneWidth - 4}px)` }}
            >
              {text}
            </span>
          ))}
        </div>
      )}
      <div className="pc-legend">
        {label && <span className="pc-legend__label">{label}</span>}
        {shown && (
          <span className={cx('pc-legend__prices', up ? 'text-bull' : 'text-bear')}>
            {(['open', 'high', 'low', 'close'] as const).map((k) => (
              <span key={k}>
                {t(`chart.ohlc.${k}`)} {formatPairPrice(symbol, shown[k])}
              </span>
            ))}
          </span>
        )}
      </div>
    </div>
  );
}
