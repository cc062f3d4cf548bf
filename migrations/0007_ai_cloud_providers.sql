-- Widen the provider check of ai_analyses by chatgpt and gemini. The table is
-- rebuilt; ids, ratings and screenshot links are copied as they are. Dropping
-- the old table also drops its sqlite_sequence row, so the AUTOINCREMENT
-- high-water mark is kept aside and restored: ids of deleted reads are never
-- handed out again.

CREATE TEMP TABLE ai_analyses_seq_keep AS
    SELECT seq FROM sqlite_sequence WHERE name = 'ai_analyses';

CREATE TABLE ai_analyses_new (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    screenshot_id  INTEGER NOT NULL REFERENCES screenshots (id) ON DELETE CASCADE,
    provider       TEXT    NOT NULL CHECK (provider IN ('local', 'openai', 'anthropic', 'chatgpt', 'gemini')),
    model          TEXT    NOT NULL,
    bias           TEXT    NOT NULL CHECK (bias IN ('bullish', 'bearish', 'sideways')),
    confidence     TEXT    NOT NULL CHECK (confidence IN ('low', 'medium', 'high')),
    result_json    TEXT    NOT NULL,
    elapsed_ms     INTEGER,
    verdict        TEXT    CHECK (verdict IN ('RIGHT', 'WRONG')),
    rated_at       TEXT,
    created_at     TEXT    NOT NULL DEFAULT (datetime('now'))
);

INSERT INTO ai_analyses_new SELECT * FROM ai_analyses;

-- Even a copy of no rows leaves a counter row behind; without it an empty
-- table gets the kept mark back below, or no row when none was kept.
DELETE FROM sqlite_sequence WHERE name = 'ai_analyses_new' AND NOT EXISTS (SELECT 1 FROM ai_analyses_new);

DROP TABLE ai_analyses;

ALTER TABLE ai_analyses_new RENAME TO ai_analyses;

CREATE INDEX idx_ai_analyses_screenshot ON ai_analyses (screenshot_id, created_at);

UPDATE sqlite_sequence
    SET seq = max(seq, coalesce((SELECT max(seq) FROM temp.ai_analyses_seq_keep), 0))
    WHERE name = 'ai_analyses';

INSERT INTO sqlite_sequence (name, seq)
    SELECT 'ai_analyses', kept FROM (SELECT max(seq) AS kept FROM temp.ai_analyses_seq_keep)
    WHERE kept IS NOT NULL AND NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'ai_analyses');

DROP TABLE temp.ai_analyses_seq_keep;
