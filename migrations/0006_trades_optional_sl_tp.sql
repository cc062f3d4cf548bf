-- Let a trade be logged without stop loss or take profit. NOT NULL cannot be
-- dropped in place, so trades is rebuilt. Foreign keys are enforced and cannot
-- be switched off inside this transaction, so dropping trades would cascade
-- into its screenshot links and rule checks: those are set aside first and
-- put back once the new table stands.

CREATE TABLE trade_screenshots_keep AS
    SELECT trade_id, screenshot_id, kind FROM trade_screenshots;

CREATE TABLE trade_rule_checks_keep AS
    SELECT trade_id, rule_id, checked FROM trade_rule_checks;

DROP TABLE trade_screenshots;

DROP TABLE trade_rule_checks;

CREATE TABLE trades_new (
    id               INTEGER PRIMARY KEY AUTOINCREMENT,
    opened_at        TEXT    NOT NULL,
    symbol           TEXT    NOT NULL DEFAULT 'XAUUSD',
    direction        TEXT    NOT NULL CHECK (direction IN ('BUY', 'SELL')),
    entry            REAL    NOT NULL,
    stop_loss        REAL,
    take_profit      REAL,
    lot              REAL,
    outcome          TEXT    CHECK (outcome IN ('WIN', 'LOSS', 'BE')),
    setup_id         INTEGER REFERENCES setups (id) ON DELETE SET NULL,
    emotion          TEXT    CHECK (emotion IN ('CALM', 'HESITANT', 'FEARFUL', 'FOMO', 'REVENGE')),
    followed_plan    INTEGER NOT NULL DEFAULT 1,
    override_reason  TEXT,
    notes            TEXT,
    created_at       TEXT    NOT NULL DEFAULT (datetime('now'))
);

INSERT INTO trades_new (id, opened_at, symbol, direction, entry, stop_loss, take_profit, lot,
                        outcome, setup_id, emotion, followed_plan, override_reason, notes, created_at)
    SELECT id, opened_at, symbol, direction, entry, stop_loss, take_profit, lot,
           outcome, setup_id, emotion, followed_plan, override_reason, notes, created_at
    FROM trades;

-- Even a copy of no rows leaves a counter row behind; a table that has
-- handed out no id keeps none.
DELETE FROM sqlite_sequence WHERE name = 'trades_new' AND NOT EXISTS (SELECT 1 FROM trades_new);

DROP TABLE trades;

ALTER TABLE trades_new RENAME TO trades;

CREATE INDEX idx_trades_opened_at ON trades (opened_at);

CREATE TABLE trade_screenshots (
    trade_id       INTEGER NOT NULL REFERENCES trades (id) ON DELETE CASCADE,
    screenshot_id  INTEGER NOT NULL REFERENCES screenshots (id) ON DELETE CASCADE,
    kind           TEXT    NOT NULL CHECK (kind IN ('BEFORE', 'AFTER')),
    PRIMARY KEY (trade_id, screenshot_id)
);

CREATE TABLE trade_rule_checks (
    trade_id  INTEGER NOT NULL REFERENCES trades (id) ON DELETE CASCADE,
    rule_id   INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE,
    checked   INTEGER NOT NULL,
    PRIMARY KEY (trade_id, rule_id)
);

INSERT INTO trade_screenshots (trade_id, screenshot_id, kind)
    SELECT trade_id, screenshot_id, kind FROM trade_screenshots_keep;

INSERT INTO trade_rule_checks (trade_id, rule_id, checked)
    SELECT trade_id, rule_id, checked FROM trade_rule_checks_keep;

DROP TABLE trade_screenshots_keep;

DROP TABLE trade_rule_checks_keep;
