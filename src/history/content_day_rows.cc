/*
 * Turns a day's counts of one content kind into a compact JSON text and back, and keeps those
 * texts in SQLite, one table row per day. A fixed description of each kind's tables and columns
 * drives the encoder, the decoder, the scan queries and the generated view SQL. Rows have to be in
 * rising key order with no key twice: the decoder refuses anything else and the merge relies on
 * it. An older history is converted by packing its rows first and running the view SQL after,
 * because that SQL drops the old tables.
 */
#include "history/content_day_rows.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "history/day_rows.h"

namespace kelvaron {

namespace {

// A kind's tables and the columns of its rows after the day, keys first.
struct KindTables {
  const char* packed;  // one row per day
  const char* rows;    // the table (before version 4) or view of one row per day and key
  // This order is also that of ContentRow::values, of the numbers in the packed text and of the
  // view's columns, so changing it changes the stored form. ContentRow has room for five.
  std::vector<const char*> columns;
  std::size_t keys;
};

// The hours kind leaves the switch by its break and is served by the last return, so every path
// returns a description. The references stay valid because the descriptions are static.
const KindTables& tables_of(ContentKind kind) {
  static const KindTables kPosters{"poster_day_rows", "poster_days", {"area", "poster", "msgs", "text_bytes", "quoted_bytes"}, 2};
  static const KindTables kSubjects{"subject_day_rows", "subject_days", {"area", "subject", "msgs"}, 2};
  static const KindTables kSoftware{"software_day_rows", "software_days", {"area", "software", "msgs"}, 2};
  static const KindTables kHours{"hour_day_rows", "hour_days", {"area", "weekday", "hour", "msgs"}, 3};
  switch (kind) {
    case ContentKind::posters:
      return kPosters;
    case ContentKind::subjects:
      return kSubjects;
    case ContentKind::software:
      return kSoftware;
    case ContentKind::hours:
      break;
  }
  return kHours;
}

// -1, 0 or 1: the order of two rows by their keys.
int compare_keys(std::size_t keys, const ContentRow& a, const ContentRow& b) {
  // The first key that differs decides and the counts are not looked at: subjects (3, 7, 40) comes
  // before (3, 9, 1).
  for (std::size_t k = 0; k < keys; ++k) {
    if (a.values[k] != b.values[k]) return a.values[k] < b.values[k] ? -1 : 1;
  }
  return 0;
}

std::string column_list(const KindTables& t, const char* prefix) {
  std::string out;
  // With the prefix "NEW." the subjects columns become NEW.area, NEW.subject, NEW.msgs.
  for (std::size_t c = 0; c < t.columns.size(); ++c) out += (c ? ", " : "") + std::string(prefix) + t.columns[c];
  return out;
}

}  // namespace

std::size_t content_keys(ContentKind kind) { return tables_of(kind).keys; }
std::size_t content_values(ContentKind kind) { return tables_of(kind).columns.size(); }

namespace {

// The most bytes the text of `rows` can take.
std::size_t content_text_room(ContentKind kind, std::size_t rows) { return 2 + rows * (3 + content_values(kind) * 21); }

// Writes the text of `rows` at `out` (room for content_text_room bytes);
// returns its length.
std::size_t write_content_rows(ContentKind kind, const std::vector<ContentRow>& rows, char* out) {
  const std::size_t values = content_values(kind);
  char* p = out;
  *p++ = '[';
  for (const ContentRow& r : rows) {
    // Right after the opening bracket p is out + 1, so only rows after the first get a comma
    // before them.
    if (p != out + 1) *p++ = ',';
    *p++ = '[';
    for (std::size_t c = 0; c < values; ++c) {
      if (c != 0) *p++ = ',';
      p = put_decimal(p, r.values[c]);
    }
    *p++ = ']';
  }
  *p++ = ']';
  return static_cast<std::size_t>(p - out);
}

}  // namespace

std::string encode_content_rows(ContentKind kind, const std::vector<ContentRow>& rows) {
  // Sized for the worst case, then cut to the length written. A value takes up to 20 characters,
  // as the lowest 64-bit integer does, and a comma: one subjects row gets 2 + 1 * (3 + 3 * 21) =
  // 68 bytes.
  std::string out(content_text_room(kind, rows.size()), '\0');
  out.resize(write_content_rows(kind, rows, out.data()));
  return out;
}

// Walks the text once with p and gives up at the first byte out of place. On false, rows may still
// hold what was read before that byte, so the result has to be checked first.
bool decode_content_rows(std::string_view text, ContentKind kind, std::vector<ContentRow>& rows) {
  rows.clear();
  const std::size_t values = content_values(kind), keys = content_keys(kind);
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end || *p != '[') return false;
  ++p;
  for (;;) {
    if (p == end || *p != '[') return false;
    ++p;
    ContentRow row;
    for (std::size_t c = 0; c < values; ++c) {
      if (c != 0) {
        if (p == end || *p != ',') return false;
        ++p;
      }
      if (!read_packed_integer(p, end, row.values[c])) return false;
    }
    if (p == end || *p != ']') return false;
    ++p;
    // Equal keys fail as well as falling ones, so decoded rows can go to add_content_rows without
    // sorting.
    if (!rows.empty() && compare_keys(keys, rows.back(), row) >= 0) return false;
    rows.push_back(row);
    if (p == end) return false;
    if (*p == ']') return p + 1 == end;
    if (*p != ',') return false;
    ++p;
  }
}

