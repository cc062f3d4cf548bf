// The chat page in Chromium against the real core and a streaming stand-in
// provider (an OpenAI-compatible local server). The stand-in holds a reply
// at a gate until the test has seen what the page shows mid-stream, so
// nothing here waits a fixed time.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { addTrade, answerSessionAsSignedIn, coreCall, gate, openSession, sql, startProvider, storeSetting, type Provider, type Session } from './harness';
import { changeJournalFile } from '../ui/test/core';

let s: Session;
let provider: Provider;
let page: Page;

beforeAll(async () => {
  provider = await startProvider();
  s = await openSession({ context: { timezoneId: 'UTC' } });
  page = s.page;
  await answerSessionAsSignedIn(page);
  await addTrade(s.core, '2025-03-03T09:30', { entry: 2350, stopLoss: 2340, takeProfit: 2370, outcome: 'WIN', notes: 'Waited for the retest' });
  await sql(s.core, "UPDATE rules SET archived = 1");
  await sql(s.core, "INSERT INTO rules (text, required, position) VALUES ('Wait for the candle close', 1, 10)");
  await storeSetting(s.core, 'active_pair', 'ALL');
  await storeSetting(s.core, 'ai_provider', 'local');
  await storeSetting(s.core, 'ai_model', 'qwen3');
  await storeSetting(s.core, 'ai_base_url', provider.base);
  await page.goto(`${s.core.url}#/chat`);
  await page.getByRole('heading', { name: 'Ask your analyst' }).waitFor();
});
afterAll(async () => {
  await s.close();
  await provider.close();
});

const input = () => page.getByRole('textbox', { name: 'Ask about your journal, rules or chart…' });
const pending = () => page.locator('[data-role="pending"]');
const replies = () => page.locator('[data-role="assistant"]');
const stopButton = () => page.getByRole('button', { name: 'Stop', exact: true });
const conversations = () => page.getByRole('complementary', { name: 'Conversations' }).locator('li');

async function ask(question: string): Promise<void> {
  await input().fill(question);
  await input().press('Enter');
}

