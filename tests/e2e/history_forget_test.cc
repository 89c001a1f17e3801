// kelvaron-history forget: a day counted by mistake taken out of the history.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/history_fixtures.h"
#include "e2e/robust_fixtures.h"

namespace kelvaron::e2e {
namespace {

void exec_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The kept totals, a line per week and kind and per day.
std::string kept_totals(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(path.c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(
        db,
        "SELECT kind || ' ' || week || ' ' || hex(totals) FROM week_totals "
        "UNION ALL SELECT 'day ' || day || ' ' || msgs || ' ' || dupes FROM day_totals ORDER BY 1",
        [](void* to, int, char** values, char**) {
          *static_cast<std::string*>(to) += std::string(values[0] ? values[0] : "NULL") + "\n";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

// Two real days and one of 2079 that a log of a wrong date brought in.
void history_with_a_wrong_day(const NodeDir& dir) {
  init_history(dir);
  exec_sql(dir.at("history.sqlite"),
           "INSERT INTO areas (name) VALUES ('FIDO.TEST'), ('OS2.PROG');"
           "INSERT INTO nodes (address) VALUES ('2:250/17');"
           "INSERT INTO area_days VALUES (19961103, 1, 4, 0), (19961104, 1, 5, 1), (19961104, 2, 2, 0),"
           " (20790119, 1, 7, 0), (20790119, 2, 1, 0);"
           "INSERT INTO node_days VALUES (19961104, 1, 7, 1, 3), (20790119, 1, 8, 0, 0);"
           "INSERT INTO logs VALUES ('a', 19961103, 1, '00', 'now'), ('b', 19961104, 1, '00', 'now'),"
           " ('c', 20790119, 1, '00', 'now');");
  keep_totals_of_rows(dir.at("history.sqlite"));
}

TEST(HistoryForget, TakesTheDayOutAndSaysWhatWent) {
  NodeDir dir;
  history_with_a_wrong_day(dir);
  const RunResult r = history_tool(dir, {"forget", "2079-01-19"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "kelvaron-history: forgot 2079-01-19: 1 log, 2 area rows, 1 node row\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(history_rows(dir.at("history.sqlite")),
            "area 1996-11-03 FIDO.TEST 4 0\narea 1996-11-04 FIDO.TEST 5 1\narea 1996-11-04 OS2.PROG 2 0\n"
            "node 1996-11-04 2:250/17 7 1 3\nlog 1996-11-03 1 00\nlog 1996-11-04 1 00\n4\n");
  // Windows end at the real last day again.
  const RunResult top = history_tool(dir, {"top", "--days", "2"});
  EXPECT_NE(top.out.find("Last 2 days from November 03, 1996 to November 04, 1996"), std::string::npos) << top.out;
}

// What an import of message bases recorded for the day goes with it.
TEST(HistoryForget, TakesTheDaysContentOutToo) {
  NodeDir dir;
  history_with_a_wrong_day(dir);
  exec_sql(dir.at("history.sqlite"),
           "INSERT INTO posters (name, address) VALUES ('Anna Berg', '2:5020/100');"
           "INSERT INTO subjects (subject) VALUES ('Christmas test');"
           "INSERT INTO imports VALUES ('i1', 20790119, 1, 'now'), ('i2', 19961104, 1, 'now');"
           "INSERT INTO poster_days VALUES (20790119, 1, 1, 1, 100, 0), (19961104, 1, 1, 1, 90, 10);"
           "INSERT INTO subject_days VALUES (20790119, 1, 1, 1);"
           "INSERT INTO hour_days VALUES (20790119, 1, 3, 18, 1);");
  const RunResult r = history_tool(dir, {"forget", "2079-01-19"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "kelvaron-history: forgot 2079-01-19: 1 log, 2 area rows, 1 node row, 1 import of message bases, "
            "3 content rows\n");
  const RunResult posters = history_tool(dir, {"posters", "--days", "2", "--csv"});
  EXPECT_EQ(posters.exit_code, 0) << posters.err;
  EXPECT_NE(posters.out.find("Anna Berg,2:5020/100,1,90,10"), std::string::npos) << posters.out;
}

// Once the day is out, an output that cannot be written is said, but the
// run is no failure: the day is forgotten, and a second try finds nothing.
TEST(HistoryForget, AnUnwritableOutputAfterTheDayIsOutIsNoFailure) {
  NodeDir dir;
  history_with_a_wrong_day(dir);
  const RunResult r =
      dir.run_program(kHistoryTool, {"forget", "2079-01-19"}, {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "kelvaron-history: cannot write: standard output: No space left on device (2079-01-19 is forgotten all "
            "the same)\n");
  EXPECT_EQ(history_tool(dir, {"forget", "2079-01-19"}).exit_code, 1);
}

// Days that hold rows of one kind only, one with counts below zero (a
// damaged statistics file can carry them): each goes alone, the other kind
// and the other days stay, and the windows read what is left.
TEST(HistoryForget, ADayWithRowsOfOneKindGoesAlone) {
  const struct {
    const char* day;
    std::string said;
    std::string left;
  } cases[] = {
      {"1996-11-03", "kelvaron-history: forgot 1996-11-03: 1 log, 2 area rows, 0 node rows\n",
       "node 1996-11-04 2:250/17 -3 0 5\nlog 1996-11-04 1 00\n4\n"},
      {"1996-11-04", "kelvaron-history: forgot 1996-11-04: 1 log, 0 area rows, 1 node row\n",
       "area 1996-11-03 FIDO.TEST 4 -1\narea 1996-11-03 OS2.PROG 2 0\nlog 1996-11-03 1 00\n4\n"},
  };
  for (const auto& c : cases) {
    NodeDir dir;
    init_history(dir);
    exec_sql(dir.at("history.sqlite"),
             "INSERT INTO areas (name) VALUES ('FIDO.TEST'), ('OS2.PROG');"
             "INSERT INTO nodes (address) VALUES ('2:250/17');"
             "INSERT INTO area_days VALUES (19961103, 1, 4, -1), (19961103, 2, 2, 0);"
             "INSERT INTO node_days VALUES (19961104, 1, -3, 0, 5);"
             "INSERT INTO logs VALUES ('a', 19961103, 1, '00', 'now'), ('b', 19961104, 1, '00', 'now');");
    keep_totals_of_rows(dir.at("history.sqlite"));
    const RunResult r = history_tool(dir, {"forget", c.day});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.said);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(history_rows(dir.at("history.sqlite")), c.left) << c.day;
    // The kept totals are what the rows left add up to.
    const std::string kept = kept_totals(dir.at("history.sqlite"));
    keep_totals_of_rows(dir.at("history.sqlite"));
    EXPECT_EQ(kept, kept_totals(dir.at("history.sqlite"))) << c.day;
  }
}

TEST(HistoryForget, RefusesWhatItCannotDo) {
  const std::string kTry = "Try 'kelvaron-history --help' for more information.\n";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string err;
  } cases[] = {
      {{"forget", "1996-11-05"}, 1, "kelvaron-history: cannot forget: history.sqlite: it holds nothing of 1996-11-05\n"},
      {{"forget"}, 2, "kelvaron-history: forget needs the day to take out (YYYY-MM-DD)\n" + kTry},
      {{"forget", "2079-02-30"}, 2, "kelvaron-history: forget takes a day as YYYY-MM-DD\n" + kTry},
      {{"forget", "790119"}, 2, "kelvaron-history: forget takes a day as YYYY-MM-DD\n" + kTry},
      {{"forget", "1996-11-04", "1996-11-03"}, 2, "kelvaron-history: unexpected argument '1996-11-03'\n" + kTry},
      {{"forget", "--days", "3", "1996-11-04"}, 2, "kelvaron-history: '--days' does not go with forget\n" + kTry},
  };
  for (const auto& c : cases) {
    NodeDir dir;
    history_with_a_wrong_day(dir);
    const std::string before = history_rows(dir.at("history.sqlite"));
    const RunResult r = history_tool(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(history_rows(dir.at("history.sqlite")), before) << c.err;
  }
  NodeDir none;
  const RunResult r = history_tool(none, {"forget", "1996-11-04"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kelvaron-history: cannot open history: history.sqlite: not found (kelvaron-history init makes one)\n");
}

}  // namespace
}  // namespace kelvaron::e2e