std::vector<ContentRow> add_content_rows(ContentKind kind, const std::vector<ContentRow>& a,
                                         const std::vector<ContentRow>& b) {
  const std::size_t keys = content_keys(kind), values = content_values(kind);
  std::vector<ContentRow> out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // A side that has run out counts as the later one, so the rest of the other side is copied
    // without reading past an end.
    const int c = i == a.size() ? 1 : j == b.size() ? -1 : compare_keys(keys, a[i], b[j]);
    if (c < 0) {
      out.push_back(a[i++]);
    } else if (c > 0) {
      out.push_back(b[j++]);
    } else {
      ContentRow sum = a[i++];
      // Only the counts are added, the keys being equal: subjects (1, 5, 2) and (1, 5, 3) give (1,
      // 5, 5).
      for (std::size_t v = keys; v < values; ++v) sum.values[v] += b[j].values[v];
      ++j;
      out.push_back(sum);
    }
  }
  return out;
}

std::vector<ContentRow> stored_content_rows(HistoryDb& db, ContentKind kind, int day) {
  std::vector<ContentRow> rows;
  ContentRowsScan scan(db, kind, day, day);
  // With one day as both bounds a single step is enough; when there is none the result stays
  // empty.
  if (scan.next()) rows = scan.rows();
  return rows;
}

void store_content_rows(HistoryDb& db, ContentKind kind, int day, const std::vector<ContentRow>& rows) {
  const char* table = tables_of(kind).packed;
  // The day's row is deleted rather than set to an empty list, which decode_content_rows refuses.
  if (rows.empty()) {
    Statement remove(db, std::string("DELETE FROM ") + table + " WHERE day = ?1");
    remove.bind(1, day);
    remove.step();
    return;
  }
  // Written into memory that is not cleared first: only the pages the text
  // takes are touched. It outlives the statement that binds it.
  const std::unique_ptr<char[]> text(new char[content_text_room(kind, rows.size())]);
  const std::size_t length = write_content_rows(kind, rows, text.get());
  // The day is the primary key of the packed table, so REPLACE puts the new text in place of the
  // day's old one.
  Statement put(db, std::string("INSERT OR REPLACE INTO ") + table + " (day, rows) VALUES (?1, ?2)");
  put.bind(1, day);
  put.bind_kept_text(2, std::string_view(text.get(), length));
  put.step();
}

namespace {

// Both layouts take the same two bounds and give the day in column 0. The older one yields a row
// per key, so it is sorted by day and then by keys, which brings a day's rows together in the
// order the packed text has.
std::string scan_query(const HistoryDb& db, ContentKind kind) {
  const KindTables& t = tables_of(kind);
  if (db.packed_rows()) {
    return std::string("SELECT day, rows FROM ") + t.packed + " WHERE day BETWEEN ?1 AND ?2 ORDER BY day";
  }
  std::string order = "day";
  for (std::size_t k = 0; k < t.keys; ++k) order += std::string(", ") + t.columns[k];
  return "SELECT day, " + column_list(t, "") + " FROM " + t.rows + " WHERE day BETWEEN ?1 AND ?2 ORDER BY " + order;
}

}  // namespace

