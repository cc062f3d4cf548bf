// The page's side of the streamed chat reply: subscribe to the reply's
// pieces first, then ask the core, and always let go of the subscription.
import { toProviderConfig, type AiConfig } from '../shell/ai/config';
import { invoke, listen } from '../bridge';
import type { ChatRole } from './chatData';

export interface ChatReply {
  text: string;
  guarded: boolean;
  elapsedMs: number;
  cancelled: boolean;
}

export interface SentChat {
  requestId: string;
  /**
   * Settles once the call is on its way to the core. The core clears any
   * cancel of this id when it begins the reply, so a cancel is only sure to
   * count after this.
   */
  sent: Promise<void>;
  reply: Promise<ChatReply>;
}

let counter = 0;

/**
 * Gathers the pieces that arrive between two draws and hands them on as one
 * text before the next frame is drawn: a long reply comes in thousands of
 * pieces, and drawing the growing reply once per piece costs far more than
 * the reply itself. A reply that streams in faster than the eye reads is
 * drawn at most every DRAW_GAP_MS: each draw lays out the whole growing
 * reply, and drawing it on every frame would keep the page too busy to take
 * in the pieces.
 */
const DRAW_GAP_MS = 50;

export function batchedDraws(onText: (text: string) => void): { add: (piece: string) => void; flush: () => void } {
  let waiting: string[] = [];
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let drawnAt = -Infinity;
  const flush = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
    if (waiting.length === 0) return;
    const text = waiting.join('');
    waiting = [];
    drawnAt = performance.now();
    onText(text);
  };
  return {
    add: (piece) => {
      waiting.push(piece);
      if (frame !== null || timer !== null) return;
      const wait = drawnAt + DRAW_GAP_MS - performance.now();
      if (wait <= 0) frame = requestAnimationFrame(flush);
      else
        timer = setTimeout(() => {
          timer = null;
          frame = requestAnimationFrame(flush);
        }, wait);
    },
    flush,
  };
}

export function sendChat(
  config: AiConfig,
  /** The messages, or their promise: the subscription stands up while they are read. */
  messages: readonly { role: ChatRole; content: string }[] | Promise<readonly { role: ChatRole; content: string }[]>,
  /** The context, or its promise: the subscription stands up while it is read. */
  context: string | null | Promise<string | null>,
  /** Called at most once per frame (and once per DRAW_GAP_MS while the reply floods in), with every piece since the last call. */
  onPiece: (text: string) => void,
): SentChat {
  counter += 1;
  const requestId = `chat-${Date.now()}-${counter}`;
  let markSent!: () => void;
  const sent = new Promise<void>((resolve) => (markSent = resolve));
  const reply = (async () => {
    const pieces = batchedDraws(onPiece);
    const unlisten = await listen<{ requestId: string; text: string }>('chat-delta', (e) => {
      if (e.payload.requestId === requestId) pieces.add(e.payload.text);
    });
    try {
      const request = {
        config: toProviderConfig(config),
        requestId,
        messages: (await messages).map((m) => ({ role: m.role, content: m.content })),
        context: await context,
      };
      const call = invoke<ChatReply>('chat_send', { request });
      markSent();
      return await call;
    } finally {
      markSent();
      unlisten();
      // The core sends every piece before its reply, so the last ones are
      // shown before the caller hears of the end.
      pieces.flush();
    }
  })();
  return { requestId, sent, reply };
}

export async function cancelChat(requestId: string): Promise<void> {
  await invoke('chat_cancel', { requestId });
}
