// The journal review card and the AI rule generator, clicked through in
// Chromium against the real core and its coaching commands. The AI provider
// is a loopback stand-in speaking the OpenAI format: it holds each request
// until the step answers it and keeps what it was asked.
import type { Locator } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { expectDialogKeyboardRoundTrip, focused } from './focus';
import { addTrade, answerSessionAsSignedIn, coreCall, openSession, sql, storeSetting, type Session } from './harness';
import { startHeldProvider, type HeldCall, type HeldProvider } from './held_provider';

const KEY = 'sk-test-coaching-42';

type Step = (call: HeldCall) => void;
const answer =
  (content: string): Step =>
  (call) =>
    call.answer(200, content);

let provider: HeldProvider;
let s: Session;

// Ten Mondays at 10:00: the plan kept wins 7 of 8, the plan broken loses twice
// with the first rule unticked; one win has no stop loss.
const MONDAYS = ['2026-09-07', '2026-09-14', '2026-09-21', '2026-09-28', '2026-10-05', '2026-10-12', '2026-10-19', '2026-10-26', '2026-11-02', '2026-11-09'];
const OUTCOMES = ['WIN', 'WIN', 'WIN', 'LOSS', 'WIN', 'WIN', 'WIN', 'WIN', 'LOSS', 'LOSS'];

const addLongTrade = (openedAt: string, outcome: string, followedPlan: boolean, stopLoss: number | null = 2340) =>
  addTrade(s.core, openedAt, { entry: 2350, stopLoss, takeProfit: 2370, outcome, followedPlan });

beforeAll(async () => {
  provider = await startHeldProvider('/v1/chat/completions');
  s = await openSession({ context: { timezoneId: 'UTC' }, env: { VANTORELL_SECRET_STORE: 'memory' } });
  await answerSessionAsSignedIn(s.page);
  for (const [i, day] of MONDAYS.entries()) await addLongTrade(`${day}T10:00`, OUTCOMES[i], i < 8, i === 2 ? null : 2340);
  await sql(s.core, 'INSERT INTO trade_rule_checks (trade_id, rule_id, checked) SELECT id, 1, 0 FROM trades WHERE followed_plan = 0');
  await coreCall(s.core, 'set_api_key', { provider: 'openai', key: KEY });
  for (const [key, value] of [
    ['active_pair', 'XAUUSD'],
    ['ai_provider', 'openai'],
    ['ai_model', 'gpt-review'],
    ['ai_base_url', `${provider.root}/v1`],
  ]) {
    await storeSetting(s.core, key, value);
  }
});
afterAll(async () => {
  await s?.close();
  await provider?.close();
});

const card = () => s.page.locator('section.vj-review');
const storedReview = async () => (await sql<{ value: string }>(s.core, "SELECT value FROM settings WHERE key = 'journal_review:XAUUSD:allTime'"))[0]?.value ?? null;
const isFocused = (l: Locator) => l.evaluate((el) => el === document.activeElement);