ContentRowsScan::ContentRowsScan(const HistoryDb& db, ContentKind kind, int from, int to)
    : DayScan<ContentRow>(
          db, scan_query(db, kind), db.packed_rows(), from, to,
          [kind](std::string_view text, std::vector<ContentRow>& rows) { return decode_content_rows(text, kind, rows); },
          [values = content_values(kind)](const Statement& q) {
            ContentRow row;
            // Column 0 is the day, so the values start at column 1; places the kind does not use
            // stay 0.
            for (std::size_t c = 0; c < values; ++c) row.values[c] = q.integer(1 + static_cast<int>(c));
            return row;
          }) {}

std::string_view packed_content_tables() {
  return R"sql(
CREATE TABLE poster_day_rows (
  day INTEGER PRIMARY KEY,
  rows TEXT NOT NULL
);
CREATE TABLE subject_day_rows (
  day INTEGER PRIMARY KEY,
  rows TEXT NOT NULL
);
CREATE TABLE software_day_rows (
  day INTEGER PRIMARY KEY,
  rows TEXT NOT NULL
);
CREATE TABLE hour_day_rows (
  day INTEGER PRIMARY KEY,
  rows TEXT NOT NULL
);
)sql";
}

std::string packed_content_views() {
  // A row inserted into, updated in or deleted from a view goes into, or
  // out of, its day's packed row, whose rows are then put in order again.
  std::string sql;
  for (const ContentKind kind : kContentKinds) {
    const KindTables& t = tables_of(kind);
    const std::string view = t.rows, packed = t.packed;
    // These SQL fragments grow column by column, a column's position being its index in the JSON
    // array. For subjects, select ends as r.day, e.value ->> 0, e.value ->> 1, e.value ->> 2,
    // while same_key tests only positions 0 and 1.
    std::string select = "r.day", row = "json_array(", not_null = "NEW.day IS NULL", unique, same_key, order;
    for (std::size_t c = 0; c < t.columns.size(); ++c) {
      const std::string column = t.columns[c], n = std::to_string(c);
      select += ", e.value ->> " + n;
      row += (c ? ", CAST(NEW." : "CAST(NEW.") + column + " AS INTEGER)";
      not_null += " OR NEW." + column + " IS NULL";
      if (c < t.keys) {
        unique += ", " + view + "." + column;
        same_key += (c ? " AND e.value ->> " : "e.value ->> ") + n + " = CAST(NEW." + column + " AS INTEGER)";
        order += (c ? ", r ->> " : "r ->> ") + n;
      }
    }
    row += ")";
    std::string other_key;
    // Joined by OR, this holds for a row that differs from the old one in at least one key; the
    // delete trigger keeps exactly those rows.
    for (std::size_t c = 0; c < t.keys; ++c) {
      other_key += (c ? " OR e.value ->> " : "e.value ->> ") + std::to_string(c) + " IS NOT OLD." + t.columns[c];
    }
    // The view takes the table's name, so the table has to go first, and with it any row that
    // pack_content_rows has not moved.
    sql += "DROP TABLE " + view + ";\n";
    sql += "CREATE VIEW " + view + " (day, " + column_list(t, "") + ") AS SELECT " + select + " FROM " + packed +
           " r, json_each(r.rows) e;\n";
    sql += "CREATE TRIGGER " + view + "_insert INSTEAD OF INSERT ON " + view + " BEGIN\n";
    // A view enforces no constraints, so the trigger itself raises the errors for a null value and
    // for a key already present.
    sql += "  SELECT RAISE(ABORT, 'NOT NULL constraint failed: " + view + "') WHERE " + not_null + ";\n";
    sql += "  SELECT RAISE(ABORT, 'UNIQUE constraint failed: " + view + ".day" + unique + "') FROM " + packed +
           " d WHERE d.day = NEW.day AND EXISTS (SELECT 1 FROM json_each(d.rows) e WHERE " + same_key + ");\n";
    // For a day already stored, the new row joins the old ones and all are sorted by their keys.
    // The json() call keeps each row a nested array; without it the text would be stored as a
    // quoted string.
    sql += "  UPDATE " + packed + " SET rows = (SELECT json_group_array(json(r)) FROM (SELECT r FROM (SELECT e.value AS r FROM json_each(" +
           packed + ".rows) e UNION ALL SELECT " + row + ") ORDER BY " + order + ")) WHERE day = NEW.day;\n";
    // For a day not yet stored; when the update above found the day, NOT EXISTS fails and nothing
    // is added twice.
    sql += "  INSERT INTO " + packed + " (day, rows) SELECT NEW.day, '[' || " + row + " || ']' WHERE NOT EXISTS (SELECT 1 FROM " +
           packed + " WHERE day = NEW.day);\nEND;\n";
    sql += "CREATE TRIGGER " + view + "_update INSTEAD OF UPDATE ON " + view + " BEGIN\n";
    // This works through the view's own delete and insert triggers, so a changed key lands in its
    // sorted place, and moving onto a key already taken aborts.
    sql += "  DELETE FROM " + view + " WHERE day = OLD.day";
    for (std::size_t c = 0; c < t.keys; ++c) sql += std::string(" AND ") + t.columns[c] + " = OLD." + t.columns[c];
    sql += ";\n  INSERT INTO " + view + " (day, " + column_list(t, "") + ") VALUES (NEW.day, " + column_list(t, "NEW.") +
           ");\nEND;\n";
    sql += "CREATE TRIGGER " + view + "_delete INSTEAD OF DELETE ON " + view + " BEGIN\n";
    sql += "  UPDATE " + packed + " SET rows = (SELECT json_group_array(json(e.value)) FROM json_each(" + packed +
           ".rows) e WHERE " + other_key + ") WHERE day = OLD.day;\n";
    // Removing a day's last row leaves an empty list, which the decoder refuses, so the day goes
    // too.
    sql += "  DELETE FROM " + packed + " WHERE day = OLD.day AND rows = '[]';\nEND;\n";
  }
  return sql;
}

