// The checklist catalogue: well-written pre-trade rules in both interface
// languages, filled in for the trader's timeframe, sessions and minimum
// reward:risk. It is fixed data plus pure functions: the rule generator picks
// from it, the onboarding offers its styles, and the rules page recognises a
// stored catalogue rule again after the interface language changed.
import type { Language } from '../i18n/types';

export interface CatalogueItem {
  id: string;
  topic: string;
  required: boolean;
  weight: number;
  about: string;
  styles?: readonly string[];
  emotions?: readonly string[];
  text: Record<Language, string>;
  reason: Record<Language, string>;
}

export interface CatalogueParams {
  timeframe: string;
  sessions: readonly string[];
  minRR?: number | null;
  style?: string | null;
}

export const tradingStyles = ['Scalping', 'Intraday', 'Swing'] as const;
export const ruleTimeframes = ['M15', 'H1', 'H4'] as const;
export const sessionNames = ['Asia', 'London', 'New York'] as const;

type Row = [
  id: string,
  topic: string,
  required: boolean,
  weight: number,
  styles: string[] | null,
  emotions: string[] | null,
  about: string,
  en: string,
  enReason: string,
  id_: string,
  idReason: string,
];

const rows: Row[] = [
  ['trend-aligned', 'trend', true, 9, null, null, 'main and higher timeframe trends agree',
    '{htf} and {tf} trends point the same way', 'Trading with the bigger trend works more often.',
    'Tren {htf} dan {tf} searah', 'Searah tren besar lebih sering berhasil.'],
  ['trend-structure', 'trend', true, 6, null, null, 'clear higher highs/lows (or lower for sells) on the main timeframe',
    '{tf} makes higher highs and lows (lower for a sell)', 'A clear structure shows who is in control.',
    '{tf} membentuk higher high & higher low (lower untuk sell)', 'Struktur yang jelas menunjukkan siapa yang menguasai harga.'],
  ['trend-daily', 'trend', false, 5, ['Swing'], null, 'entry agrees with the daily (D1) direction',
    'Entry agrees with the D1 direction', 'Swing trades last days; the daily trend carries them.',
    'Entry searah dengan arah D1', 'Swing trade berjalan berhari-hari; tren harian yang membawanya.'],
  ['no-mid-range', 'level', false, 4, null, null, 'price is not in the middle of a range',
    'Price is not stuck in the middle of a range', 'The middle of a range gives no edge either way.',
    'Harga tidak sedang di tengah range', 'Tengah range tidak memberi keunggulan ke arah mana pun.'],
  ['level-marked', 'level', true, 8, null, null, 'entry at a support/resistance level marked before the trade',
    'Entry is at a level I marked before the trade', 'Levels drawn after the fact justify any entry.',
    'Entry di level yang sudah saya tandai sebelum trade', 'Level yang digambar belakangan bisa membenarkan entry apa pun.'],
  ['level-htf', 'level', false, 5, null, null, 'the level also shows on the higher timeframe',
    'The level also shows on {htf}', 'Levels seen on a bigger timeframe hold better.',
    'Level tersebut juga terlihat di {htf}', 'Level yang terlihat di timeframe besar lebih kuat.'],
  ['trigger-close', 'trigger', true, 8, null, null, 'wait for a candle close beyond the level before entry',
    'The last {tf} candle closed beyond the level', 'Avoids entering on a wick that reverses.',
    'Candle {tf} sudah close melewati level', 'Menghindari entry di wick yang langsung berbalik.'],
  ['trigger-retest', 'trigger', false, 6, ['Intraday', 'Swing'], null, 'price retested the broken level before entry',
    'Price retested the broken level before entry', 'A retest confirms the break and gives a tighter stop.',
    'Harga sudah retest level yang ditembus sebelum entry', 'Retest mengonfirmasi breakout dan memberi stop lebih dekat.'],
  ['trigger-rejection', 'trigger', false, 5, null, null, 'a rejection candle (pin bar or engulfing) formed at the level',
    'A rejection candle (pin bar or engulfing) formed at the level', 'Shows the level is being defended right now.',
    'Ada candle rejection (pin bar atau engulfing) di level', 'Menunjukkan level sedang dipertahankan saat ini.'],
  ['no-chase', 'trigger', true, 6, null, ['FOMO'], 'not entering after price already ran far (no chasing)',
    'Not entering after a long candle already ran away', 'Late entries leave a far stop and a short target.',
    'Tidak entry setelah candle panjang sudah lari jauh', 'Entry terlambat membuat stop jauh dan target pendek.'],
  ['stop-structure', 'stop', true, 7, null, null, 'stop loss beyond the last swing, not at a round number',
    'Stop loss sits beyond the last swing, not at a round number', 'Stops at obvious numbers get hit by normal noise.',
    'Stop loss di luar swing terakhir, bukan di angka bulat', 'Stop di angka yang jelas mudah kena oleh gerakan biasa.'],
  ['stop-set', 'stop', true, 6, null, ['FEARFUL', 'HESITANT'], 'stop loss and take profit are placed before entering',
    'Stop loss and take profit are set before entering', 'Decisions made in a running trade are emotional.',
    'Stop loss dan take profit sudah dipasang sebelum entry', 'Keputusan saat trade berjalan cenderung emosional.'],
  ['rr-min', 'target', true, 8, null, null, "planned reward:risk is at least the trader's minimum",
    'Planned reward:risk is at least 1:{rr}', 'With a good reward:risk you can be wrong often and still grow.',
    'Reward:risk terencana minimal 1:{rr}', 'Dengan reward:risk yang baik Anda bisa sering salah dan tetap tumbuh.'],
  ['target-before-level', 'target', false, 4, null, null, 'take profit placed before the next strong level',
    'Take profit is before the next strong level', 'Price often turns at the level, just short of a target past it.',
    'Take profit ditaruh sebelum level kuat berikutnya', 'Harga sering berbalik di level, tepat sebelum target yang melewatinya.'],
  ['news-clear', 'news', true, 8, null, null, 'no high-impact news in the next 30 minutes',
    'No high-impact news in the next 30 minutes', 'News spikes ignore levels and widen spreads.',
    'Tidak ada berita high-impact dalam 30 menit ke depan', 'Lonjakan berita mengabaikan level dan melebarkan spread.'],
  ['news-settled', 'news', false, 4, ['Scalping', 'Intraday'], null, 'at least 15 minutes passed since the last high-impact news',
    'At least 15 minutes passed since the last high-impact news', 'The first move after news often reverses.',
    'Sudah lewat 15 menit sejak berita high-impact terakhir', 'Gerakan pertama setelah berita sering berbalik.'],
  ['session-only', 'session', false, 6, null, null, "trade only during the trader's sessions",
    'Trade only during the {sessions} session', 'Your sessions are when your setups have the volume they need.',
    'Trade hanya di sesi {sessions}', 'Di sesi Anda, setup memiliki volume yang dibutuhkan.'],
  ['session-open', 'session', false, 3, ['Scalping', 'Intraday'], null, 'the first 15 minutes of the session have passed',
    'The first 15 minutes of the session have passed', 'Session opens are jumpy before direction settles.',
    '15 menit pertama sesi sudah lewat', 'Pembukaan sesi bergejolak sebelum arah terbentuk.'],
  ['spread-normal', 'session', false, 5, ['Scalping'], null, 'the spread is normal, not widened',
    'The spread is normal (not widened)', 'On small targets a wide spread eats the reward.',
    'Spread normal (tidak sedang melebar)', 'Untuk target kecil, spread lebar memakan reward.'],
  ['calm', 'emotion', true, 6, null, ['FOMO', 'FEARFUL', 'HESITANT'], 'calm, not chasing a missed move',
    "I'm calm and not chasing a move I missed", 'Chasing turns a plan into a guess.',
    'Saya tenang dan tidak mengejar pergerakan yang terlewat', 'Mengejar harga mengubah rencana menjadi tebakan.'],
  ['no-revenge', 'emotion', true, 5, null, ['REVENGE'], 'not trying to win back the last loss',
    "I'm not trying to win back the last loss", 'Revenge trades are sized and timed by anger.',
    'Saya tidak sedang membalas loss sebelumnya', 'Revenge trade ditentukan oleh emosi, bukan rencana.'],
  ['daily-limits', 'discipline', true, 5, null, ['REVENGE'], 'daily trade and loss limits not reached',
    'Daily trade and loss limits are not reached', 'Stopping after the limit keeps one bad day small.',
    'Batas trade dan loss harian belum tercapai', 'Berhenti setelah batas menjaga satu hari buruk tetap kecil.'],
  ['setup-in-plan', 'discipline', false, 5, null, null, "the setup is one from the trader's written plan",
    'This setup is one from my trading plan', 'Only planned setups have a track record to trust.',
    'Setup ini ada di rencana trading saya', 'Hanya setup terencana yang punya catatan hasil untuk dipercaya.'],
  ['market-moving', 'session', false, 3, ['Scalping'], null, 'the market is moving, not a dead quiet market',
    '{tf} candles are moving (not a dead market)', 'Quiet markets rarely reach a scalping target.',
    'Candle {tf} sedang bergerak (market tidak sepi)', 'Market sepi jarang mencapai target scalping.'],
];

