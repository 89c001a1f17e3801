#include "history/database.h"

#include <sqlite3.h>

#include "history/content_day_rows.h"
#include "history/content_schema.h"
#include "history/day_rows.h"
#include "history/totals.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

// How long a run waits for another program's write lock before it gives up.
constexpr int kBusyMilliseconds = 2000;
// How long a connection waits for readers to finish (a writer's commit) or
// for a commit to end (a reader): as long as a program waits for the node
// directory's lock, so that a reader never makes a run fail, nor a run a
// reader.
constexpr int kReadersMilliseconds = 60000;

// The tables of version 1; content_schema() adds those of version 2,
// totals_schema() those of version 3, kPackedTables and kPackedViews (and
// the packed content rows) make version 4.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE areas (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE
);
CREATE TABLE nodes (
  id INTEGER PRIMARY KEY,
  address TEXT NOT NULL UNIQUE
);
CREATE TABLE logs (
  run TEXT PRIMARY KEY,
  day INTEGER NOT NULL,
  size INTEGER NOT NULL,
  hash TEXT NOT NULL,
  counted_at TEXT NOT NULL
);
CREATE INDEX logs_by_day ON logs (day);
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
CREATE TABLE key_orders (
  kind TEXT PRIMARY KEY,
  keys_hash TEXT NOT NULL,
  max_id INTEGER NOT NULL,
  ids BLOB NOT NULL
);
CREATE VIEW area_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, name AS area, msgs, dupes
  FROM area_days JOIN areas ON areas.id = area_days.area;
CREATE VIEW node_history AS
  SELECT printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100) AS day, address AS node,
         received, dupes, sent
  FROM node_days JOIN nodes ON nodes.id = node_days.node;
PRAGMA user_version = 1;
)sql";

// Version 4 keeps a day's rows of each kind in one row, and the tables of
// one row per day and key become views of them, with the same columns and
// rows, so that queries of the history read as before. A row inserted into,
// updated in or deleted from such a view goes into, or out of, its day's
// packed row: a
// key after the day's last is appended to the text, any other puts the
// day's rows in order again.
constexpr std::string_view kPackedTables = R"sql(
CREATE TABLE area_day_rows (
  day INTEGER PRIMARY KEY,
  rows TEXT NOT NULL
);
CREATE TABLE node_day_rows (
  day INTEGER PRIMARY KEY,
  rows TEXT NOT NULL
);
)sql";

constexpr std::string_view kPackedViews = R"sql(
DROP TABLE area_days;
DROP TABLE node_days;
CREATE VIEW area_days (day, area, msgs, dupes) AS
  SELECT r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2
  FROM area_day_rows r, json_each(r.rows) e;
CREATE VIEW node_days (day, node, received, dupes, sent) AS
  SELECT r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2, e.value ->> 3
  FROM node_day_rows r, json_each(r.rows) e;
CREATE TRIGGER area_days_insert INSTEAD OF INSERT ON area_days BEGIN
  SELECT RAISE(ABORT, 'NOT NULL constraint failed: area_days')
    WHERE NEW.day IS NULL OR NEW.area IS NULL OR NEW.msgs IS NULL OR NEW.dupes IS NULL;
  SELECT RAISE(ABORT, 'UNIQUE constraint failed: area_days.day, area_days.area')
    FROM area_day_rows d WHERE d.day = NEW.day AND d.rows ->> '$[#-1][0]' >= CAST(NEW.area AS INTEGER)
      AND EXISTS (SELECT 1 FROM json_each(d.rows) e WHERE e.value ->> 0 = CAST(NEW.area AS INTEGER));
  UPDATE area_day_rows SET rows = (
      SELECT json_group_array(json(r)) FROM (
        SELECT r FROM (
          SELECT e.value AS r FROM json_each(area_day_rows.rows) e
          UNION ALL
          SELECT json_array(CAST(NEW.area AS INTEGER), CAST(NEW.msgs AS INTEGER), CAST(NEW.dupes AS INTEGER)))
        ORDER BY r ->> 0))
    WHERE day = NEW.day AND rows ->> '$[#-1][0]' > CAST(NEW.area AS INTEGER);
  UPDATE area_day_rows SET rows = substr(rows, 1, length(rows) - 1) || ',' || json_array(CAST(NEW.area AS INTEGER), CAST(NEW.msgs AS INTEGER), CAST(NEW.dupes AS INTEGER)) || ']'
    WHERE day = NEW.day AND rows ->> '$[#-1][0]' < CAST(NEW.area AS INTEGER);
  INSERT INTO area_day_rows (day, rows) SELECT NEW.day, '[' || json_array(CAST(NEW.area AS INTEGER), CAST(NEW.msgs AS INTEGER), CAST(NEW.dupes AS INTEGER)) || ']'
    WHERE NOT EXISTS (SELECT 1 FROM area_day_rows WHERE day = NEW.day);
