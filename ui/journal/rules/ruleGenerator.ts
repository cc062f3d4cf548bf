// Suggested checklist rules from the trader's answers and journal. A cloud
// model writes new rules; a local model only picks from the catalogue, whose
// rules are already well written in both interface languages. Nothing is
// stored here: the rules page adds what the trader ticks to its editor.
import { coachingCall } from '../../ta/facts';
import { aiProvider, type AiConfig } from '../../shell/ai/config';
import { getDb } from '../../db';
import { currentLocale, translate } from '../../i18n/translate';
import type { Language } from '../../i18n/types';
import { dayOf, toLocalIso } from '../../shell/localTime';
import {
  normalizeRuleText,
  pickCatalogueItems,
  rankCatalogueItems,
  renderCatalogueText,
  unusedCatalogueItems,
  type CatalogueItem,
  type CatalogueParams,
} from '../../trades/catalogue';
import { mostMissedRules } from '../../trades/rules';

export interface GeneratorInput {
  style: string;
  timeframe: string;
  sessions: string[];
  notes: string;
  useJournal: boolean;
  existing: string[];
  minRR: number | null;
}

export interface RuleSuggestion {
  text: string;
  reason: string;
  required: boolean;
  /** A cloud rule written in another language than the interface's. */
  offLanguage?: boolean;
}

export interface JournalFacts {
  text: string;
  /** Emotion codes of the losing trades, most frequent first. */
  lossEmotions: string[];
}

const isLocal = (config: AiConfig) => config.kind === 'none' || !aiProvider(config.kind).cloud;

/** What the journal says about the last 30 days, or null without a trade in them. */
export async function journalFacts30Days(now: Date = new Date()): Promise<JournalFacts | null> {
  const since = dayOf(toLocalIso(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 30)));
  const db = await getDb();
  const [counts] = await db.select<{ total: number; wins: number | null; losses: number | null; broken: number | null }[]>(
    "SELECT COUNT(*) AS total, SUM(outcome = 'WIN') AS wins, SUM(outcome = 'LOSS') AS losses, SUM(followed_plan = 0) AS broken FROM trades WHERE opened_at >= $1",
    [since],
  );
  if (!counts || counts.total === 0) return null;
  const emotions = await db.select<{ emotion: string; count: number }[]>(
    "SELECT emotion, COUNT(*) AS count FROM trades WHERE opened_at >= $1 AND outcome = 'LOSS' AND emotion IS NOT NULL GROUP BY emotion ORDER BY count DESC, emotion",
    [since],
  );
  const rules = await mostMissedRules(since);

  const wins = counts.wins ?? 0;
  const losses = counts.losses ?? 0;
  const closed = wins + losses;
  const lines = [
    `Last 30 days: ${counts.total} trades, ${wins} wins, ${losses} losses` +
      (closed > 0 ? ` (win rate ${Math.round((wins / closed) * 100)}%)` : '') +
      `, ${counts.broken ?? 0} logged against the plan.`,
  ];
  if (rules.length > 0) lines.push(`Rules left unchecked on losing trades: ${rules.map((r) => `"${r.text}" ×${r.count}`).join('; ')}.`);
  if (emotions.length > 0) lines.push(`Emotion at entry on losing trades: ${emotions.map((e) => `${e.emotion.toLowerCase()} ×${e.count}`).join(', ')}.`);
  return { text: lines.join('\n'), lossEmotions: emotions.map((e) => e.emotion) };
}

// Short words that tell the two interface languages apart.
export const ruleStopWords: Record<Language, ReadonlySet<string>> = {
  en: new Set(
    ('the a an is are was has have been be and or of to with at on in by for from before after below above until when if only not no ' +
      "this that it its my your than then wait waits closed closes closing price candle's").split(' '),
  ),
  id: new Set(
    ('dan atau yang di ke dari sebelum sesudah setelah sudah belum tidak ada jika saat hanya dengan untuk harus minimal maksimal ' +
      'sedang telah akan oleh pada dalam ini itu tersebut saya anda lebih kurang atas bawah ditutup tutup melewati searah').split(' '),
  ),
};