describe('chat page', () => {
  it('streams a reply sentence by sentence and stores the conversation', async () => {
    const silent = gate();
    const held = gate();
    provider.scripts.push([silent, 'The range held ', 'between 2340.5 and 2362.0. ', held, 'Price sits in the middle.']);
    await ask('  Describe my journal  ');

    await page.getByText('Writing…').waitFor();
    silent.open();

    // The first sentence shows while the provider still holds the rest.
    await expect.poll(() => pending().textContent()).toContain('The range held between 2340.5 and 2362.0.');
    expect(await pending().textContent()).not.toContain('Price sits');
    expect(await input().inputValue()).toBe('');
    expect(await stopButton().isEnabled()).toBe(true);
    await expect.poll(() => conversations().count()).toBe(1);
    expect(await conversations().first().textContent()).toContain('Describe my journal');

    held.open();
    await replies().first().waitFor();
    expect(await replies().first().textContent()).toContain('The range held between 2340.5 and 2362.0. Price sits in the middle.');
    expect(await replies().first().textContent()).toMatch(/Local · qwen3 · \d+s/);
    await expect.poll(() => pending().count()).toBe(0);

    // The question went with the data block built from the journal.
    const system = provider.bodies[0].messages[0];
    expect(system.role).toBe('system');
    expect(system.content).toContain('Journal (all pairs, 1 trades from 2025-03-03 to 2025-03-03): 1 wins, 0 losses, win rate 100%');
    expect(system.content).toContain('- 2025-03-03 09:30 · XAUUSD · BUY · entry 2350 · SL 2340 · TP 2370 · WIN · followed plan · "Waited for the retest"');
    expect(system.content).toContain('Checklist rules (the trader ticks these before a trade; * = required):\n- Wait for the candle close *');
    expect(system.content).toContain("Chart: no single pair is active (All pairs), so there's no chart reading.");
    expect(provider.bodies[0].messages.slice(1)).toEqual([{ role: 'user', content: 'Describe my journal' }]);

    // Opened again after a reload, the conversation is read back from the journal.
    await page.reload();
    await conversations().first().getByRole('button').first().click();
    await expect.poll(() => page.locator('[data-role="user"]').count()).toBe(1);
    expect(await replies().first().textContent()).toContain('Price sits in the middle.');
  });

  it('stops a reply once it has started and keeps what arrived', async () => {
    const never = gate();
    provider.scripts.push(['Support sits at 2340. ', never, 'This never arrives.']);
    await ask('And the rules?');
    await expect.poll(() => pending().textContent()).toContain('Support sits at 2340.');
    // Stopped from the keyboard: the button goes with the reply, and the
    // keyboard lands where the next question is typed, not on the page.
    await stopButton().focus();
    await page.keyboard.press('Enter');
    await page.getByText('Stopped before the reply finished.').waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Ask about your journal, rules or chart…');
    await expect.poll(() => replies().count()).toBe(2);
    expect(await replies().nth(1).textContent()).toContain('Support sits at 2340.');
    expect(await replies().nth(1).textContent()).not.toContain('never');
    // The second question went with the whole conversation so far.
    expect(provider.bodies[1].messages.slice(1).map((m) => m.role)).toEqual(['user', 'assistant', 'user']);
    never.open();
  });

  it('stops a reply before its first word and stores nothing of it', async () => {
    const silent = gate();
    provider.scripts.push([silent, 'Too late to matter.']);
    const asked = provider.bodies.length;
    await ask('Is anyone there?');
    await page.getByText('Writing…').waitFor();
    // The provider says nothing at all; the trader is not held until the core's time limit.
    await expect.poll(() => provider.bodies.length).toBe(asked + 1);
    await stopButton().click();
    await page.getByText('Stopped before the reply finished.').waitFor();
    await expect.poll(() => pending().count()).toBe(0);
    expect(await replies().count()).toBe(2);
    expect(await page.locator('[data-role="user"]').last().textContent()).toContain('Is anyone there?');
    expect(await page.getByRole('button', { name: 'New chat' }).isEnabled()).toBe(true);
    silent.open();
  });

  it("shows the guard's notice with its badge in place of a recommendation", async () => {
    provider.scripts.push(['Gold sits at 2350. ', 'You should buy now. ', 'Target 2400.']);
    await ask('Should I buy?');
    const guarded = page.locator('[data-guarded]');
    await guarded.waitFor();
    expect(await guarded.textContent()).toContain("Stopped by Vantorell's guard: the reply started to give a trading recommendation, so it wasn't shown.");
    const last = replies().last();
    expect(await last.textContent()).toContain('I stopped this reply because it started to give a trading recommendation.');
    expect(await last.textContent()).not.toContain('You should buy');
    // Stored with its flag, the badge is back when the conversation opens again.
    await page.reload();
    await conversations().first().getByRole('button').first().click();
    await page.locator('[data-guarded]').waitFor();
  });

  it('shows markup in a reply as text', async () => {
    provider.scripts.push(['<img src=x onerror="window.__hit=1"> is **markup**.']);
    await ask('Show me markup');
    await replies().filter({ hasText: '<img src=x onerror="window.__hit=1"> is markup.' }).waitFor();
    expect(await page.locator('.vc-markdown img').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __hit?: number }).__hit)).toBeUndefined();
  });

  it('keeps the typed question when its save fails, and sends it once the journal takes it', async () => {
    await page.getByRole('button', { name: 'New chat' }).click();
    await changeJournalFile(s.core, "CREATE TRIGGER refuse_chat BEFORE INSERT ON chat_conversations BEGIN SELECT RAISE(ABORT, 'database is full'); END");
    provider.scripts.push(['Saved this time.']);
    await ask('Do I trade worse after a loss?');
    await page.getByRole('alert').filter({ hasText: 'database is full' }).waitFor();
    expect(await input().inputValue()).toBe('Do I trade worse after a loss?');
    const before = provider.bodies.length;

    await changeJournalFile(s.core, 'DROP TRIGGER refuse_chat');
    await input().press('Enter');
    await replies().filter({ hasText: 'Saved this time.' }).waitFor();
    expect(await input().inputValue()).toBe('');
    expect(provider.bodies.length).toBe(before + 1);
    expect(await conversations().first().textContent()).toContain('Do I trade worse after a loss?');
  });

  it('after a failed reply, Try again sends the same stored conversation once more', async () => {
    await page.getByRole('button', { name: 'New chat' }).click();
    provider.scripts.push({ status: 503, message: 'model is loading' }, ['Loaded now.']);
    const before = provider.bodies.length;
    await ask('Was my stop too tight?');
    const alert = page.getByRole('alert').filter({ hasText: 'model is loading' });
    await alert.waitFor();
    await alert.getByRole('button', { name: 'Try again' }).click();
    await replies().filter({ hasText: 'Loaded now.' }).waitFor();
    expect(provider.bodies.length).toBe(before + 2);
    const [failed, retried] = provider.bodies.slice(before);
    expect(retried.messages.slice(1)).toEqual(failed.messages.slice(1));
    expect(retried.messages.slice(1)).toEqual([{ role: 'user', content: 'Was my stop too tight?' }]);
    // The question was stored once; only the reply was asked for again.
    await expect.poll(() => page.locator('[data-role="user"]').count()).toBe(1);
    await expect.poll(() => page.getByRole('alert').count()).toBe(0);
  });

  it('draws a long reply only when a frame is drawn, however many pieces arrive meanwhile', async () => {
    const held = gate();
    const sentences = Array.from({ length: 3000 }, (_, i) => `Sentence ${i} of a long reply. `);
    provider.scripts.push([...sentences, held, 'The end.']);
    // The page's frames are held: what it draws of the reply shows as soon
    // as the reply changes, so every change made meanwhile is counted.
    await page.evaluate(() => {
      const w = window as unknown as {
        heldFrames: Map<number, FrameRequestCallback>;
        framesDrawn: number;
        drawFrame: () => void;
        releaseFrames: () => void;
        replyChanges: string[];
      };
      const original = window.requestAnimationFrame.bind(window);
      const cancelOriginal = window.cancelAnimationFrame.bind(window);
      let next = 1;
      w.heldFrames = new Map();
      w.framesDrawn = 0;
      window.requestAnimationFrame = (callback) => {
        w.heldFrames.set(next, callback);
        return next++;
      };
      window.cancelAnimationFrame = (id) => void w.heldFrames.delete(id);
      w.drawFrame = () => {
        const due = [...w.heldFrames.values()];
        w.heldFrames.clear();
        if (due.length > 0) w.framesDrawn += 1;
        for (const callback of due) callback(performance.now());
      };
      w.replyChanges = [];
      const observer = new MutationObserver(() => {
        const shown = document.querySelector('[data-role="pending"] .vc-markdown');
        const text = shown?.textContent ?? '';
        if (shown && text !== w.replyChanges[w.replyChanges.length - 1]) w.replyChanges.push(text);
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      w.releaseFrames = () => {
        observer.disconnect();
        window.requestAnimationFrame = original;
        window.cancelAnimationFrame = cancelOriginal;
        for (const callback of w.heldFrames.values()) original(callback);
      };
    });
    try {
      await ask('Tell me everything');
      // Nothing of the reply is drawn until a frame asks for it, however many pieces come ...
      await expect
        .poll(() => page.evaluate(() => (window as unknown as { heldFrames: Map<number, unknown> }).heldFrames.size), { timeout: 30_000 })
        .toBeGreaterThan(0);
      expect(await page.evaluate(() => (window as unknown as { replyChanges: string[] }).replyChanges)).toEqual([]);
      // ... and a frame draws every piece that came before it, at once.
      await expect
        .poll(
          async () => {
            await page.evaluate(() => (window as unknown as { drawFrame: () => void }).drawFrame());
            return page.evaluate(() => (window as unknown as { replyChanges: string[] }).replyChanges.at(-1) ?? '');
          },
          { timeout: 30_000 },
        )
        .toContain('Sentence 2999 of a long reply.');
      const { changes, frames } = await page.evaluate(() => {
        const w = window as unknown as { replyChanges: string[]; framesDrawn: number };
        return { changes: w.replyChanges.length, frames: w.framesDrawn };
      });
      expect(changes).toBeGreaterThan(0);
      expect(changes).toBeLessThanOrEqual(frames);
    } finally {
      await page.evaluate(() => (window as unknown as { releaseFrames: () => void }).releaseFrames());
      held.open();
    }
    await replies().filter({ hasText: 'The end.' }).waitFor();
  });

  it('keeps the written part of a long reply as it is, and draws the finished reply in the same parts', async () => {
    const held = gate();
    const ending = gate();
    const sentence = (i: number) => `Sentence ${i} of a long reply. `;
    const first = Array.from({ length: 1000 }, (_, i) => sentence(i));
    // Long enough, with its first part, that the page stores it as a blob
    // body, and written beyond ASCII, so the stored text shows whether the
    // body carried the right UTF-8.
    const rest = Array.from({ length: 1200 }, (_, i) => `Kalimat ${1000 + i}: café naïve Ünal €1,5 📈 — ok. `);
    provider.scripts.push([...first, held, ...rest, ending, 'That is all.']);
    await ask('Go on at length');
    await expect.poll(() => pending().textContent(), { timeout: 30_000 }).toContain('Sentence 999 of a long reply.');
    // Marks the opening part and records every change made inside it.
    const opening = await page.evaluate(() => {
      const w = window as unknown as { openingPart: Element | null; openingChanges: number };
      w.openingPart = document.querySelector('[data-role="pending"] p > span');
      w.openingChanges = 0;
      if (w.openingPart) {
        new MutationObserver((records) => (w.openingChanges += records.length)).observe(w.openingPart, {
          subtree: true,
          childList: true,
          characterData: true,
        });
      }
      return w.openingPart?.textContent ?? null;
    });
    expect(opening).toMatch(/^Sentence 0 of a long reply\./);
    held.open();
    await expect.poll(() => pending().textContent(), { timeout: 30_000 }).toContain(rest[rest.length - 1].trim());
    expect(
      await page.evaluate(() => {
        const w = window as unknown as { openingPart: Element; openingChanges: number };
        return { connected: w.openingPart.isConnected, text: w.openingPart.textContent, changes: w.openingChanges };
      }),
    ).toEqual({ connected: true, text: opening, changes: 0 });
    const partsWhileWritten = await pending().locator('.vc-markdown p > span').evaluateAll((els) => els.map((e) => e.textContent));
    expect(partsWhileWritten.length).toBeGreaterThan(3);
    ending.open();

    // The finished reply keeps the parts it was written in; only the last one grew.
    const reply = replies().filter({ hasText: 'That is all.' });
    await reply.waitFor();
    // The stored reply took the written one's place: its opening part was not drawn again.
    expect(
      await page.evaluate(() => {
        const w = window as unknown as { openingPart: Element; openingChanges: number };
        return { stored: w.openingPart.closest('[data-role]')?.getAttribute('data-role'), changes: w.openingChanges };
      }),
    ).toEqual({ stored: 'assistant', changes: 0 });
    // The view settles on the reply's last line once its parts have their
    // real heights: also when the conversation is opened again, all of it
    // drawn at once and laid out only near the end.
    const endShown = () =>
      page.evaluate(() => {
        const view = document.querySelector('.vc-view')!.getBoundingClientRect();
        const parts = document.querySelectorAll('[data-role="assistant"] .vc-markdown__part');
        const last = parts[parts.length - 1]?.getBoundingClientRect();
        return parts.length > 10 && last.bottom > view.top && last.bottom <= view.bottom;
      });
    await expect.poll(endShown, { timeout: 10_000 }).toBe(true);
    const conversation = await page.locator('.vc-entry--selected .vc-entry__title').textContent();
    await page.getByRole('button', { name: 'New chat' }).click();
    await expect.poll(() => replies().count()).toBe(0);
    await page.locator('.vc-entry__open', { hasText: conversation! }).click();
    await expect.poll(endShown, { timeout: 10_000 }).toBe(true);
    const paragraphs = await reply.locator('.vc-markdown > *').evaluateAll((els) => els.map((e) => e.tagName));
    expect(paragraphs).toEqual(['P']);
    const parts = await reply.locator('.vc-markdown p > span').evaluateAll((els) => els.map((e) => e.textContent ?? ''));
    expect(parts.slice(0, partsWhileWritten.length - 1)).toEqual(partsWhileWritten.slice(0, -1));
    // Compared by length first, so a failure does not print a megabyte.
    const shown = parts.join('');
    const whole = [...first, ...rest, 'That is all.'].join('');
    expect(shown.length).toBe(whole.length);
    expect(shown === whole).toBe(true);
    expect(whole.length).toBeGreaterThan(64 * 1024);
    const [stored] = await sql<{ content: string }>(s.core, "SELECT content FROM chat_messages WHERE role = 'assistant' ORDER BY id DESC LIMIT 1");
    expect(stored.content === whole).toBe(true);
  });

  it("shows only its own reply while another tab's reply streams through the same core", async () => {
    const first = gate();
    const last = gate();
    provider.scripts.push(['Mine so far. ', first, 'Still mine. ', last, 'Done here.']);
    await ask('Which reply is mine?');
    await expect.poll(() => pending().textContent()).toContain('Mine so far.');

    // Another tab of the same core asks at the same time; its pieces reach
    // every page listening for chat pieces.
    provider.scripts.push(['Another tab speaks. ', 'Its second sentence. ']);
    const other = await coreCall<{ text: string }>(s.core, 'chat_send', {
      request: {
        config: { kind: 'local', baseUrl: provider.base, model: 'qwen3', language: 'en' },
        requestId: 'chat-another-tab',
        messages: [{ role: 'user', content: 'A question from elsewhere' }],
        context: null,
      },
    });
    expect(other.text).toBe('Another tab speaks. Its second sentence. ');

    // The page's own next piece comes after the other tab's on the one event
    // stream, so once it shows, the other tab's pieces have reached the page.
    first.open();
    await expect.poll(() => pending().textContent()).toContain('Still mine.');
    expect(await pending().textContent()).not.toContain('Another tab');
    last.open();
    await replies().filter({ hasText: 'Done here.' }).waitFor();
    expect(await replies().last().textContent()).toContain('Mine so far. Still mine. Done here.');
    expect(await replies().last().textContent()).not.toContain('Another tab');
  });

  it('works with the keyboard alone', async () => {
    const focused = () =>
      page.evaluate(() => {
        const e = document.activeElement as HTMLElement | null;
        return { label: e?.getAttribute('aria-label') ?? e?.textContent?.trim() ?? '', inDialog: !!e?.closest('[role="dialog"]') };
      });
    async function tabTo(label: string, back = false): Promise<void> {
      for (let i = 0; i < 80; i++) {
        if ((await focused()).label === label) return;
        await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
      }
      throw new Error(`never reached ${label}`);
    }
    await page.goto(`${s.core.url}#/chat`);
    await page.getByRole('heading', { name: 'Ask your analyst' }).waitFor();
    await tabTo('Ask about your journal, rules or chart…');
    provider.scripts.push(['Keyboard reply.']);
    await page.keyboard.type('First line');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('second line');
    expect(await input().inputValue()).toBe('First line\nsecond line');
    await page.keyboard.press('Enter');
    await replies().filter({ hasText: 'Keyboard reply.' }).waitFor();
    expect(await page.locator('[data-role="user"]').last().textContent()).toContain('First line\nsecond line');

    await tabTo('Rename: First line second line', true);
    await page.keyboard.press('Enter');
    expect((await focused()).label).toBe('Rename');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Keyboard chat');
    await page.keyboard.press('Enter');
    await expect.poll(async () => (await focused()).label).toBe('Rename: Keyboard chat');

    await page.keyboard.press('Tab');
    expect((await focused()).label).toBe('Delete: Keyboard chat');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Delete this conversation?' }).waitFor();
    expect((await focused()).inDialog).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(async () => (await focused()).label).toBe('Delete: Keyboard chat');
    await page.keyboard.press('Enter');
    await page.getByRole('dialog').waitFor();
    for (let i = 0; i < 5 && (await focused()).label !== 'Delete'; i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await expect.poll(() => conversations().filter({ hasText: 'Keyboard chat' }).count()).toBe(0);
  });
});
