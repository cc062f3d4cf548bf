// The page's side of the streamed chat reply: subscribe to the reply's
// pieces first, then ask the core, and always let go of the subscription.
import { toProviderConfig, type AiConfig } from '../ai/config';
import { invoke, listen } from '../shell/bridge';
import type { ChatRole } from './chatData';

export interface ChatReply {
  text: string;
  guarded: boolean;
  elapsedMs: number;
  cancelled: boolean;
}

export interface SentChat {
  requestId: string;
  reply: Promise<ChatReply>;
}

let counter = 0;

export function sendChat(
  config: AiConfig,
  messages: readonly { role: ChatRole; content: string }[],
  context: string | null,
  onPiece: (text: string) => void,
): SentChat {
  counter += 1;
  const requestId = `chat-${Date.now()}-${counter}`;
  const reply = (async () => {
    const request = {
      config: toProviderConfig(config),
      requestId,
      messages: messages.map((m) => ({ role: m.role, content: m.content })),
      context,
    };
    const unlisten = await listen<{ requestId: string; text: string }>('chat-delta', (e) => {
      if (e.payload.requestId === requestId) onPiece(e.payload.text);
    });
    try {
      return await invoke<ChatReply>('chat_send', { request });
    } finally {
      unlisten();
    }
  })();
  return { requestId, reply };
}

export async function cancelChat(requestId: string): Promise<void> {
  await invoke('chat_cancel', { requestId });
}
