// What the market data page and the import dialog show, worked out apart
// from the components: card values, coverage rows, gap and duration texts,
// review groups, size and button texts. Times are Unix seconds (UTC); every
// date or time shown is the computer's local one.
import { intlLocales } from '../i18n/languages';
import { currentLocale, type TextVars } from '../i18n/translate';
import { formatCount, formatDate, formatNumber, formatTime, formatWeekdayDate } from '../shell/format';
import { parseLocalIso } from '../shell/localTime';
import type { BrokerZone } from '../ta/brokerTime';
import { brokerZoneLabels } from '../ta/brokerTime';
import type { CandleCoverage, UnmatchedReason, UnmatchedShot } from './api';
import type { CandleGap } from './gaps';
import { timeframeSeconds, timeframes, type Timeframe } from '../ta/timeframes';

export type T = (key: string, vars?: TextVars) => string;
export type TN = (stem: string, count: number, vars?: TextVars) => string;

const DAY = 86_400;

export function sameLocalDate(a: number, b: number): boolean {
  const x = new Date(a * 1000);
  const y = new Date(b * 1000);
  return x.getFullYear() === y.getFullYear() && x.getMonth() === y.getMonth() && x.getDate() === y.getDate();
}

/** Weekdays (UTC Monday to Friday) among ts + 1 day, ts + 2 days, … that are not after now. */
export function weekdaysBehind(ts: number, now: number): number {
  let n = 0;
  for (let t = ts + DAY; t <= now; t += DAY) {
    const day = new Date(t * 1000).getUTCDay();
    if (day >= 1 && day <= 5) n++;
  }
  return n;
}

export function brokerZoneLabel(zone: BrokerZone, t: T): string {
  if (zone === 'us-dst') return t('market.zoneUs');
  if (zone === 'eu-dst') return t('market.zoneEu');
  return brokerZoneLabels[zone];
}

// --------------------------------------------------------------- page ----

export const cardTimeframes: readonly Timeframe[] = ['M15', 'M30', 'H1', 'H4', 'D1'];

export interface SummaryCard {
  timeframe: Timeframe;
  label: string;
  value: string;
  caption: string;
}

export function summaryCards(rows: readonly CandleCoverage[], t: T): SummaryCard[] {
  return cardTimeframes.map((tf) => {
    const mine = rows.filter((r) => r.timeframe === tf);
    if (mine.length === 0) return { timeframe: tf, label: t('market.candles', { tf }), value: '—', caption: t('market.noData') };
    const count = mine.reduce((sum, r) => sum + r.count, 0);
    const first = Math.min(...mine.map((r) => r.first));
    const last = Math.max(...mine.map((r) => r.last));
    return {
      timeframe: tf,
      label: t('market.candles', { tf }),
      value: formatCount(count),
      caption: `${formatDate(first * 1000)} – ${formatDate(last * 1000)}`,
    };
  });
}

function tfOrder(tf: string): number {
  const i = (timeframes as readonly string[]).indexOf(tf);
  return i < 0 ? timeframes.length : i;
}

export function sortCoverage(rows: readonly CandleCoverage[]): CandleCoverage[] {
  const collator = new Intl.Collator(intlLocales[currentLocale()]);
  return [...rows].sort((a, b) => collator.compare(a.symbol, b.symbol) || tfOrder(a.timeframe) - tfOrder(b.timeframe));
}

/** The stored import time ("YYYY-MM-DD HH:MM:SS", UTC) as shown in the table. */
export function lastImportText(lastImport: string | null, now: number, t: T): string {
  if (lastImport === null) return '—';
  const ms = Date.parse(`${lastImport.replace(' ', 'T')}Z`);
  if (!Number.isFinite(ms)) return '—';
  return sameLocalDate(ms / 1000, now) ? t('market.todayAt', { time: formatTime(ms) }) : formatDate(ms);
}

export type CoverageStatus =
  | { kind: 'gaps'; text: string }
  | { kind: 'upToDate'; text: string }
  | { kind: 'behind'; text: string };

export function coverageStatus(row: CandleCoverage, now: number, t: T, tn: TN): CoverageStatus {
  if (row.gaps.length > 0) {
    const month = new Intl.DateTimeFormat(intlLocales[currentLocale()], { month: 'short', year: 'numeric' }).format(row.gaps[0].from * 1000);
    return { kind: 'gaps', text: `${tn('market.gap', row.gaps.length, { month })} ›` };
  }
  const n = weekdaysBehind(row.last + (row.timeframe === 'D1' ? DAY : 0), now);
  return n <= 1 ? { kind: 'upToDate', text: t('market.upToDate') } : { kind: 'behind', text: tn('market.behind', n) };
}

export function gapsCellText(row: CandleCoverage, tn: TN): string {
  return row.holidays.length > 0 ? `${row.gaps.length} · ${tn('market.holidays', row.holidays.length)}` : String(row.gaps.length);
}

