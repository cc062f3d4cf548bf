-- AI reads of a screenshot, rated by the trader afterwards, and the settings
-- of the provider the trader connects.

CREATE TABLE ai_analyses (
    id             INTEGER PRIMARY KEY AUTOINCREMENT,
    screenshot_id  INTEGER NOT NULL REFERENCES screenshots (id) ON DELETE CASCADE,
    provider       TEXT    NOT NULL CHECK (provider IN ('local', 'openai', 'anthropic')),
    model          TEXT    NOT NULL,
    bias           TEXT    NOT NULL CHECK (bias IN ('bullish', 'bearish', 'sideways')),
    confidence     TEXT    NOT NULL CHECK (confidence IN ('low', 'medium', 'high')),
    result_json    TEXT    NOT NULL,
    elapsed_ms     INTEGER,
    verdict        TEXT    CHECK (verdict IN ('RIGHT', 'WRONG')),
    rated_at       TEXT,
    created_at     TEXT    NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_ai_analyses_screenshot ON ai_analyses (screenshot_id, created_at);

INSERT INTO settings (key, value) VALUES ('ai_provider', 'none');
INSERT INTO settings (key, value) VALUES ('ai_model', '');
INSERT INTO settings (key, value) VALUES ('ai_base_url', '');