export const checklistCatalogue: readonly CatalogueItem[] = rows.map(
  ([id, topic, required, weight, styles, emotions, about, en, enReason, idText, idReason]) => ({
    id,
    topic,
    required,
    weight,
    about,
    ...(styles ? { styles } : {}),
    ...(emotions ? { emotions } : {}),
    text: { en, id: idText },
    reason: { en: enReason, id: idReason },
  }),
);

const higher: Record<string, string> = { M5: 'M15', M15: 'H1', M30: 'H4', H1: 'H4', H4: 'D1', D1: 'W1' };

export function ruleHigherTimeframe(tf: string): string {
  return Object.hasOwn(higher, tf) ? higher[tf] : 'H4';
}

const joiner: Record<Language, string> = { en: ' or ', id: ' atau ' };

export function renderCatalogueText(item: CatalogueItem, language: Language, params: CatalogueParams): string {
  const sessions = params.sessions.length > 0 ? params.sessions : ['London', 'New York'];
  const values: Record<string, string> = {
    tf: params.timeframe,
    htf: ruleHigherTimeframe(params.timeframe),
    rr: String(params.minRR ?? 2),
    sessions: sessions.join(joiner[language]),
  };
  return item.text[language].replace(/\{(tf|htf|rr|sessions)\}/g, (_, name: string) => values[name]);
}

