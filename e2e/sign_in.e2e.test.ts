// The sign-in pages in Chromium against the real core and the local sign-in
// service: a new trader signs up with the code the service printed, signs
// out and back in to the same journal, resets a forgotten password, and
// does each with the keyboard alone. The account section and the deletion
// are account.e2e.test.ts's.
import type { Page } from 'playwright-core';
import { afterEach, describe, expect, it } from 'vitest';
import { localAuthService } from './auth_service';
import { focused } from './focus';
import { addTrade, answerSessionAsSignedIn, coreCall, openSession, storeSetting, type Session } from './harness';

let s: Session | null = null;
afterEach(async () => {
  await s?.close();
  s = null;
});

let traders = 0;
const newEmail = () => `signin${++traders}.${process.pid}@example.com`;
const hash = (page: Page) => page.evaluate(() => window.location.hash);
const heading = (page: Page) => page.getByRole('heading', { level: 1 });
/** Waits for the page's one error notice, then checks it holds exactly the text. */
async function expectAlert(page: Page, text: string): Promise<void> {
  await page.getByRole('alert').filter({ hasText: text }).waitFor();
  expect(await page.getByRole('alert').textContent()).toBe(text);
}
const focusedName = async (page: Page) => (await focused(page)).name;
const focusedType = (page: Page) => page.evaluate(() => (document.activeElement as HTMLInputElement | null)?.type ?? '');

/** Six digits that differ from the code in every place. */
const wrongCode = (code: string) => [...code].map((d) => String((Number(d) + 1) % 10)).join('');

/** Waits until the address is the path (a page change includes its skeleton's time). */
const reach = (page: Page, path: string) => page.waitForFunction((h) => window.location.hash === h, `#${path}`);

async function onPage(page: Page, path: string, title: string): Promise<void> {
  await reach(page, path);
  await heading(page).filter({ hasText: title }).waitFor();
}

/** One trade of today on the active pair, so the journal page lists it as it opens. */
async function addTodaysTrade(session: Session): Promise<void> {
  await storeSetting(session.core, 'active_pair', 'XAUUSD');
  const today = new Date().toISOString().slice(0, 10);
  await addTrade(session.core, `${today}T12:00`, { stopLoss: null, takeProfit: null, outcome: 'WIN' });
}

const journalRows = (page: Page) => page.locator('tbody tr');

/** Signs out with the account section's button, which leaves for the sign-in page. */
async function signOut(session: Session): Promise<void> {
  const { page } = session;
  await page.goto(`${session.core.url}#/settings?section=account`);
  await page.getByRole('button', { name: 'Sign Out', exact: true }).click();
  await onPage(page, '/sign-in', 'Welcome back');
}

/** Signs in on the sign-in page with the keyboard: e-mail, Tab, password, Enter. */
async function signInWithKeyboard(page: Page, email: string, password: string): Promise<void> {
  await expect.poll(() => focusedType(page)).toBe('email');
  await page.keyboard.type(email);
  await page.keyboard.press('Tab');
  await page.keyboard.type(password);
  await page.keyboard.press('Enter');
}

describe('first start', () => {
  it('lands on a working sign-in page, and Google sign-in tells it is not offered here', async () => {
    s = await openSession();
    const { page } = s;
    await onPage(page, '/sign-in', 'Welcome back');
    // The e-mail field takes the typing at once.
    await expect.poll(() => focusedType(page)).toBe('email');
    const signIn = page.getByRole('button', { name: 'Sign In', exact: true });
    expect(await signIn.isDisabled()).toBe(true);

    await page.getByRole('button', { name: 'Continue with Google' }).click();
    await expectAlert(page, 'Google sign-in isn’t available right now. Use your email and password, or try again later.');
    expect(await page.getByRole('button', { name: 'Continue with Google' }).isEnabled()).toBe(true);
    expect(await page.getByText('By continuing with Google, you agree to the Terms of Service and Privacy Policy.').count()).toBe(1);
  });
});

