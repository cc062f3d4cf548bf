// Calls the window's page makes over the program's own scheme: one without
// this run's key is finished with an error rather than left open, every
// body is JSON or refused, a body of megabytes still reaches its command,
// and the events' numbers start again with each new document.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { openWindow, type Window } from './window';

// Calls a command with the page's key and a body as given; the answer's
// status, body and event count, or the text of a refusal.
const CALL = `
  const [cmd, body, withKey, done] = arguments;
  const headers = { 'Content-Type': 'application/json' };
  if (withKey) headers['X-Invoke-Key'] = sessionStorage.getItem('vantorell.invokeKey');
  fetch('/ipc/' + encodeURIComponent(cmd), { method: 'POST', headers, body })
    .then(async (r) => done({ status: r.status, body: await r.text(), seq: Number(r.headers.get('X-Event-Seq') ?? 0) }),
          (e) => done({ refused: String(e) }));`;

interface Answer {
  status?: number;
  body?: string;
  seq?: number;
  refused?: string;
}

describe('calls in the window', () => {
  let win: Window;
  const call = (cmd: string, body: string, withKey = true) => win.session.executeAsync<Answer>(CALL, cmd, body, withKey);
  const PAGE_READY = `document.querySelector('button[type=submit]') && sessionStorage.getItem('vantorell.invokeKey')`;

  beforeAll(async () => {
    win = await openWindow();
    await win.session.waitFor(PAGE_READY);
  });
  afterAll(() => win?.close());

  test('a call without the key is finished with an error, not kept open', async () => {
    const answer = await call('app_info', '{}', false);
    expect(answer.refused).toBeTruthy();
    // The window goes on answering.
    expect(await call('app_info', '{}')).toMatchObject({ status: 200, body: '{"version":"1.9.0","env":"test"}' });
  });

  test('every body is JSON or refused, and a body of megabytes reaches its command', async () => {
    expect(await call('app_info', '')).toMatchObject({ status: 400, body: '"invalid JSON arguments for command app_info"' });
    expect(await call('app_info', '['.repeat(100000))).toMatchObject({
      status: 400,
      body: '"invalid JSON arguments for command app_info"',
    });
    const big = 'x'.repeat(3 << 20);
    const db = JSON.parse((await call('plugin:sql|load', JSON.stringify({ db: 'sqlite:vantorell.db' }))).body!);
    const answer = await call('plugin:sql|select', JSON.stringify({ db, query: 'SELECT length($1) AS n', values: [big] }));
    expect(answer).toMatchObject({ status: 200, body: `[{"n":${big.length}}]` });
  });

  test('event numbers start again with each new document', async () => {
    const emit = () => call('plugin:event|emit', JSON.stringify({ event: 'probe', payload: null }));
    let before = 0;
    for (let i = 0; i < 3; i++) before = (await emit()).seq!;
    expect(before).toBeGreaterThanOrEqual(3);
    // The old document carries a mark the new one does not.
    await win.session.execute(`window.__reloadMark = 1; setTimeout(() => location.reload(), 0);`);
    await win.session.waitFor(`!window.__reloadMark && (${PAGE_READY})`);
    const after = (await emit()).seq!;
    expect(after).toBeGreaterThanOrEqual(1);
    expect(after).toBeLessThan(before);
  });
});