describe('journal review', () => {
  const review = JSON.stringify({
    headline: 'Keeping your plan wins 88% of the time; the first rule left unticked cost two losses.',
    actions: ['Tick every rule before you enter.', 'Set a stop loss before every entry.', 'Skip the trade when a rule is not met.'],
  });

  it('writes the review of the shown trades from their facts, with progress while the model works', async () => {
    await s.page.goto(`${s.core.url}#/journal`);
    await s.page.getByRole('combobox', { name: 'Period' }).selectOption('All time');
    await card().getByText('Strengths, weaknesses and what to work on — from the 10 trades all time.').waitFor();
    const run = card().getByRole('button', { name: 'Review my trading' });
    await run.focus();
    await s.page.keyboard.press('Enter');
    const reply = await provider.next();
    // The elapsed seconds count up while the answer is held.
    await card().getByRole('button', { name: 'Reviewing… 1s' }).waitFor();
    expect(await storedReview()).toBeNull();
    reply.answer(200, review);

    await card().getByText(JSON.parse(review).headline).waitFor();
    expect(reply.auth).toBe(`Bearer ${KEY}`);
    expect(reply.system.startsWith('You coach a forex, metals, index and stock trader on how they trade')).toBe(true);
    expect(reply.prompt).toBe(
      [
        'Journal: All time, 10 trades (7 wins, 3 losses, 0 break-even or open).',
        'Biggest strength: Following your plan: 88% win rate on 8 trades, vs 0% when you broke it (2).\n' +
          'Biggest leak: Most broken rule on losing trades: "H4 & H1 trends are aligned" (2 times)',
        'What is working (good):\n' +
          '- Following your plan: 88% win rate on 8 trades, vs 0% when you broke it (2).\n' +
          '- Every planned trade (9) met your minimum RR of 1 : 2.\n' +
          '- Overall: 7 wins of 10 closed trades (70%).',
        'What is costing the trader (bad):\n' +
          '- Most broken rule on losing trades: "H4 & H1 trends are aligned" (2 times)\n' +
          '- 1 trade(s) without a stop loss.\n' +
          '- Breaking your plan: 0% win rate on 2 trades, vs 88% when you followed it. (small sample)',
        'Write the headline and actions in English.',
      ].join('\n\n'),
    );

    const weaknesses = card().getByRole('region', { name: "What's costing you" });
    expect(await weaknesses.locator('li').allInnerTexts()).toEqual([
      'Most broken rule on losing trades: "H4 & H1 trends are aligned" (2 times)',
      '1 trade(s) without a stop loss.',
      'Breaking your plan: 0% win rate on 2 trades, vs 88% when you followed it.\nSmall sample — fewer than 5 closed trades.',
    ]);
    expect(await card().getByRole('region', { name: "What's working" }).locator('li').count()).toBe(3);
    expect(await card().getByRole('region', { name: 'What to work on' }).locator('li').allInnerTexts()).toEqual(JSON.parse(review).actions);
    expect(await card().textContent()).toContain('All time · 10 trades');
    expect(await card().textContent()).toContain('OpenAI-compatible · gpt-review');
    expect(await card().textContent()).toContain('Numbers come from your journal; the AI only writes the summary and the steps. Analyzed ');
    // The button was disabled while the model worked; the keyboard is back on it.
    await expect.poll(() => isFocused(card().getByRole('button', { name: 'Re-analyze' }))).toBe(true);

    expect(JSON.parse((await storedReview())!)).toMatchObject({ ...JSON.parse(review), trades: 10, provider: 'openai', model: 'gpt-review' });
    await s.page.reload();
    await s.page.getByRole('combobox', { name: 'Period' }).selectOption('All time');
    await card().getByText(JSON.parse(review).headline).waitFor();
  });

  it.each([
    ['a reply without JSON', answer("Sorry, I can't help with that."), "The model did not reply with JSON: Sorry, I can't help with that."],
    [
      'a reply of the wrong shape',
      answer('{"headline": "h"}'),
      'The model\'s reply did not match the expected format (missing field `actions`): {"headline": "h"}',
    ],
    ['an empty headline', answer('{"headline": " ", "actions": []}'), 'The model returned an empty review. Try again.'],
  ])('shows %s under the card and keeps the stored review', async (_, step, message) => {
    const before = await storedReview();
    await card().getByRole('button', { name: 'Re-analyze' }).click();
    step(await provider.next());
    await card().getByRole('alert').filter({ hasText: message }).waitFor();
    expect(await card().getByRole('alert').textContent()).toBe(message);
    await card().getByText(JSON.parse(review).headline).waitFor();
    expect(await storedReview()).toBe(before);
  });

  it('tells a review of fewer trades from the current ones, and asks for enough closed trades', async () => {
    const today = new Date().toISOString().slice(0, 10);
    for (const time of ['08:00', '08:30', '09:00', '09:30']) await addLongTrade(`${today}T${time}`, 'LOSS', true);
    await s.page.reload();
    await s.page.getByRole('combobox', { name: 'Period' }).selectOption('All time');
    await card().getByText('based on 10 trades, now 14', { exact: false }).waitFor();

    await s.page.getByRole('combobox', { name: 'Period' }).selectOption('This week');
    await card().getByText('Log 1 more closed trade (win or loss) for a review that means something.').waitFor();
    expect(await card().getByRole('button', { name: 'Review my trading' }).isDisabled()).toBe(true);
  });

  it('keeps a review that was running when the period changed for the period it was asked for', async () => {
    const period = s.page.getByRole('combobox', { name: 'Period' });
    await period.selectOption('All time');
    await card().getByText(JSON.parse(review).headline).waitFor();
    await card().getByRole('button', { name: 'Re-analyze' }).click();
    const reply = await provider.next();
    await period.selectOption('This week');
    await card().getByText('Log 1 more closed trade', { exact: false }).waitFor();
    const later = 'Fourteen trades: the plan still pays.';
    reply.answer(200, JSON.stringify({ headline: later, actions: [] }));

    await expect.poll(async () => JSON.parse((await storedReview()) ?? '{}').headline).toBe(later);
    await card().getByRole('button', { name: 'Review my trading' }).waitFor();
    expect(await card().textContent()).not.toContain(later);
    expect(await sql(s.core, "SELECT key FROM settings WHERE key = 'journal_review:XAUUSD:thisWeek'")).toEqual([]);
    await period.selectOption('All time');
    await card().getByText(later).waitFor();
    // The period's trade count arrives on its own after the switch; until it
    // does the card may still hold the week's count beside the review.
    await expect.poll(async () => await card().textContent()).not.toContain('based on');
  });
});