describe('a new trader', () => {
  it('signs up with the keyboard, verifies with the printed code after a wrong one, and keeps the journal across a sign-out', async () => {
    const auth = await localAuthService();
    s = await openSession();
    const { page } = s;
    const email = newEmail();
    await onPage(page, '/sign-in', 'Welcome back');

    // The e-mail typed on the sign-in page comes along to the sign-up page.
    await page.keyboard.type(email);
    await page.getByRole('link', { name: 'Create an account' }).focus();
    await page.keyboard.press('Enter');
    await onPage(page, '/sign-up', 'Create your account');
    expect(await page.getByLabel('Email', { exact: true }).inputValue()).toBe(email);

    // Full name first; Tab walks the fields in reading order.
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).autocomplete)).toBe('name');
    await page.keyboard.type('Rina Trader');
    await page.keyboard.press('Tab');
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).value)).toBe(email);
    // An address that is not one is marked with its text at once, and unmarked when mended.
    const invalidHint = page.getByText('Enter a valid email address.');
    await page.keyboard.press('End');
    await page.keyboard.type('@');
    await invalidHint.waitFor();
    expect(await page.locator('input[type="email"]').getAttribute('aria-invalid')).toBe('true');
    await page.keyboard.press('Backspace');
    await invalidHint.waitFor({ state: 'detached' });
    await page.keyboard.press('Tab');
    await page.keyboard.type('abcdefgh');
    await expect.poll(() => page.getByText('Add a letter and a number.').count()).toBe(1);
    await page.keyboard.press('Tab');
    expect(await focusedName(page)).toBe('Show password');
    await page.keyboard.press('Tab');
    // The consent box, ticked with Space; its links follow it.
    await page.keyboard.press('Space');
    const create = page.getByRole('button', { name: 'Create Account' });
    expect(await create.isDisabled()).toBe(true);
    await page.keyboard.press('Tab');
    expect(await focusedName(page)).toBe('Terms of Service');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('End');
    await page.keyboard.type('1');
    await expect.poll(() => create.isEnabled()).toBe(true);
    await page.keyboard.press('Enter');

    await onPage(page, '/verify', 'Check your email');
    expect(await page.getByText(`We sent a 6-digit code to ${email}. Enter it to activate your account.`).count()).toBe(1);
    const code = await auth.code(email);

    // A wrong code goes off with its sixth digit and stays for correcting.
    const boxes = page.getByRole('group', { name: '6-digit code' }).getByRole('textbox');
    await expect.poll(() => focusedName(page)).toBe('Digit 1');
    await page.keyboard.type(wrongCode(code));
    await expectAlert(page, 'That code is wrong or has expired. Check the latest email, or send a new code.');
    expect(await boxes.evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value).join(''))).toBe(wrongCode(code));
    expect(await boxes.first().getAttribute('aria-invalid')).toBe('true');
    expect(await hash(page)).toBe('#/verify');

    // Typed over from the first box, the right code goes off with its last digit.
    await boxes.first().focus();
    await page.keyboard.type(code);
    await reach(page, '/');
    await page.getByRole('navigation').first().waitFor();
    expect(await coreCall(s.core, 'auth_session')).toMatchObject({ email, fullName: 'Rina Trader' });

    // The journal stays across a sign-out; the trader asked for the journal page and gets it.
    await addTodaysTrade(s);
    await signOut(s);
    await page.goto(`${s.core.url}#/journal`);
    await onPage(page, '/sign-in', 'Welcome back');
    await signInWithKeyboard(page, email, 'abcdefgh1');
    await reach(page, '/journal');
    await journalRows(page).first().waitFor();
    expect(await journalRows(page).count()).toBe(1);
    expect(await journalRows(page).textContent()).toContain('BUY');
  });

  it('is sent to the code page with a fresh code when signing in before confirming', async () => {
    const auth = await localAuthService();
    s = await openSession();
    const { page } = s;
    const email = newEmail();
    await coreCall(s.core, 'auth_sign_up', { fullName: 'Unconfirmed', email, password: 'Sunrise42!', acceptTerms: true, language: 'en' });
    const first = await auth.code(email);
    await onPage(page, '/sign-in', 'Welcome back');
    await signInWithKeyboard(page, email, 'Sunrise42!');
    await onPage(page, '/verify', 'Check your email');
    expect(await page.getByRole('alert').count()).toBe(0);
    // A new code was sent; the earlier one is spent.
    const fresh = await auth.code(email);
    expect(fresh).toMatch(/^\d{6}$/);
    expect(first).toMatch(/^\d{6}$/);
    await page.keyboard.type(fresh);
    await reach(page, '/');
  });
});

