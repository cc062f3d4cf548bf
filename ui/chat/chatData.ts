// The chat's two tables and all their SQL. The core stores nothing of a
// conversation; every question and reply is written here, one batch per step.
import { dbTransaction, getDb, insertIdRef } from '../db';

export type ChatRole = 'user' | 'assistant';

export interface ChatConversation {
  id: number;
  title: string;
  createdAt: string;
  updatedAt: string;
  messages: number;
}

export interface StoredChatMessage {
  id: number;
  role: ChatRole;
  content: string;
  provider: string | null;
  model: string | null;
  elapsedMs: number | null;
  guarded: boolean;
  createdAt: string;
}

const TITLE_LENGTH = 60;

/**
 * One line of at most 60 characters. Counted in code points, so an emoji at
 * the cut is never split into half a surrogate pair (which the core's JSON
 * reader would refuse, failing the save).
 */
export function conversationTitle(text: string): string {
  const line = text.replace(/\s+/g, ' ').trim();
  const chars = Array.from(line);
  if (chars.length <= TITLE_LENGTH) return line;
  return `${chars.slice(0, TITLE_LENGTH - 1).join('').trimEnd()}…`;
}

export async function listConversations(): Promise<ChatConversation[]> {
  const db = await getDb();
  const rows = await db.select<{ id: number; title: string; created_at: string; updated_at: string; messages: number }[]>(
    'SELECT c.id, c.title, c.created_at, c.updated_at, COUNT(m.id) AS messages FROM chat_conversations c LEFT JOIN chat_messages m ON m.conversation_id = c.id GROUP BY c.id ORDER BY c.updated_at DESC, c.id DESC',
  );
  return rows.map((r) => ({ id: r.id, title: r.title, createdAt: r.created_at, updatedAt: r.updated_at, messages: r.messages }));
}

interface MessageRow {
  id: number;
  role: ChatRole;
  provider: string | null;
  model: string | null;
  elapsed_ms: number | null;
  guarded: number;
  created_at: string;
}

function storedMessage(r: MessageRow, content: string): StoredChatMessage {
  return {
    id: r.id,
    role: r.role,
    content,
    provider: r.provider,
    model: r.model,
    elapsedMs: r.elapsed_ms,
    guarded: r.guarded === 1,
    createdAt: r.created_at,
  };
}

export async function listChatMessages(conversationId: number): Promise<StoredChatMessage[]> {
  const db = await getDb();
  const rows = await db.select<(MessageRow & { content: string })[]>(
    'SELECT id, role, content, provider, model, elapsed_ms, guarded, created_at FROM chat_messages WHERE conversation_id = $1 ORDER BY id',
    [conversationId],
  );
  return rows.map((r) => storedMessage(r, r.content));
}

/** Creates the conversation with its first question; answers the new id. */
export async function startConversation(question: string): Promise<number> {
  const ids = await dbTransaction([
    { sql: 'INSERT INTO chat_conversations (title) VALUES ($1)', values: [conversationTitle(question)] },
    {
      sql: "INSERT INTO chat_messages (conversation_id, role, content) VALUES ($1, 'user', $2)",
      values: [insertIdRef(0), question.trim()],
    },
  ]);
  return ids[0];
}

export interface ChatMessageOptions {
  provider?: string | null;
  model?: string | null;
  elapsedMs?: number | null;
  guarded?: boolean;
}

/** Stores a message; answers its id. */
export async function addChatMessage(
  conversationId: number,
  role: ChatRole,
  content: string,
  options: ChatMessageOptions = {},
): Promise<number> {
  const ids = await dbTransaction([
    {
      sql: 'INSERT INTO chat_messages (conversation_id, role, content, provider, model, elapsed_ms, guarded) VALUES ($1, $2, $3, $4, $5, $6, $7)',
      values: [
        conversationId,
        role,
        content,
        options.provider ?? null,
        options.model ?? null,
        options.elapsedMs ?? null,
        options.guarded ? 1 : 0,
      ],
    },
    { sql: "UPDATE chat_conversations SET updated_at = datetime('now') WHERE id = $1", values: [conversationId] },
  ]);
  return ids[0];
}

/**
 * A message just stored with `addChatMessage`, read back without its text,
 * which the caller passes in: a long reply would otherwise cross the channel
 * twice more only to show what is already on the page.
 */
export async function storedChatMessage(id: number, content: string): Promise<StoredChatMessage | null> {
  const db = await getDb();
  const rows = await db.select<MessageRow[]>(
    'SELECT id, role, provider, model, elapsed_ms, guarded, created_at FROM chat_messages WHERE id = $1',
    [id],
  );
  return rows[0] ? storedMessage(rows[0], content) : null;
}

export async function renameConversation(id: number, title: string): Promise<void> {
  const next = conversationTitle(title);
  if (next === '') return;
  const db = await getDb();
  await db.execute('UPDATE chat_conversations SET title = $1 WHERE id = $2', [next, id]);
}

export async function deleteConversation(id: number): Promise<void> {
  await dbTransaction([
    { sql: 'DELETE FROM chat_messages WHERE conversation_id = $1', values: [id] },
    { sql: 'DELETE FROM chat_conversations WHERE id = $1', values: [id] },
  ]);
}