END;
CREATE TRIGGER area_days_update INSTEAD OF UPDATE ON area_days BEGIN
  DELETE FROM area_days WHERE day = OLD.day AND area = OLD.area;
  INSERT INTO area_days (day, area, msgs, dupes) VALUES (NEW.day, NEW.area, NEW.msgs, NEW.dupes);
END;
CREATE TRIGGER area_days_delete INSTEAD OF DELETE ON area_days BEGIN
  UPDATE area_day_rows SET rows =
    (SELECT json_group_array(json(e.value)) FROM json_each(area_day_rows.rows) e WHERE e.value ->> 0 <> OLD.area)
    WHERE day = OLD.day;
  DELETE FROM area_day_rows WHERE day = OLD.day AND rows = '[]';
END;
CREATE TRIGGER node_days_insert INSTEAD OF INSERT ON node_days BEGIN
  SELECT RAISE(ABORT, 'NOT NULL constraint failed: node_days')
    WHERE NEW.day IS NULL OR NEW.node IS NULL OR NEW.received IS NULL OR NEW.dupes IS NULL OR NEW.sent IS NULL;
  SELECT RAISE(ABORT, 'UNIQUE constraint failed: node_days.day, node_days.node')
    FROM node_day_rows d WHERE d.day = NEW.day AND d.rows ->> '$[#-1][0]' >= CAST(NEW.node AS INTEGER)
      AND EXISTS (SELECT 1 FROM json_each(d.rows) e WHERE e.value ->> 0 = CAST(NEW.node AS INTEGER));
  UPDATE node_day_rows SET rows = (
      SELECT json_group_array(json(r)) FROM (
        SELECT r FROM (
          SELECT e.value AS r FROM json_each(node_day_rows.rows) e
          UNION ALL
          SELECT json_array(CAST(NEW.node AS INTEGER), CAST(NEW.received AS INTEGER), CAST(NEW.dupes AS INTEGER), CAST(NEW.sent AS INTEGER)))
        ORDER BY r ->> 0))
    WHERE day = NEW.day AND rows ->> '$[#-1][0]' > CAST(NEW.node AS INTEGER);
  UPDATE node_day_rows SET rows = substr(rows, 1, length(rows) - 1) || ',' || json_array(CAST(NEW.node AS INTEGER), CAST(NEW.received AS INTEGER), CAST(NEW.dupes AS INTEGER), CAST(NEW.sent AS INTEGER)) || ']'
    WHERE day = NEW.day AND rows ->> '$[#-1][0]' < CAST(NEW.node AS INTEGER);
  INSERT INTO node_day_rows (day, rows) SELECT NEW.day, '[' || json_array(CAST(NEW.node AS INTEGER), CAST(NEW.received AS INTEGER), CAST(NEW.dupes AS INTEGER), CAST(NEW.sent AS INTEGER)) || ']'
    WHERE NOT EXISTS (SELECT 1 FROM node_day_rows WHERE day = NEW.day);
END;
CREATE TRIGGER node_days_update INSTEAD OF UPDATE ON node_days BEGIN
  DELETE FROM node_days WHERE day = OLD.day AND node = OLD.node;
  INSERT INTO node_days (day, node, received, dupes, sent) VALUES (NEW.day, NEW.node, NEW.received, NEW.dupes, NEW.sent);
END;
CREATE TRIGGER node_days_delete INSTEAD OF DELETE ON node_days BEGIN
  UPDATE node_day_rows SET rows =
    (SELECT json_group_array(json(e.value)) FROM json_each(node_day_rows.rows) e WHERE e.value ->> 0 <> OLD.node)
    WHERE day = OLD.day;
  DELETE FROM node_day_rows WHERE day = OLD.day AND rows = '[]';
END;
PRAGMA user_version = 4;
)sql";

constexpr int kTables = 6;
constexpr int kContentTables = 8;
constexpr int kTotalTables = 2;

