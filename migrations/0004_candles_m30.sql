-- Allow M30 candles. A CHECK constraint cannot be changed in place, so the
-- table is rebuilt; no other table refers to candles.

CREATE TABLE candles_new (
    symbol       TEXT    NOT NULL,
    timeframe    TEXT    NOT NULL CHECK (timeframe IN ('M5', 'M15', 'M30', 'H1', 'H4', 'D1')),
    ts           INTEGER NOT NULL,
    open         REAL    NOT NULL,
    high         REAL    NOT NULL,
    low          REAL    NOT NULL,
    close        REAL    NOT NULL,
    tick_volume  INTEGER,
    PRIMARY KEY (symbol, timeframe, ts)
) WITHOUT ROWID;

INSERT INTO candles_new (symbol, timeframe, ts, open, high, low, close, tick_volume)
    SELECT symbol, timeframe, ts, open, high, low, close, tick_volume FROM candles;

DROP TABLE candles;

ALTER TABLE candles_new RENAME TO candles;
