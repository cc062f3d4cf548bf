// The chat in a real browser: the page subscribes to `chat-delta` through the
// bridge, asks for a reply from a streaming stand-in provider, and sees every
// sentence arrive before the call settles.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { transformWithOxc } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openSession, startProvider, type Provider, type Session } from './harness';

const PIECES = ['The range held ', 'between 2340.5 and 2362.0.', ' Price sits in the middle.', '\nNo close beyond either edge yet.'];

// The bridge module as a script for the page: types stripped, exports
// gathered on one global so the test can call it from inside the page.
async function bridgeScript(): Promise<string> {
  const file = fileURLToPath(new URL('../ui/bridge/index.ts', import.meta.url));
  const { code } = await transformWithOxc(readFileSync(file, 'utf8'), file, { lang: 'ts' });
  const body = code.replace(/^export (?=(async )?function|class|const|let)/gm, '');
  return `(() => { ${body}\n window.__chatBridge = { configureBridge, invoke, listen }; })()`;
}

let s: Session;
let provider: Provider;

beforeAll(async () => {
  provider = await startProvider();
  s = await openSession();
  // The event stream and the call's reply travel on different connections.
  // Make the stream the slower one, as a busy page or machine can: every
  // event reaches the page's handler a quarter of a second late.
  await s.page.evaluate(() => {
    const Native = window.EventSource;
    window.EventSource = class extends Native {
      set onmessage(handler: ((m: MessageEvent) => void) | null) {
        super.onmessage = handler && ((m: MessageEvent) => setTimeout(() => handler.call(this, m), 250));
      }
    };
  });
  await s.page.evaluate(await bridgeScript());
});
afterAll(async () => {
  await s.close();
  await provider.close();
});

describe('chat in the browser', () => {
  it('receives the reply sentence by sentence before the call resolves', async () => {
    provider.scripts.push(PIECES);
    const log = await s.page.evaluate(
      async ({ baseUrl, key, providerBase }) => {
        type Bridge = {
          configureBridge(c: { baseUrl: string; key: string }): void;
          invoke<T>(cmd: string, args: unknown): Promise<T>;
          listen<T>(event: string, h: (e: { payload: T }) => void): Promise<() => void>;
        };
        const bridge = (window as unknown as { __chatBridge: Bridge }).__chatBridge;
        bridge.configureBridge({ baseUrl, key });
        const entries: { kind: 'delta' | 'reply'; text: string; cancelled?: boolean; guarded?: boolean }[] = [];
        const requestId = 'chat-e2e-1';
        const unlisten = await bridge.listen<{ requestId: string; text: string }>('chat-delta', (e) => {
          if (e.payload.requestId === requestId) entries.push({ kind: 'delta', text: e.payload.text });
        });
        const reply = await bridge.invoke<{ text: string; guarded: boolean; elapsedMs: number; cancelled: boolean }>(
          'chat_send',
          {
            request: {
              config: { kind: 'local', baseUrl: providerBase, model: 'qwen3', language: 'en' },
              requestId,
              messages: [{ role: 'user', content: 'Describe the chart.' }],
              context: null,
            },
          },
        );
        // Everything the core sent before its reply is here by now.
        entries.push({ kind: 'reply', text: reply.text, guarded: reply.guarded, cancelled: reply.cancelled });
        unlisten();
        return entries;
      },
      { baseUrl: s.core.baseUrl, key: s.core.key, providerBase: provider.base },
    );

    const replyAt = log.findIndex((e) => e.kind === 'reply');
    const reply = log[replyAt];
    expect(reply).toMatchObject({
      text: PIECES.join(''),
      guarded: false,
      cancelled: false,
    });
    const deltas = log.filter((e) => e.kind === 'delta').map((e) => e.text);
    expect(deltas).toEqual([
      'The range held between 2340.5 and 2362.0.',
      ' Price sits in the middle.\n',
      'No close beyond either edge yet.',
    ]);
    // Every sentence reached the page before the call settled.
    expect(replyAt).toBe(log.length - 1);
  });
});
