-- Conversations with the trader's own AI provider, kept on this computer only.

CREATE TABLE chat_conversations (
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    title       TEXT    NOT NULL,
    created_at  TEXT    NOT NULL DEFAULT (datetime('now')),
    updated_at  TEXT    NOT NULL DEFAULT (datetime('now'))
);

CREATE TABLE chat_messages (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    conversation_id  INTEGER NOT NULL REFERENCES chat_conversations (id) ON DELETE CASCADE,
    role             TEXT    NOT NULL CHECK (role IN ('user', 'assistant')),
    content          TEXT    NOT NULL,
    provider         TEXT    CHECK (provider IN ('local', 'openai', 'anthropic', 'chatgpt', 'gemini')),
    model            TEXT,
    elapsed_ms       INTEGER,
    guarded          INTEGER NOT NULL DEFAULT 0,
    created_at       TEXT    NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_chat_messages_conversation ON chat_messages (conversation_id, id);

CREATE INDEX idx_chat_conversations_updated ON chat_conversations (updated_at);
