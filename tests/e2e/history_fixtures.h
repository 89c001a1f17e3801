// Node directories with a traffic history, and the history's contents as
// text: what two histories must agree on (not the run identities, the times
// of counting or SQLite's page layout).
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "history/database.h"
#include "history/totals.h"

namespace kelvaron::e2e {

inline const std::string kHistoryTool = KELVARON_HISTORY_BINARY;

inline RunResult history_tool(const NodeDir& dir, const std::vector<std::string>& args) {
  return dir.run_program(kHistoryTool, args);
}

// Every row of the history as a line, in key order: areas and nodes by day
// and name, logs by day, size and hash. Opening the database rolls back
// what a killed writer left in its journal, as any reader does.
inline std::string history_rows(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open";
  }
  std::string out;
  const auto dump = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
      out += std::string("error: ") + sqlite3_errmsg(db) + "\n";
      return;
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        out += c == 0 ? "" : " ";
        out += text == nullptr ? "NULL" : text;
      }
      out += "\n";
    }
    if (rc != SQLITE_DONE) out += std::string("error: ") + sqlite3_errmsg(db) + "\n";
    sqlite3_finalize(s);
  };
  dump("SELECT 'area', day, area, msgs, dupes FROM area_history ORDER BY day, area");
  dump("SELECT 'node', day, node, received, dupes, sent FROM node_history ORDER BY day, node");
  dump("SELECT 'log', printf('%04d-%02d-%02d', day / 10000, day / 100 % 100, day % 100), size, hash FROM logs "
       "ORDER BY day, size, hash");
  dump("PRAGMA user_version");
  sqlite3_close(db);
  return out;
}

// Rows written into a history by hand get the totals that recording them
// would have kept.
inline void keep_totals_of_rows(const std::string& path) {
  HistoryDb db(path, HistoryDb::Mode::write);
  build_totals(db);
  db.commit();
}

// A history made by kelvaron-history init in `dir`.
inline void init_history(const NodeDir& dir) {
  const RunResult r = history_tool(dir, {"init"});
  if (r.exit_code != 0) throw std::runtime_error("kelvaron-history init failed: " + r.err);
}

}  // namespace kelvaron::e2e
