-- Candles imported from MetaTrader 5 exports, keyed by pair, timeframe and
-- opening time (UTC Unix seconds), and a log of every import.

CREATE TABLE candles (
    symbol       TEXT    NOT NULL,
    timeframe    TEXT    NOT NULL CHECK (timeframe IN ('M5', 'M15', 'H1', 'H4', 'D1')),
    ts           INTEGER NOT NULL,
    open         REAL    NOT NULL,
    high         REAL    NOT NULL,
    low          REAL    NOT NULL,
    close        REAL    NOT NULL,
    tick_volume  INTEGER,
    PRIMARY KEY (symbol, timeframe, ts)
) WITHOUT ROWID;

CREATE TABLE candle_imports (
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    symbol       TEXT    NOT NULL,
    timeframe    TEXT    NOT NULL,
    file_name    TEXT,
    rows         INTEGER NOT NULL,
    added        INTEGER NOT NULL,
    imported_at  TEXT    NOT NULL DEFAULT (datetime('now'))
);

CREATE INDEX idx_candle_imports_pair ON candle_imports (symbol, timeframe, imported_at);

-- Most brokers run their server clock at GMT+2/+3 on US daylight-saving
-- dates. A zone the trader already chose is kept.
INSERT INTO settings (key, value) VALUES ('broker_timezone', 'us-dst')
    ON CONFLICT (key) DO NOTHING;
