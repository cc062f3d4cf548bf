import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, type Session } from './harness';

let s: Session;

beforeAll(async () => {
  s = await openSession();
});
afterAll(() => s.close());

describe('the interface in a real browser', () => {
  it('loads under its policy and answers its first command', async () => {
    // The root shows nothing until the stored language has come back from the core.
    await expect.poll(() => s.page.evaluate(() => document.getElementById('root')!.childElementCount)).toBeGreaterThan(0);
    expect(s.consoleErrors.filter((e) => /Content Security Policy|Refused/.test(e))).toEqual([]);
  });

  it('keeps the invoke key out of the address bar', async () => {
    expect(s.page.url()).not.toContain('key=');
    // A reload still works from the session copy of the key.
    await s.page.reload();
    await expect.poll(() => s.page.evaluate(() => document.getElementById('root')!.childElementCount)).toBeGreaterThan(0);
  });

  it('opens no window for a _blank or Ctrl-clicked link, and confirm never yields true', async () => {
    const pages = s.browser.contexts()[0].pages().length;
    await s.page.evaluate(() => {
      const a = document.createElement('a');
      a.href = 'https://example.invalid/';
      a.target = '_blank';
      a.textContent = 'out';
      a.id = 'out';
      document.body.appendChild(a);
    });
    await s.page.click('#out');
    await s.page.click('#out', { modifiers: ['Control'] });
    await new Promise((r) => setTimeout(r, 300));
    expect(s.browser.contexts()[0].pages().length).toBe(pages);
    expect(s.page.url()).toContain(s.core.baseUrl);
    expect(await s.page.evaluate(() => window.confirm('sure?'))).toBe(false);
  });

  it('gives a call without this run\'s key no reply at all', async () => {
    const outcome = await s.page.evaluate(async (base) => {
      try {
        const r = await fetch(`${base}/ipc/app_info`, { method: 'POST', body: '{}' });
        return `status ${r.status}`;
      } catch {
        return 'no reply';
      }
    }, s.core.baseUrl);
    expect(outcome).toBe('no reply');
  });
});
