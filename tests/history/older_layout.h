// Turning a new history into one of the layouts of older versions, for the
// tests of their reading and upgrade: the rows of a day (traffic and
// content), packed one row per day and kind, go back into tables of one row per day and key, as the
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
DROP VIEW poster_days; DROP VIEW subject_days; DROP VIEW software_days; DROP VIEW hour_days;
CREATE TABLE poster_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  poster INTEGER NOT NULL REFERENCES posters (id),
  msgs INTEGER NOT NULL,
  text_bytes INTEGER NOT NULL,
  quoted_bytes INTEGER NOT NULL,
  PRIMARY KEY (day, area, poster)
) WITHOUT ROWID;
CREATE TABLE subject_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  subject INTEGER NOT NULL REFERENCES subjects (id),
  msgs INTEGER NOT NULL,
  PRIMARY KEY (day, area, subject)
) WITHOUT ROWID;
CREATE TABLE software_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  software INTEGER NOT NULL REFERENCES software (id),
  msgs INTEGER NOT NULL,
  PRIMARY KEY (day, area, software)
) WITHOUT ROWID;
CREATE TABLE hour_days (
  day INTEGER NOT NULL,
  area INTEGER NOT NULL REFERENCES areas (id),
  weekday INTEGER NOT NULL,
  hour INTEGER NOT NULL,
  msgs INTEGER NOT NULL,
  PRIMARY KEY (day, area, weekday, hour)
) WITHOUT ROWID;
INSERT INTO poster_days SELECT r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2, e.value ->> 3, e.value ->> 4
  FROM poster_day_rows r, json_each(r.rows) e;
INSERT INTO subject_days SELECT r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2 FROM subject_day_rows r, json_each(r.rows) e;
INSERT INTO software_days SELECT r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2
  FROM software_day_rows r, json_each(r.rows) e;
INSERT INTO hour_days SELECT r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2, e.value ->> 3
  FROM hour_day_rows r, json_each(r.rows) e;
DROP TABLE poster_day_rows; DROP TABLE subject_day_rows; DROP TABLE software_day_rows; DROP TABLE hour_day_rows;
PRAGMA user_version = 3;
)sql";

}  // namespace kelvaron
