/*
 * Holds the SQL script that adds the content tables to a history. Names are stored once in
 * posters, subjects and software, and the tables per day refer to them and to areas by id. The
 * areas table is not created here, so the history must have it already. The views join the ids
 * back to names for reading by hand.
 */
#include "history/content_schema.h"

namespace kelvaron {

namespace {

// Days are integers of the form yyyymmdd, which the views take apart: 20240309 / 10000 is 2024,
// 20240309 / 100 % 100 is 3 and 20240309 % 100 is 9, giving "2024-03-09". The keys of the day
// tables begin with the day, so a range of days lies together. One name under two addresses makes
// two posters. Nothing says IF NOT EXISTS, so a second run fails at the first table; the version
// is set last, after everything it stands for.
constexpr std::string_view kContentSchema = R"sql(
CREATE TABLE posters (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  address TEXT NOT NULL,
  UNIQUE (name, address)
);
CREATE TABLE subjects (
  id INTEGER PRIMARY KEY,
  subject TEXT NOT NULL UNIQUE
);
CREATE TABLE software (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE imports (
  run TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  messages INTEGER NOT NULL,
  counted_at TEXT NOT NULL
);
CREATE INDEX imports_by_day ON imports (day);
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
CREATE VIEW poster_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, areas.name AS area,
         posters.name AS poster, address, msgs, text_bytes, quoted_bytes
  FROM poster_days JOIN areas ON areas.id = poster_days.area JOIN posters ON posters.id = poster_days.poster;
CREATE VIEW subject_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, areas.name AS area,
         subjects.subject AS subject, msgs
  FROM subject_days JOIN areas ON areas.id = subject_days.area JOIN subjects ON subjects.id = subject_days.subject;
CREATE VIEW software_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, areas.name AS area,
         software.name AS software, msgs
  FROM software_days JOIN areas ON areas.id = software_days.area JOIN software ON software.id = software_days.software;
CREATE VIEW hour_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, areas.name AS area,
         weekday, hour, msgs
  FROM hour_days JOIN areas ON areas.id = hour_days.area;
PRAGMA user_version = 2;
)sql";

}  // namespace

// The view is of a constant, so it stays valid as long as the program runs.
std::string_view content_schema() { return kContentSchema; }

}  // namespace kelvaron
