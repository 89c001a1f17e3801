// Turning a new history into one of the layouts of older versions, for the
// tests of their reading and upgrade: the rows of a day, packed one row per
// day and kind, go back into tables of one row per day and key, as the
// versions before 4 kept them (the same tables, columns and keys).
#pragma once

namespace kelvaron {

inline constexpr const char* kOneRowPerDayAndKey = R"sql(
DROP TRIGGER area_days_insert; DROP TRIGGER area_days_update; DROP TRIGGER area_days_delete;
DROP TRIGGER node_days_insert; DROP TRIGGER node_days_update; DROP TRIGGER node_days_delete;
DROP VIEW area_days; DROP VIEW node_days;
CREATE TABLE area_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  msgs INTEGER NOT NULL,
  dupes INTEGER NOT NULL,
  PRIMARY KEY (day, area)
) WITHOUT ROWID;
CREATE TABLE node_days (
  day INTEGER NOT NULL,
  node INTEGER NOT NULL REFERENCES nodes (id),
  received INTEGER NOT NULL,
  dupes INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  PRIMARY KEY (day, node)
) WITHOUT ROWID;
INSERT INTO area_days SELECT r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2 FROM area_day_rows r, json_each(r.rows) e;
INSERT INTO node_days SELECT r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2, e.value ->> 3
  FROM node_day_rows r, json_each(r.rows) e;
DROP TABLE area_day_rows; DROP TABLE node_day_rows;
PRAGMA user_version = 3;
)sql";

}  // namespace kelvaron