void pack_content_rows(HistoryDb& db) {
  // Day by day, each day's old rows taken out once its text is in, so that
  // the file does not grow by the size of the rows.
  for (const ContentKind kind : kContentKinds) {
    const KindTables& t = tables_of(kind);
    const std::size_t values = t.columns.size();
    // The encoder writes rows as they come, so the query has to supply the key order.
    std::string order;
    for (std::size_t k = 0; k < t.keys; ++k) order += (k ? ", " : "") + std::string(t.columns[k]);
    // An aggregate without GROUP BY gives one row even when nothing matches, so the first column
    // tells whether a day is left.
    Statement next_day(db, std::string("SELECT min(day) IS NOT NULL, min(day) FROM ") + t.rows + " WHERE day > ?1");
    Statement old(db, "SELECT " + column_list(t, "") + " FROM " + t.rows + " WHERE day = ?1 ORDER BY " + order);
    Statement put(db, std::string("INSERT INTO ") + t.packed + " (day, rows) VALUES (?1, ?2)");
    Statement remove(db, std::string("DELETE FROM ") + t.rows + " WHERE day = ?1");
    std::vector<ContentRow> rows;
    std::int64_t day = INT64_MIN;
    for (;;) {
      next_day.bind(1, day);
      next_day.step();
      const bool more = next_day.integer(0) != 0;
      day = next_day.integer(1);
      next_day.reset();
      if (!more) break;
      rows.clear();
      old.bind(1, day);
      while (old.step()) {
        ContentRow row;
        for (std::size_t c = 0; c < values; ++c) row.values[c] = old.integer(static_cast<int>(c));
        rows.push_back(row);
      }
      // SQLite takes new bindings only on a statement that has been reset, so each one is reset
      // before the next day.
      old.reset();
      put.bind(1, day);
      put.bind_text(2, encode_content_rows(kind, rows));
      put.step();
      put.reset();
      remove.bind(1, day);
      remove.step();
      remove.reset();
    }
  }
}

}  // namespace kelvaron
