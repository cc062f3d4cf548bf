import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { configureBridge, invoke, joinPath, listen, resolveDirectory, convertFileSrc } from './bridge';
import { startCore, type Core } from '../test/core';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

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
});