/** False only when the other language's small words clearly outnumber this one's. */
export function isInLanguage(text: string, language: Language): boolean {
  const words = text.toLowerCase().match(/[\p{L}']+/gu) ?? [];
  const other: Language = language === 'en' ? 'id' : 'en';
  const own = words.filter((w) => ruleStopWords[language].has(w)).length;
  const foreign = words.filter((w) => ruleStopWords[other].has(w)).length;
  return !(foreign >= 2 && foreign > own);
}

const rulesLanguageLine = (language: Language) =>
  language === 'id' ? 'Tulis setiap rule dan reason dalam Bahasa Indonesia.' : 'Write every rule and reason in English.';
const sessionsLine = (sessions: readonly string[]) => `Sessions traded: ${sessions.length > 0 ? sessions.join(', ') : 'not specified'}.`;
const noteOf = (input: GeneratorInput) => input.notes.trim();

export function generateRulesPrompt(input: GeneratorInput, facts: JournalFacts | null, language: Language = currentLocale()): string {
  const parts = [
    rulesLanguageLine(language),
    `Trading style: ${input.style}. Main timeframe: ${input.timeframe}.`,
    sessionsLine(input.sessions),
    input.minRR !== null ? `Minimum planned reward:risk in the app: 1 : ${input.minRR}.` : '',
    input.existing.length > 0
      ? ['Already in the checklist (do not repeat these):', ...input.existing.map((r) => `- ${r}`)].join('\n')
      : 'The trader has no checklist yet.',
    input.useJournal ? (facts ? `Journal facts:\n${facts.text}` : 'Journal: no trades in the last 30 days.') : '',
    noteOf(input) !== '' ? `Trader's note: ${noteOf(input)}` : '',
    'Suggest 5 NEW checklist rules for this trader, each about a different topic (entry trigger, stop placement, news, reward:risk, emotions, trend).',
    rulesLanguageLine(language),
  ];
  return parts.filter((p) => p !== '').join('\n\n');
}

const paramsOf = (input: GeneratorInput): CatalogueParams => ({
  style: input.style,
  timeframe: input.timeframe,
  sessions: input.sessions,
  minRR: input.minRR,
});

export function pickRulesPrompt(input: GeneratorInput, facts: JournalFacts | null, items: readonly CatalogueItem[]): string {
  const parts = [
    `Trading style: ${input.style}. Main timeframe: ${input.timeframe}.`,
    sessionsLine(input.sessions),
    input.useJournal && facts ? `Journal facts:\n${facts.text}` : '',
    noteOf(input) !== '' ? `Trader's note: ${noteOf(input)}` : '',
    ['Catalog (id — what it checks):', ...items.map((i) => `${i.id} — ${i.about} [${i.topic}]`)].join('\n'),
    'Pick the 5 catalog ids that suit this trader best, best first.',
  ];
  return parts.filter((p) => p !== '').join('\n\n');
}

/** Catalogue rules chosen by the model for this trader, in the interface language. */
export async function pickCatalogueRules(config: AiConfig, input: GeneratorInput, facts: JournalFacts | null): Promise<RuleSuggestion[]> {
  const params = paramsOf(input);
  const lossEmotions = input.useJournal && facts ? facts.lossEmotions : [];
  const items = rankCatalogueItems(unusedCatalogueItems(input.existing, params), params, lossEmotions);
  if (items.length === 0) throw new Error(translate('gen.catalogEmpty'));
  const picked = await coachingCall<string[]>('pick_rules', config, pickRulesPrompt(input, facts, items), { ids: items.map((i) => i.id) });
  const language = currentLocale();
  return pickCatalogueItems(picked, items, 5, lossEmotions).map((item) => ({
    text: renderCatalogueText(item, language, params),
    reason: item.reason[language],
    required: item.required,
  }));
}

export async function generateRules(config: AiConfig, input: GeneratorInput): Promise<RuleSuggestion[]> {
  const facts = input.useJournal ? await journalFacts30Days() : null;
  if (isLocal(config)) return pickCatalogueRules(config, input, facts);
  const language = currentLocale();
  const rules = await coachingCall<{ text: string; reason: string; required: boolean }[]>('generate_rules', config, generateRulesPrompt(input, facts, language));
  const existing = new Set(input.existing.map(normalizeRuleText));
  const fresh = rules
    .map((r) => ({ ...r, offLanguage: !isInLanguage(r.text, language) || !isInLanguage(r.reason, language) }))
    .filter((r) => !existing.has(normalizeRuleText(r.text)));
  if (fresh.length === 0) throw new Error(translate('gen.echo'));
  return fresh;
}