// ---------------------------------------------------------------------------
// Recognising a stored catalogue rule in either language

const captures: Record<string, string> = {
  rr: '(\\d+(?:\\.\\d+)?)',
  sessions: '(.*)',
  tf: '([A-Z]\\d{1,2})',
  htf: '([A-Z]\\d{1,2})',
};

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');

interface Pattern {
  item: CatalogueItem;
  language: Language;
  regex: RegExp;
  names: string[];
}

// Item by item, English before Indonesian: the first pattern that matches wins.
const patterns: Pattern[] = checklistCatalogue.flatMap((item) =>
  (['en', 'id'] as const).map((language) => {
    const names: string[] = [];
    const source = item.text[language]
      .split(/(\{(?:tf|htf|rr|sessions)\})/)
      .map((part) => {
        const m = /^\{(tf|htf|rr|sessions)\}$/.exec(part);
        if (!m) return escapeRegExp(part);
        names.push(m[1]);
        return captures[m[1]];
      })
      .join('');
    return { item, language, regex: new RegExp(`^${source}$`), names };
  }),
);

/** The same catalogue rule in the other language with its filled-in values kept, or null. */
export function relocalizeCatalogueText(text: string, language: Language): string | null {
  for (const p of patterns) {
    const m = p.regex.exec(text);
    if (!m) continue;
    const values: Record<string, string> = {};
    p.names.forEach((name, i) => {
      const value = m[i + 1];
      values[name] = name === 'sessions' ? value.split(joiner[p.language]).join(joiner[language]) : value;
    });
    return p.item.text[language].replace(/\{(tf|htf|rr|sessions)\}/g, (whole, name: string) => values[name] ?? whole);
  }
  return null;
}

