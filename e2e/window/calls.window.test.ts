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

  test("the page's SQL cannot change the journal's shape, and its reads are written straight as JSON", async () => {
    const db = JSON.parse((await call('plugin:sql|load', JSON.stringify({ db: 'sqlite:vantorell.db' }))).body!);
    const sql = (cmd: string, query: string) => call(`plugin:sql|${cmd}`, JSON.stringify({ db, query, values: [] }));
    const shape = await sql('select', 'SELECT type, name, sql FROM sqlite_schema ORDER BY type, name');
    expect(shape.status).toBe(200);
    const refused = JSON.stringify(
      "the journal's tables, indexes, views and triggers are made only by its migrations: the page cannot create, alter or drop them",
    );
    for (const change of [
      'ALTER TABLE screenshots RENAME TO screenshots_real',
      'CREATE VIEW everything AS SELECT * FROM trades',
      'CREATE UNIQUE INDEX one_direction ON trades (direction)',
      'CREATE TEMP TRIGGER t AFTER INSERT ON main.tags BEGIN DELETE FROM tags; END',
      'DROP TABLE chat_messages',
    ]) {
      expect(await sql('execute', change)).toMatchObject({ status: 400, body: refused });
    }
    const batch = JSON.stringify({ statements: [{ sql: 'DROP INDEX idx_trades_opened_at' }] });
    expect(await call('db_transaction', batch)).toMatchObject({ status: 400, body: refused });
    expect((await sql('select', 'SELECT type, name, sql FROM sqlite_schema ORDER BY type, name')).body).toBe(shape.body);
    expect(await sql('select', `SELECT 'a"b' AS "q", 1.0 AS whole, NULL AS n`)).toMatchObject({
      status: 200,
      body: '[{"q":"a\\"b","whole":1.0,"n":null}]',
    });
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