describe('rule generator', () => {
  const rows = () => s.page.locator('.vr-rule-row input');
  const ruleTexts = async () => (await sql<{ text: string }>(s.core, 'SELECT text FROM rules WHERE archived = 0 ORDER BY position, id')).map((r) => r.text);
  const dialog = () => s.page.getByRole('dialog', { name: 'Generate Checklist with AI' });
  const opener = () => s.page.getByRole('button', { name: 'Generate with AI' });
  let stored: string[];

  beforeAll(async () => {
    await s.page.goto(`${s.core.url}#/rules`);
    await s.page.getByRole('heading', { name: 'Daily Limits', level: 2 }).waitFor();
    stored = await ruleTexts();
  });

  it('takes the keyboard in, keeps it inside and gives it back on Escape', async () => {
    expect(await opener().getAttribute('title')).toBe('Suggest rules from your journal');
    await expectDialogKeyboardRoundTrip(s.page, opener(), dialog(), 14);
  });

  it('cloud: offers new rules, leaves other-language ones unticked, and adds only the ticked ones — by keyboard alone', async () => {
    await opener().focus();
    await s.page.keyboard.press('Enter');
    await dialog().waitFor();
    await dialog().getByText('OpenAI-compatible · gpt-review · your answers and a journal summary are sent, no screenshots').waitFor();
    expect(await dialog().getByText("Local models pick from the app's catalog").count()).toBe(0);

    // Tab to the note, type it and press Enter to generate.
    for (let n = 0; n < 20 && (await focused(s.page)).name !== 'e.g. I trade breakouts and often enter too early'; n++) await s.page.keyboard.press('Tab');
    await s.page.keyboard.type('I enter too early');
    await s.page.keyboard.press('Enter');
    const reply = await provider.next();
    await dialog().getByRole('button', { name: 'Writing suggestions · 1s' }).waitFor();
    expect(await dialog().getByText('— the first request loads the model').count()).toBe(0);
    reply.answer(
      200,
      JSON.stringify({
        rules: [
          { text: 'The H1 candle has closed beyond my level', reason: 'Your losses came from early entries.', required: true },
          { text: 'h4 & H1 trends are ALIGNED', reason: 'Repeats your first rule.', required: true },
          { text: 'Entry di level yang sudah ditandai', reason: 'Level yang ditandai sebelum trade.', required: false },
          { text: 'I wait 15 minutes after the session opens', reason: 'Opens are jumpy.', required: false },
        ],
      }),
    );
    await dialog().getByRole('region', { name: 'Suggestions' }).waitFor();
    expect(reply.prompt).toContain("Trader's note: I enter too early");
    expect(reply.prompt).toContain('Already in the checklist (do not repeat these):\n- H4 & H1 trends are aligned\n');
    expect(reply.prompt).toContain('Journal facts:\nLast 30 days: 4 trades, 0 wins, 4 losses (win rate 0%), 0 logged against the plan.');

    const boxes = dialog().getByRole('checkbox');
    expect(await dialog().locator('.vr-gen__text').allInnerTexts()).toEqual([
      'The H1 candle has closed beyond my level',
      'Entry di level yang sudah ditandai',
      'I wait 15 minutes after the session opens',
    ]);
    expect(await Promise.all([0, 1, 2].map((i) => boxes.nth(i).isChecked()))).toEqual([true, false, true]);
    await dialog().getByText('Not in English', { exact: true }).waitFor();
    await dialog().getByText('Suggestions in another language are left unticked').waitFor();

    // Untick the third with Space, then Tab on to the add button and press Enter.
    for (let n = 0; n < 10 && !(await isFocused(boxes.nth(2))); n++) await s.page.keyboard.press('Tab');
    await s.page.keyboard.press('Space');
    const add = dialog().getByRole('button', { name: 'Add 1 rule' });
    for (let n = 0; n < 10 && !(await isFocused(add)); n++) await s.page.keyboard.press('Tab');
    await s.page.keyboard.press('Enter');
    await expect.poll(() => dialog().count()).toBe(0);
    expect(await isFocused(opener())).toBe(true);

    await s.page.getByText('1 rule added — review and save').waitFor();
    expect(await rows().evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value))).toEqual([...stored, 'The H1 candle has closed beyond my level']);
    // Nothing is stored until Save.
    expect(await ruleTexts()).toEqual(stored);
    await s.page.getByRole('button', { name: 'Save Changes' }).click();
    await s.page.getByText('Saved. New trades use this checklist and these limits.').waitFor();
    stored = await ruleTexts();
    expect(stored.at(-1)).toBe('The H1 candle has closed beyond my level');
  });

  it.each([
    ['no rules', answer('{"rules": []}'), 'The model returned no rules. Try again or add a note about how you trade.'],
    [
      'only rules the checklist has',
      answer('{"rules": [{"text": "The H1 candle has closed beyond my LEVEL.", "reason": "r", "required": true}]}'),
      'The model only repeated rules you already have. Try Regenerate, add a note, or use a larger model.',
    ],
    [
      'the provider failing',
      (call: HeldCall) => call.answer(500, 'model overloaded'),
      'model overloaded',
    ],
  ])('shows %s in a red box and changes nothing', async (_, step, message) => {
    await opener().click();
    await dialog().getByRole('button', { name: 'Generate suggestions' }).click();
    step(await provider.next());
    await dialog().getByRole('alert').waitFor();
    expect(await dialog().getByRole('alert').textContent()).toContain(message);
    expect(await dialog().getByRole('button', { name: /^Add / }).isDisabled()).toBe(true);
    // The answers stay for another try.
    expect(await dialog().getByRole('radio', { name: 'Intraday' }).getAttribute('aria-checked')).toBe('true');
    await s.page.keyboard.press('Escape');
    await expect.poll(() => dialog().count()).toBe(0);
    expect(await rows().count()).toBe(stored.length);
    expect(await ruleTexts()).toEqual(stored);
  });

  it('local: picks only from the offered catalogue rules, in the interface language', async () => {
    await storeSetting(s.core, 'ai_provider', 'local');
    await storeSetting(s.core, 'ai_model', 'qwen3');
    await s.page.reload();
    await s.page.getByRole('heading', { name: 'Daily Limits', level: 2 }).waitFor();
    await opener().click();
    await dialog().getByText("Local models pick from the app's catalog of tested rules").waitFor();
    await dialog().getByText('Local · qwen3 · nothing leaves this computer').waitFor();
    await dialog().getByRole('button', { name: 'Asia' }).click();
    await dialog().getByRole('button', { name: 'Generate suggestions' }).click();
    const reply = await provider.next();
    await dialog().getByRole('button', { name: 'Picking rules for you · 1s' }).waitFor();
    await dialog().getByText('— the first request loads the model and can take a minute.').waitFor();
    // Three catalogue rules are in the checklist already, in other words: they are not offered.
    const offered = (reply.schema as { properties: { picks: { items: { enum: string[] } } } }).properties.picks.items.enum;
    expect(offered.filter((id) => ['news-clear', 'session-only', 'trigger-close'].includes(id))).toEqual([]);
    expect(offered).toContain('trend-aligned');
    expect(reply.prompt).toContain('Sessions traded: Asia, London, New York.');
    expect(reply.prompt).toContain("rr-min — planned reward:risk is at least the trader's minimum [target]");
    reply.answer(200, JSON.stringify({ picks: ['made-up', 'trend-aligned', 'session-only', 'rr-min', 'session-only'] }));

    await dialog().getByRole('region', { name: 'Suggestions' }).waitFor();
    const texts = await dialog().locator('.vr-gen__text').allInnerTexts();
    expect(texts.slice(0, 2)).toEqual(['H4 and H1 trends point the same way', 'Planned reward:risk is at least 1:2']);
    expect(texts).toHaveLength(5);
    expect(texts).not.toContain('Trade only during the Asia or London or New York session');
    expect(await dialog().getByRole('checkbox', { checked: true }).count()).toBe(5);
    await dialog().getByRole('button', { name: 'Add 5 rules' }).click();
    await s.page.getByText('5 rules added — review and save').waitFor();
    expect((await rows().evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value))).slice(-5)).toEqual(texts);
  });
});
