// The first-run setup, clicked through in Chromium against the real core:
// an empty journal is sent to it once, the steps store their settings, and
// a journal with data is never sent there. The trader signs in for real
// against the local sign-in service.
import { afterEach, describe, expect, it } from 'vitest';
import { answerSessionAsSignedIn, hold, openSession, sql, type Session } from './harness';

let s: Session | null = null;
afterEach(async () => {
  await s?.close();
  s = null;
});

async function setting(session: Session, key: string): Promise<string | null> {
  return (await sql<{ value: string }>(session.core, 'SELECT value FROM settings WHERE key = $1', [key]))[0]?.value ?? null;
}

async function signedInAt(session: Session, path: string): Promise<void> {
  await answerSessionAsSignedIn(session.page);
  await session.page.goto(`${session.core.url}#${path}`);
  await session.page.reload();
}

const hashPath = (session: Session) => new URL(session.page.url()).hash;

describe('first-run setup', () => {
  it('sends an empty journal there even when its check answers before the pages are drawn', async () => {
    s = await openSession({ onboarded: false });
    const page = s.page;
    await answerSessionAsSignedIn(page);
    await page.goto(`${s.core.url}#/journal`);
    // Nothing is drawn before the platform report; the start-up check runs meanwhile.
    const platform = await hold(page, 'support_system');
    const checked = page.waitForResponse(
      (r) => r.url().endsWith('/ipc/plugin%3Asql%7Cselect') && (r.request().postData() ?? '').includes('FROM trades'),
    );
    await page.reload({ waitUntil: 'commit' });
    await checked;
    await platform.release();
    await page.getByRole('heading', { name: 'Welcome, Test. Let’s set up Vantorell.' }).waitFor();
    expect(hashPath(s)).toBe('#/welcome/1');
  });

  it('leads an empty journal through the five steps and stores what was chosen', async () => {
    s = await openSession({ onboarded: false });
    const page = s.page;
    await signedInAt(s, '/');
    await page.getByRole('heading', { name: 'Welcome, Test. Let’s set up Vantorell.' }).waitFor();
    expect(hashPath(s)).toBe('#/welcome/1');

    await page.getByRole('combobox', { name: 'Main pair' }).selectOption('EURUSD');
    await page.getByRole('radio', { name: 'M15' }).click();
    // Moving on is one page going to its next step: the window is never blanked by the page skeleton.
    await page.evaluate(() => {
      const w = window as unknown as { skeletonSeen: boolean };
      w.skeletonSeen = false;
      new MutationObserver(() => {
        if (Array.from(document.querySelectorAll('.vk-full-skeleton')).some((e) => e.checkVisibility())) w.skeletonSeen = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    // A double click saves and moves on once.
    await page.getByRole('button', { name: 'Continue' }).dblclick();
    await page.getByRole('heading', { name: 'How do you trade?' }).waitFor();
    expect(hashPath(s)).toBe('#/welcome/2');
    expect(await page.evaluate(() => (window as unknown as { skeletonSeen: boolean }).skeletonSeen)).toBe(false);
    // The minimum's fixed prefix stays on one line beside its field.
    const prefixLines = await page.getByText('1 :', { exact: true }).evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return range.getClientRects().length;
    });
    expect(prefixLines).toBe(1);
    // Chosen sessions look chosen: their chip is drawn unlike an unchosen one.
    const chip = (name: string) => page.getByRole('button', { name, exact: true });
    const look = (name: string) => chip(name).evaluate((el) => getComputedStyle(el).backgroundColor);
    expect(await chip('London').getAttribute('aria-pressed')).toBe('true');
    expect(await look('London')).not.toBe(await look('Asia'));
    expect(await setting(s, 'default_timeframe')).toBe('M15');
    expect(await setting(s, 'active_pair')).toBe('EURUSD');

    const trades = page.getByRole('textbox', { name: 'Max trades per day' });
    const cont = page.getByRole('button', { name: 'Continue' });
    await trades.fill('0');
    expect(await cont.isDisabled()).toBe(true);
    await trades.fill('51');
    expect(await cont.isDisabled()).toBe(true);
    await trades.fill('5');
    await page.getByRole('textbox', { name: 'Minimum reward-to-risk' }).fill('1:2,5');
    await page.getByRole('button', { name: 'Asia' }).click();
    await cont.click();
    await page.getByRole('heading', { name: 'Bring in your candles' }).waitFor();
    expect(await setting(s, 'max_trades_per_day')).toBe('5');
    expect(await setting(s, 'min_rr')).toBe('2.5');
    expect(await setting(s, 'active_sessions')).toBe('["ASIA","LONDON","NEW_YORK"]');

    // Values typed on a step survive going back to it.
    await page.getByRole('button', { name: 'Back' }).click();
    await page.getByRole('heading', { name: 'How do you trade?' }).waitFor();
    expect(await page.getByRole('textbox', { name: 'Max trades per day' }).inputValue()).toBe('5');
    await page.getByRole('button', { name: 'Continue' }).click();

    await page.getByRole('combobox', { name: 'Broker server time' }).selectOption('utc+2');
    await expect.poll(() => setting(s!, 'broker_timezone')).toBe('utc+2');
    await page.getByRole('button', { name: 'Skip for now' }).click();

    await page.getByRole('heading', { name: 'Choose your AI assistant' }).waitFor();
    const aiBefore = await setting(s, 'ai_provider');
    await page.getByRole('radio', { name: /No AI for now/ }).check();
    await page.getByRole('button', { name: 'Finish' }).click();
    await page.getByRole('heading', { name: 'You’re all set, Test.' }).waitFor();
    expect(await setting(s, 'onboarding_done')).toBe('true');
    expect(await setting(s, 'ai_provider')).toBe(aiBefore);

    await page.getByRole('button', { name: 'Go to Dashboard' }).click();
    await page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
    expect(hashPath(s)).toBe('#/');
  });

  it('sends a welcome step out of range back to the first, and Skip ends the setup', async () => {
    s = await openSession({ onboarded: false });
    await signedInAt(s, '/welcome/9');
    await s.page.getByRole('heading', { name: 'Welcome, Test. Let’s set up Vantorell.' }).waitFor();
    expect(hashPath(s)).toBe('#/welcome/1');
    await s.page.getByRole('button', { name: 'Skip setup' }).click();
    await s.page.getByRole('heading', { name: 'Dashboard', level: 1 }).waitFor();
    expect(await setting(s, 'onboarding_done')).toBe('true');
  });

  it('never sends a journal that holds a screenshot there', async () => {
    s = await openSession({ onboarded: false });
    await sql(s.core, "INSERT INTO screenshots (file_path, chart_time, timeframe, symbol) VALUES ('2026/03/a.png', '2026-03-02T09:00', 'H1', 'XAUUSD')");
    await signedInAt(s, '/journal');
    await s.page.getByRole('heading', { name: 'Journal', level: 1 }).waitFor();
    expect(hashPath(s)).toBe('#/journal');
    expect(await setting(s, 'onboarding_done')).toBe('true');
  });
});