describe('code page', () => {
  it('offers a resend after a minute, waits a minute again after it, and takes a pasted code at once', async () => {
    const auth = await localAuthService();
    s = await openSession({ beforeLoad: (page) => page.clock.install() });
    const { page } = s;
    const email = newEmail();
    await coreCall(s.core, 'auth_sign_up', { fullName: 'Paste Trader', email, password: 'Sunrise42!', acceptTerms: true, language: 'en' });
    // The sign-up's code, then the one the sign-in sends; the page's wait starts with the second.
    await auth.code(email);
    await onPage(page, '/sign-in', 'Welcome back');
    await signInWithKeyboard(page, email, 'Sunrise42!');
    await onPage(page, '/verify', 'Check your email');
    await auth.code(email);
    const resend = page.getByRole('button', { name: 'Resend code' });
    await page.getByText(/^Didn’t get it\? Resend in (0:5\d|1:00)$/).waitFor();
    expect(await resend.count()).toBe(0);

    await page.clock.fastForward(60_000);
    await resend.waitFor();
    expect(await page.getByText('Didn’t get it?', { exact: false }).textContent()).toBe('Didn’t get it? Resend code');
    await resend.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('status').filter({ hasText: 'A new code is on its way.' }).waitFor();
    await page.getByText('Didn’t get it? Resend in 1:00').waitFor();
    // The resend mailed a new code; only it is left to enter.
    const fresh = await auth.code(email);

    // Six digits among other characters, pasted into a middle box, fill every box and go off.
    await page.getByRole('textbox', { name: 'Digit 4' }).evaluate((box, text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, `Code: ${fresh.slice(0, 3)}-${fresh.slice(3)}.`);
    await reach(page, '/');
  });
});

describe('password reset', () => {
  it('goes from a wrong password through the forgot and reset pages with the keyboard', async () => {
    const auth = await localAuthService();
    s = await openSession();
    const { page } = s;
    await answerSessionAsSignedIn(page);
    const account = await coreCall<{ email: string }>(s.core, 'auth_session');
    await addTodaysTrade(s);
    await signOut(s);

    await signInWithKeyboard(page, account.email, 'NotMyPassword1');
    await expectAlert(page, 'Email or password is incorrect. Check them, or reset your password.');
    // Nothing typed is lost: the e-mail stays, and so does the password.
    expect(await page.getByLabel('Email', { exact: true }).inputValue()).toBe(account.email);
    expect(await page.getByLabel('Password', { exact: true }).inputValue()).toBe('NotMyPassword1');

    // Password, show/hide, keep signed in, then the forgot link.
    await page.keyboard.press('Tab');
    expect(await focusedName(page)).toBe('Show password');
    await page.keyboard.press('Tab');
    expect(await focusedType(page)).toBe('checkbox');
    await page.keyboard.press('Tab');
    expect(await focusedName(page)).toBe('Forgot password?');
    await page.keyboard.press('Enter');

    await onPage(page, '/forgot-password', 'Reset your password');
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).value)).toBe(account.email);
    await page.keyboard.press('Enter');

    await onPage(page, '/reset-password', 'Choose a new password');
    expect(
      await page.getByText(`If an account exists for ${account.email}, a 6-digit code is on its way. It expires in 1 hour.`).count(),
    ).toBe(1);
    const code = await auth.code(account.email, 'password reset');
    await expect.poll(() => focusedName(page)).toBe('Digit 1');
    await page.keyboard.type(code);
    // No automatic submit here: the new password comes first.
    expect(await focusedName(page)).toBe('Digit 6');
    await page.keyboard.press('Tab');
    await page.keyboard.type('NewDawn7');
    const save = page.getByRole('button', { name: 'Save Password' });
    await expect.poll(() => save.isEnabled()).toBe(true);
    await page.keyboard.press('Enter');
    // Signed in, back on the page where the trader signed out; the address came along through both pages.
    await reach(page, '/settings');

    // The new password signs in, to the same journal; the old one no longer does.
    await signOut(s);
    await signInWithKeyboard(page, account.email, 'Sunrise42!');
    await expectAlert(page, 'Email or password is incorrect. Check them, or reset your password.');
    await page.getByLabel('Password', { exact: true }).fill('NewDawn7');
    await page.keyboard.press('Enter');
    await reach(page, '/settings');
    await page.goto(`${s.core.url}#/journal`);
    await journalRows(page).first().waitFor();
    expect(await journalRows(page).count()).toBe(1);
  });
});

describe('guest guard', () => {
  it('sends a signed-in trader who opens the sign-in page to the journal', async () => {
    s = await openSession();
    const { page } = s;
    await answerSessionAsSignedIn(page);
    await page.goto(`${s.core.url}#/sign-in`);
    await reach(page, '/');
    await page.getByRole('navigation').first().waitFor();
    expect(await page.getByText('Page not found').count()).toBe(0);
  });

  it.each([
    ['/verify', '/sign-up', 'Create your account'],
    ['/reset-password', '/forgot-password', 'Reset your password'],
  ])('sends %s without an e-mail to %s', async (path, to, title) => {
    s = await openSession();
    await s.page.goto(`${s.core.url}#${path}`);
    await onPage(s.page, to, title);
  });
});