// What is wrong, in words a sysop can act on, for an SQLite result code.
std::string reason_of(sqlite3* db, int code) {
  const char* detail = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "locked by another program";
    case SQLITE_NOTADB:
      return "not a database";
    case SQLITE_CORRUPT:
      return std::string("damaged (") + detail + ")";
    case SQLITE_READONLY:
      return "read-only";
    case SQLITE_FULL:
      return "disk full";
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN: {
      const int err = db != nullptr ? sqlite3_system_errno(db) : 0;
      return err != 0 ? errno_text(err) : std::string(detail);
    }
    default:
      return detail;
  }
}

[[noreturn]] void fail_with(sqlite3* db, int code, const std::string& what, const std::string& path) {
  const int err = db != nullptr && ((code & 0xff) == SQLITE_IOERR || (code & 0xff) == SQLITE_CANTOPEN ||
                                    (code & 0xff) == SQLITE_FULL)
                      ? sqlite3_system_errno(db)
                      : 0;
  throw Failure(what, path, reason_of(db, code), err);
}

}  // namespace

Statement::Statement(const HistoryDb& db, std::string_view sql) : owner_(db) {
  const int rc = sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt_, nullptr);
  if (rc != SQLITE_OK) fail_with(db.handle(), rc, "cannot use history", db.path());
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::bind_text(int index, std::string_view bytes) {
  sqlite3_bind_text(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bind_kept_text(int index, std::string_view bytes) {
  sqlite3_bind_text(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail_with(owner_.handle(), rc, "cannot use history", owner_.path());
}

void Statement::reset() { sqlite3_reset(stmt_); }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

void Statement::bind_blob(int index, std::string_view bytes) {
  sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void Statement::bind_text_in_place(int index, std::string_view bytes) {
  sqlite3_bind_text(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

void Statement::bind_blob_in_place(int index, std::string_view bytes) {
  sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
}

std::string_view Statement::text(int column) const {
  const auto* p = sqlite3_column_type(stmt_, column) == SQLITE_BLOB
                      ? static_cast<const char*>(sqlite3_column_blob(stmt_, column))
                      : reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p == nullptr ? std::string_view() : std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

StoredValue::StoredValue(const HistoryDb& db, const char* table, const char* column)
    : owner_(db), table_(table), column_(column) {}

StoredValue::~StoredValue() { sqlite3_blob_close(blob_); }

void StoredValue::read(std::int64_t rowid, std::string& bytes) {
  const int opened = blob_ == nullptr ? sqlite3_blob_open(owner_.handle(), "main", table_, column_, rowid, 0, &blob_)
                                      : sqlite3_blob_reopen(blob_, rowid);
  if (opened != SQLITE_OK) fail_with(owner_.handle(), opened, "cannot use history", owner_.path());
  bytes.resize(static_cast<std::size_t>(sqlite3_blob_bytes(blob_)));
  const int rc = sqlite3_blob_read(blob_, bytes.data(), static_cast<int>(bytes.size()), 0);
  if (rc != SQLITE_OK) fail_with(owner_.handle(), rc, "cannot use history", owner_.path());
}

HistoryDb::HistoryDb(const std::string& path, Mode mode) : path_(path) {
  // Looked at, never opened: closing a descriptor of the file would drop the
  // locks that another connection of this process holds on it.
  {
    ReadResult probe;
    if (!readable_regular_file(path, probe)) throw Failure("cannot open history", path, probe.reason, probe.error);
  }
  // SQLite's own files beside the database: one that is no file is named.
  for (const char* companion : {"-journal", "-wal", "-shm"}) check_regular_or_absent(path + companion, "cannot use history");
  if (mode == Mode::write) check_replaceable(path, "cannot use history");
  // Opened for writing in both modes when the file allows it: a reader may
  // have to roll back what a killed run left in the database's journal.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = reason_of(db_, rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw Failure("cannot open history", path, reason);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, mode == Mode::write ? kBusyMilliseconds : kReadersMilliseconds);
  try {
    // A run reads few pages and writes a hub's day: its pages are read
    // through a mapping instead of a read each, and the page cache has room
    // for the day, so that no page is written out before the commit. The
    // tools read windows of many days in a bounded cache.
    exec(mode == Mode::write ? "PRAGMA mmap_size = 1073741824; PRAGMA cache_size = -65536"
                             : "PRAGMA cache_size = -16384");
    if (mode == Mode::write) {
      if (sqlite3_db_readonly(db_, "main") == 1) throw Failure("cannot use history", path, "read-only");
      begin();
    }
    check_schema();
  } catch (...) {
    rollback();
    sqlite3_close(db_);
    throw;
  }
}

HistoryDb::~HistoryDb() { close(); }

void HistoryDb::close() noexcept {
  rollback();
  sqlite3_close(db_);
  db_ = nullptr;
}

void HistoryDb::check_schema() {
  // Each query ends before the next statement: the upgrade drops tables,
  // which no statement may be reading then.
  const auto number = [this](const char* sql) {
    Statement q(*this, sql);
    q.step();
    return q.integer(0);
  };
  const std::int64_t v = number("PRAGMA user_version");
  if (v > kHistorySchemaVersion) {
    throw Failure("cannot use history", path_,
                  "of a newer schema (version " + std::to_string(v) + "; this program reads version " +
                      std::to_string(kHistorySchemaVersion) + ")");
  }
  const std::int64_t tables = number(v >= 4 ? "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                                              "('areas', 'nodes', 'logs', 'area_day_rows', 'node_day_rows', 'key_orders')"
                                            : "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                                              "('areas', 'nodes', 'logs', 'area_days', 'node_days', 'key_orders')");
  if (v < 1 || tables != kTables) {
    throw Failure("cannot use history", path_, "not a traffic history (made by kelvaron-history init)");
  }
  version_ = static_cast<int>(v);
  if (v >= 2 && number(v >= 4 ? "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                                "('posters', 'subjects', 'software', 'imports', 'poster_day_rows', "
                                "'subject_day_rows', 'software_day_rows', 'hour_day_rows')"
                              : "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                                "('posters', 'subjects', 'software', 'imports', 'poster_days', 'subject_days', "
                                "'software_days', 'hour_days')") != kContentTables) {
    throw Failure("cannot use history", path_, "not a traffic history (made by kelvaron-history init)");
  }
  if (v >= 3 && number("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                       "('week_totals', 'day_totals')") != kTotalTables) {
    throw Failure("cannot use history", path_, "not a traffic history (made by kelvaron-history init)");
  }
  if (v == kHistorySchemaVersion || !in_transaction_) return;
  // An older history gets the tables it lacks, its totals from its rows,
  // and then its rows packed.
  if (v == 1) exec(content_schema());
  if (v < 3) {
    exec(totals_schema());
    build_totals(*this);
  }
  exec(kPackedTables);
  pack_day_rows(*this);
  exec(kPackedViews);
  exec(packed_content_tables());
  pack_content_rows(*this);
  exec(packed_content_views());
  upgraded_ = true;
}

void HistoryDb::create(const std::string& path) {
  if (path_exists(path)) throw Failure("cannot create history", path, "it exists already");
  const std::string tmp = temporary_name(path);
  remove_file(tmp);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(tmp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::string reason;
  if (rc == SQLITE_OK) {
    sqlite3_extended_result_codes(db, 1);
    // Pages of 16 KiB: a day's rows are one text of a megabyte or more,
    // read a page at a time, so that reading a window's days reads a
    // quarter as many pages as at SQLite's default of 4 KiB.
    const std::string script = "PRAGMA page_size = 16384; BEGIN;" + std::string(kSchema) +
                               std::string(content_schema()) + std::string(totals_schema()) +
                               std::string(kPackedTables) + std::string(kPackedViews) +
                               std::string(packed_content_tables()) + packed_content_views() + "COMMIT;";
    rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) reason = reason_of(db, rc);
  const int err = rc != SQLITE_OK && db != nullptr ? sqlite3_system_errno(db) : 0;
  sqlite3_close(db);
  if (rc != SQLITE_OK) {
    remove_file(tmp);
    remove_file(tmp + "-journal");
    throw Failure("cannot create history", path, reason, err);
  }
  // SQLite deleted its journal of the new file; that deletion must reach the
  // disk before the rename does, or a power loss may leave it behind.
  sync_directory_of(tmp);
  rename_file(tmp, path);
  sync_directory_of(path);
}

void HistoryDb::exec(std::string_view sql) {
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail_with(db_, rc, "cannot use history", path_);
}

void HistoryDb::begin() {
  sqlite3_busy_timeout(db_, kBusyMilliseconds);
  exec("BEGIN IMMEDIATE");
  in_transaction_ = true;
  // The write lock is had: from now on only readers can be in the way (of
  // a page written out early, of the commit), and they are waited for.
  sqlite3_busy_timeout(db_, kReadersMilliseconds);
}

void HistoryDb::commit() {
  exec("COMMIT");
  in_transaction_ = false;
}

void HistoryDb::rollback() noexcept {
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  in_transaction_ = false;
}

void HistoryDb::fail(const std::string& what) const { fail_with(db_, sqlite3_errcode(db_), what, path_); }

}  // namespace kelvaron
