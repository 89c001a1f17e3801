/*
 * Takes one day out of the history, whichever layout it has, and counts what went. The deletes of
 * rows and logs come before the totals are rebuilt, and nothing is committed here.
 */
#include "history/forget.h"

#include <sqlite3.h>

#include "history/content_day_rows.h"
#include "history/day_rows.h"
#include "history/totals.h"

namespace kelvaron {

namespace {

std::int64_t delete_day(HistoryDb& db, const char* sql, int day) {
  Statement remove(db, sql);
  remove.bind(1, day);
  remove.step();
  // SQLite reports the count of the latest change on the connection, so it is read before any
  // other statement runs.
  return sqlite3_changes64(db.handle());
}

// The rows of the day of that kind, taken out.
std::int64_t forget_rows(HistoryDb& db, KeyKind kind, int day) {
  if (!db.packed_rows()) {
    return delete_day(db, kind == KeyKind::areas ? "DELETE FROM area_days WHERE day = ?" : "DELETE FROM node_days WHERE day = ?",
                      day);
  }
  // A packed day is a single table row, so its keys are counted from the decoded text before that
  // is deleted.
  const auto rows = static_cast<std::int64_t>(stored_day_rows(db, kind, day).size());
  store_day_rows(db, kind, day, {});
  return rows;
}

}  // namespace

ForgottenDay forget_day(HistoryDb& db, int day) {
  ForgottenDay gone;
  gone.area_rows = forget_rows(db, KeyKind::areas, day);
  gone.node_rows = forget_rows(db, KeyKind::nodes, day);
  gone.logs = delete_day(db, "DELETE FROM logs WHERE day = ?", day);
  if (db.has_totals()) {
    rebuild_week(db, KeyKind::areas, day);
    rebuild_week(db, KeyKind::nodes, day);
    rebuild_day_total(db, day);
  }
  gone.imports = delete_day(db, "DELETE FROM imports WHERE day = ?", day);
  if (db.has_content()) {
    for (const ContentKind kind : kContentKinds) {
      gone.content_rows += static_cast<std::int64_t>(stored_content_rows(db, kind, day).size());
      store_content_rows(db, kind, day, {});
    }
  }
  return gone;
}

}  // namespace kelvaron
