import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { configureBridge, invoke, JournalChanged, joinPath, listen, resolveDirectory, convertFileSrc } from '.';
import { startCore, type Core } from '../test/core';
import { mkdirSync, writeFileSync } from 'node:fs';
import { Agent, createServer, request, type Server } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';

let core: Core;

beforeAll(async () => {
  core = await startCore();
  configureBridge({ baseUrl: core.baseUrl, key: core.key });
});
afterAll(() => core.stop());

describe('bridge against the real core', () => {
  it('resolves with the JSON result', async () => {
    await expect(invoke('app_info')).resolves.toEqual({ version: '1.9.0', env: 'test' });
  });

  it('rejects with the plain error text exactly as the core wrote it', async () => {
    await expect(invoke('help_open', { path: 'docs/X' })).rejects.toBe('not a docs page: docs/X');
    await expect(invoke('no_such_command')).rejects.toBe('Command no_such_command not found');
    await expect(invoke('plugin:dialog|message', { message: 'hi' })).rejects.toBe(
      'Command plugin:dialog|message not allowed by ACL',
    );
  });

  it('delivers events to listeners and stops after unlisten', async () => {
    const seen: unknown[] = [];
    const unlisten = await listen<{ n: number }>('test-event', (e) => seen.push(e.payload));
    await invoke('plugin:event|emit', { event: 'test-event', payload: { n: 1 } });
    await expect.poll(() => seen.length).toBe(1);
    expect(seen[0]).toEqual({ n: 1 });
    unlisten();
    await invoke('plugin:event|emit', { event: 'test-event', payload: { n: 2 } });
    await new Promise((r) => setTimeout(r, 200));
    expect(seen).toHaveLength(1);
  });

  it('resolves the screenshots folder and serves a file inside it', async () => {
    const appData = await resolveDirectory('AppData');
    expect(appData).toBe(core.dataDir);
    const folder = await joinPath(appData, 'screenshots');
    mkdirSync(join(folder, '2026', '01'), { recursive: true });
    writeFileSync(join(folder, '2026', '01', 'x.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    const res = await fetch(convertFileSrc(join(folder, '2026', '01', 'x.png')));
    expect(res.status).toBe(200);
    expect(res.headers.get('content-type')).toBe('image/png');
    expect(res.headers.get('x-content-type-options')).toBe('nosniff');
    const db = await fetch(convertFileSrc(join(folder, '..', 'vantorell.db')));
    expect(db.status).toBe(403);
  });

  it('hands out the events the core sent before a reply before that reply', async () => {
    // Events and replies travel on different connections. Make the event
    // connection the slow one, as a busy page or network can: the reply must
    // still come after the events the core sent before it.
    const proxy = await slowEventsProxy(core.baseUrl, 150);
    configureBridge({ baseUrl: proxy.baseUrl, key: core.key });
    try {
      const seen: number[] = [];
      const unlisten = await listen<{ n: number }>('order-event', (e) => seen.push(e.payload.n));
      for (let n = 1; n <= 3; n++) {
        await invoke('plugin:event|emit', { event: 'order-event', payload: { n } });
        expect(seen).toEqual(Array.from({ length: n }, (_, i) => i + 1));
      }
      unlisten();
    } finally {
      configureBridge({ baseUrl: core.baseUrl, key: core.key });
      proxy.server.closeAllConnections();
      proxy.server.close();
    }
  });
});

// Passes every request on to the core as it came, but holds each piece of
// the event stream back for `delayMs`.
function slowEventsProxy(target: string, delayMs: number): Promise<{ server: Server; baseUrl: string }> {
  const core = new URL(target);
  const server = createServer((req, res) => {
    const upstream = request(
      { host: core.hostname, port: core.port, path: req.url, method: req.method, headers: { ...req.headers, host: core.host } },
      (up) => {
        res.writeHead(up.statusCode!, up.headers);
        if (req.url!.startsWith('/events')) up.on('data', (c: Buffer) => setTimeout(() => res.write(c), delayMs));
        else up.pipe(res);
      },
    );
    req.pipe(upstream);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () =>
      resolve({ server, baseUrl: `http://127.0.0.1:${(server.address() as AddressInfo).port}` }),
    ),
  );
}

// Plain node:http, so the test sees the connection and the bytes themselves.
function get(path: string, options: { headers?: Record<string, string>; agent?: Agent } = {}) {
  return new Promise<{ status: number; headers: Record<string, unknown>; body: Buffer; socket: Socket }>(
    (resolve, reject) => {
      const req = request(`${core.baseUrl}${path}`, { headers: options.headers, agent: options.agent }, (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () =>
          resolve({ status: res.statusCode!, headers: res.headers, body: Buffer.concat(chunks), socket: req.socket! }),
        );
      });
      req.on('error', reject);
      req.end();
    },
  );
}

function call(command: string, agent: Agent) {
  return new Promise<{ status: number; body: string; socket: Socket }>((resolve, reject) => {
    const req = request(
      `${core.baseUrl}/ipc/${command}`,
      { method: 'POST', agent, headers: { 'X-Invoke-Key': core.key, 'Content-Type': 'application/json' } },
      (res) => {
        let body = '';
        res.on('data', (c: Buffer) => (body += c.toString()));
        res.on('end', () => resolve({ status: res.statusCode!, body, socket: req.socket! }));
      },
    );
    req.on('error', reject);
    req.end('{}');
  });
}

describe('the journal a page was opened on', () => {
  it('goes with every call; a call meant for another journal is refused as such, undone', async () => {
    const journal = /<meta name="vantorell-journal" content="([0-9a-f]+)"/.exec((await get('/')).body.toString())?.[1];
    expect(journal).toBeDefined();
    const key = 'bridge.journal';
    const write = (value: string) =>
      invoke('plugin:sql|execute', {
        db: 'sqlite:vantorell.db',
        query: 'INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
        values: [key, value],
      });
    const stored = async () =>
      (await invoke<{ value: string }[]>('plugin:sql|select', { db: 'sqlite:vantorell.db', query: 'SELECT value FROM settings WHERE key = $1', values: [key] }))[0]?.value;
    await invoke('plugin:sql|load', { db: 'sqlite:vantorell.db' });
    try {
      configureBridge({ baseUrl: core.baseUrl, key: core.key, journal });
      await write('this journal');
      configureBridge({ baseUrl: core.baseUrl, key: core.key, journal: '0'.repeat(48) });
      const refused = await write('another journal').catch((e: unknown) => e);
      expect(refused).toBeInstanceOf(JournalChanged);
      expect((refused as Error).message).toMatch(/Nothing was done; the page loads again\.$/);
    } finally {
      configureBridge({ baseUrl: core.baseUrl, key: core.key });
    }
    expect(await stored()).toBe('this journal');
  });
});

describe('the loopback connection', () => {
  it('keeps one connection for many calls and across a pause of six seconds', { timeout: 20_000 }, async () => {
    const agent = new Agent({ keepAlive: true, maxSockets: 1 });
    const first = await call('app_info', agent);
    for (let i = 0; i < 12; i++) {
      const next = await call('app_info', agent);
      expect(next.status).toBe(200);
      expect(next.socket).toBe(first.socket);
    }
    await new Promise((r) => setTimeout(r, 6_000));
    const late = await call('app_info', agent);
    expect(late).toMatchObject({ status: 200, body: '{"version":"1.9.0","env":"test"}' });
    expect(late.socket).toBe(first.socket);
    agent.destroy();
  });

  it('sends the stored Brotli bytes to a client that reads them, and the plain bytes otherwise', async () => {
    const page = await get('/index.html');
    const script = /src="(\/assets\/index-[^"]+\.js)"/.exec(page.body.toString())![1];
    const plain = await get(script, { headers: { 'Accept-Encoding': 'identity' } });
    const packed = await get(script, { headers: { 'Accept-Encoding': 'gzip, deflate, br' } });
    expect(plain.headers['content-encoding']).toBeUndefined();
    expect(packed.headers['content-encoding']).toBe('br');
    expect(packed.headers['content-type']).toBe(plain.headers['content-type']);
    expect(packed.body.length).toBeLessThan(plain.body.length);
    expect(brotliDecompressSync(packed.body).equals(plain.body)).toBe(true);
    const refused = await get(script, { headers: { 'Accept-Encoding': 'br;q=0' } });
    expect(refused.headers['content-encoding']).toBeUndefined();
  });
});
