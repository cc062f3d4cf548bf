-- One drawing document per screenshot (zones, lines, arrows, the price-axis
-- calibration and the trend badge), in the image's own pixel coordinates.

CREATE TABLE screenshot_drawings (
    screenshot_id  INTEGER PRIMARY KEY REFERENCES screenshots (id) ON DELETE CASCADE,
    data_json      TEXT    NOT NULL,
    updated_at     TEXT    NOT NULL DEFAULT (datetime('now'))
);
