// The generator's language test and the two prompts, from the trader's answers.
import { describe, expect, it } from 'vitest';
import { checklistCatalogue } from '../../trades/catalogue';
import { generateRulesPrompt, isInLanguage, pickRulesPrompt, type GeneratorInput } from './ruleGenerator';

describe('isInLanguage', () => {
  it.each([
    ['two Indonesian small words against one English one, English asked', 'Entry di level yang ditandai on H1', 'en', false],
    ['one Indonesian small word is not enough', 'Entry di the level', 'en', true],
    ['as many small words of each', 'Candle sudah close di the level and', 'en', true],
    ['plain English', 'The H1 candle has closed beyond the level', 'en', true],
    ['plain Indonesian, Indonesian asked', 'Candle H1 sudah close melewati level', 'id', true],
    ['English words in an Indonesian interface', 'Wait until the candle closes above the level', 'id', false],
    ["the apostrophe keeps candle's one word", "Entry at candle's close", 'id', false],
    ['capitals count as their small words', 'TIDAK ADA berita', 'en', false],
  ] as const)('%s', (_, text, language, expected) => {
    expect(isInLanguage(text, language)).toBe(expected);
  });
});

const input: GeneratorInput = {
  style: 'Intraday',
  timeframe: 'H1',
  sessions: ['London', 'New York'],
  notes: '  I chase breakouts  ',
  useJournal: true,
  existing: ['Stop loss is set', 'No news'],
  minRR: 2.5,
};
const facts = { text: 'Last 30 days: 4 trades, 1 wins, 3 losses (win rate 25%), 2 logged against the plan.', lossEmotions: ['FOMO'] };

describe('generateRulesPrompt', () => {
  it('names the language first and last and gives every answer', () => {
    expect(generateRulesPrompt(input, facts, 'en')).toBe(
      [
        'Write every rule and reason in English.',
        'Trading style: Intraday. Main timeframe: H1.',
        'Sessions traded: London, New York.',
        'Minimum planned reward:risk in the app: 1 : 2.5.',
        'Already in the checklist (do not repeat these):\n- Stop loss is set\n- No news',
        `Journal facts:\n${facts.text}`,
        "Trader's note: I chase breakouts",
        'Suggest 5 NEW checklist rules for this trader, each about a different topic (entry trigger, stop placement, news, reward:risk, emotions, trend).',
        'Write every rule and reason in English.',
      ].join('\n\n'),
    );
  });

  it('says what is missing and leaves out what was not asked', () => {
    const bare = { ...input, sessions: [], notes: ' ', existing: [], minRR: null };
    expect(generateRulesPrompt(bare, null, 'id')).toBe(
      [
        'Tulis setiap rule dan reason dalam Bahasa Indonesia.',
        'Trading style: Intraday. Main timeframe: H1.',
        'Sessions traded: not specified.',
        'The trader has no checklist yet.',
        'Journal: no trades in the last 30 days.',
        'Suggest 5 NEW checklist rules for this trader, each about a different topic (entry trigger, stop placement, news, reward:risk, emotions, trend).',
        'Tulis setiap rule dan reason dalam Bahasa Indonesia.',
      ].join('\n\n'),
    );
    expect(generateRulesPrompt({ ...bare, useJournal: false }, null, 'en')).not.toContain('Journal');
  });
});

describe('pickRulesPrompt', () => {
  it('lists the offered catalogue items with what each checks and its topic', () => {
    const items = checklistCatalogue.filter((i) => i.id === 'news-clear' || i.id === 'calm');
    expect(pickRulesPrompt(input, facts, items)).toBe(
      [
        'Trading style: Intraday. Main timeframe: H1.',
        'Sessions traded: London, New York.',
        `Journal facts:\n${facts.text}`,
        "Trader's note: I chase breakouts",
        'Catalog (id — what it checks):\nnews-clear — no high-impact news in the next 30 minutes [news]\ncalm — calm, not chasing a missed move [emotion]',
        'Pick the 5 catalog ids that suit this trader best, best first.',
      ].join('\n\n'),
    );
    expect(pickRulesPrompt({ ...input, useJournal: false, notes: '' }, facts, items)).not.toMatch(/Journal facts|Trader's note/);
  });
});