/** "XAUUSD (2 timeframes), EURUSD (1 timeframe)" of the symbols other than the shown one. */
export function otherPairsList(others: readonly CandleCoverage[], tn: TN): string {
  const counts = new Map<string, number>();
  for (const r of others) counts.set(r.symbol, (counts.get(r.symbol) ?? 0) + 1);
  return [...counts].map(([symbol, n]) => `${symbol} (${tn('market.timeframes', n)})`).join(', ');
}

/** Whole percent, rounded down. */
export function percentOf(part: number, total: number): number {
  return total > 0 ? Math.floor((part / total) * 100) : 0;
}

/** A file the import dialog can try; images, videos, PDFs and huge files are no exports. */
export function looksImportable(file: { type: string; size: number }): boolean {
  const type = file.type.toLowerCase();
  return !(type.startsWith('image/') || type.startsWith('video/') || type === 'application/pdf' || file.size > 300_000_000);
}

// ------------------------------------------------------- gaps popover ----

export function durationText(from: number, to: number, t: T): string {
  const minutes = (to - from) / 60;
  if (minutes < 120) return t('market.minutes', { n: Math.round(minutes) });
  return t('market.hours', { n: formatNumber(minutes / 60, minutes % 60 === 0 ? 0 : 1) });
}

export function gapRangeText(gap: CandleGap): string {
  const start = `${formatWeekdayDate(gap.from * 1000)} · ${formatTime(gap.from * 1000)}`;
  const end = sameLocalDate(gap.from, gap.to) ? formatTime(gap.to * 1000) : `${formatWeekdayDate(gap.to * 1000)} · ${formatTime(gap.to * 1000)}`;
  return `${start} → ${end}`;
}

export function gapDetailText(gap: CandleGap, tf: Timeframe, t: T, tn: TN): string {
  const missing = Math.round((gap.to - gap.from) / timeframeSeconds[tf]);
  return `${t('market.gapLength', { length: durationText(gap.from, gap.to, t) })} · ${tn('market.missingCandles', missing)}`;
}

// ----------------------------------------------------- review dialog ----

export interface ReviewGroup {
  key: string;
  symbol: string;
  timeframe: string;
  reason: UnmatchedReason;
  edge: number | null;
  edgeEnd: number | null;
  shots: UnmatchedShot[];
}

export function reviewGroups(unmatched: readonly UnmatchedShot[]): ReviewGroup[] {
  const groups = new Map<string, ReviewGroup>();
  for (const shot of unmatched) {
    const key = [shot.symbol, shot.timeframe, shot.reason, ...(shot.reason === 'gap' ? [String(shot.edge)] : [])].join('|');
    let group = groups.get(key);
    if (!group) {
      group = {
        key,
        symbol: shot.symbol,
        timeframe: shot.timeframe,
        reason: shot.reason,
        edge: shot.edge,
        edgeEnd: shot.edgeEnd ?? null,
        shots: [],
      };
      groups.set(key, group);
    }
    group.shots.push(shot);
  }
  return [...groups.values()];
}

const reviewKeys: Record<UnmatchedReason, string> = {
  noData: 'noData',
  before: 'before',
  gap: 'gap',
  partial: 'partial',
  after: 'after',
};

export function reviewGroupTexts(group: ReviewGroup, t: T): { title: string; hint: string } {
  const vars: TextVars = {
    symbol: group.symbol,
    tf: group.timeframe,
    date: group.edge === null ? '' : formatDate(group.edge * 1000),
    from: formatDate(parseLocalIso(group.shots[0].chartTime)),
    to: formatDate(parseLocalIso(group.shots[group.shots.length - 1].chartTime)),
  };
  if (group.reason === 'gap' && group.edge !== null) {
    vars.date = `${formatDate(group.edge * 1000)} ${formatTime(group.edge * 1000)}`;
    const end = group.edgeEnd;
    vars.end =
      end === null ? '' : sameLocalDate(group.edge, end) ? formatTime(end * 1000) : `${formatDate(end * 1000)} ${formatTime(end * 1000)}`;
  }
  const stem = `market.review.${reviewKeys[group.reason]}`;
  return { title: t(`${stem}Title`, vars), hint: t(`${stem}Hint`, vars) };
}

// ------------------------------------------------------ import dialog ----

export function fileSizeText(bytes: number): string {
  if (bytes > 1_000_000) return `${formatNumber(bytes / 1_000_000, 1)} MB`;
  return `${Math.max(1, Math.round(bytes / 1000))} KB`;
}

export function importButtonText(
  state: { progress: number | null; waiting: boolean; newCount: number; total: number },
  t: T,
  tn: TN,
): string {
  if (state.progress !== null) return t('market.importing', { pct: Math.round(state.progress * 100) });
  if (state.waiting) return t('market.importPlain');
  if (state.newCount > 0) return tn('market.importN', state.newCount, { count: formatCount(state.newCount) });
  return t('market.update', { count: formatCount(state.total) });
}

/** Distinct holiday names in order of first appearance. */
export function holidayNames(holidays: readonly CandleGap[], t: T): string {
  const keys: string[] = [];
  for (const h of holidays) if (h.holiday !== null && !keys.includes(h.holiday)) keys.push(h.holiday);
  return keys.map((k) => t(`market.holiday.${k}`)).join(', ');
}