// ---------------------------------------------------------------------------
// Similarity, ranking and picking

export function normalizeRuleText(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^\p{L}\p{N}]+/gu, ' ')
    .trim();
}

function words(text: string): Set<string> {
  const normal = normalizeRuleText(text);
  return new Set(normal === '' ? [] : normal.split(' '));
}

export function jaccardSimilarity(a: string, b: string): number {
  const wa = words(a);
  const wb = words(b);
  let shared = 0;
  for (const w of wa) if (wb.has(w)) shared += 1;
  const union = wa.size + wb.size - shared;
  return shared / (union === 0 ? 1 : union);
}

/** Catalogue items that none of the trader's existing rules already says. */
export function unusedCatalogueItems(existing: readonly string[], params: CatalogueParams): CatalogueItem[] {
  return checklistCatalogue.filter((item) => {
    const rendered = [renderCatalogueText(item, 'en', params), renderCatalogueText(item, 'id', params)];
    return !existing.some((text) => rendered.some((r) => jaccardSimilarity(text, r) >= 0.6));
  });
}

function score(item: CatalogueItem, params: CatalogueParams, lossEmotions: readonly string[]): number {
  let s = item.weight;
  if (item.styles) s += params.style && item.styles.includes(params.style) ? 3 : -4;
  if (item.emotions?.some((e) => lossEmotions.includes(e))) s += 4;
  if (item.id === 'session-only' && params.sessions.length > 0) s += 2;
  return s;
}

/** Highest score first; equal scores keep their given order (the sort is stable). */
export function rankCatalogueItems(
  items: readonly CatalogueItem[],
  params: CatalogueParams,
  lossEmotions: readonly string[] = [],
): CatalogueItem[] {
  return items
    .map((item, index) => ({ item, index, score: score(item, params, lossEmotions) }))
    .sort((a, b) => b.score - a.score || a.index - b.index)
    .map((r) => r.item);
}

/**
 * The model's picks first, then one item per topic not yet covered, then the
 * best of the rest; when the trader's losing emotions go unaddressed, the best
 * rule for them takes the last place.
 */
export function pickCatalogueItems(
  pickedIds: readonly string[],
  ranked: readonly CatalogueItem[],
  n = 5,
  lossEmotions: readonly string[] = [],
): CatalogueItem[] {
  const taken: CatalogueItem[] = [];
  const has = (item: CatalogueItem) => taken.includes(item);
  for (const id of pickedIds) {
    if (taken.length >= n) break;
    const item = ranked.find((i) => i.id === id);
    if (item && !has(item)) taken.push(item);
  }
  for (const item of ranked) {
    if (taken.length >= n) break;
    if (!has(item) && !taken.some((t) => t.topic === item.topic)) taken.push(item);
  }
  for (const item of ranked) {
    if (taken.length >= n) break;
    if (!has(item)) taken.push(item);
  }
  const fits = (item: CatalogueItem) => item.emotions?.some((e) => lossEmotions.includes(e)) ?? false;
  if (!taken.some(fits)) {
    const best = ranked.find(fits);
    if (best) {
      const at = Math.min(taken.length, n - 1);
      if (at < taken.length) taken[at] = best;
      else taken.push(best);
    }
  }
  return taken;
}
