// kelvaron-history top: its caption over long windows and the names it
// shows on a terminal.
#include "history/top.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "history/database.h"
#include "history/fresh_history.h"
#include "history/totals.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

class Top : public FreshHistory {
 protected:
  void exec(const std::string& sql) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    // The totals that recording the rows would have kept.
    HistoryDb history(path_, HistoryDb::Mode::write);
    build_totals(history);
    history.commit();
  }

};

// A window reaching back past the century window is captioned with the
// history's own four-digit years.
TEST_F(Top, CaptionsAnyWindowWithItsOwnYears) {
  exec("INSERT INTO areas (name) VALUES ('FIDO.TEST');"
       "INSERT INTO area_days VALUES (19961104, 1, 3, 0);"
       "INSERT INTO logs VALUES ('r', 19961104, 1, '00', 'now');");
  HistoryDb db(path_, HistoryDb::Mode::read);
  const struct {
    int days;
    std::string caption;
  } cases[] = {
      {7, "Last 7 days from October 29, 1996 to November 04, 1996"},
      {6153, "Last 6153 days from January 01, 1980 to November 04, 1996"},
      {6154, "Last 6154 days from December 31, 1979 to November 04, 1996"},
      {6500, "Last 6500 days from January 19, 1979 to November 04, 1996"},
      {36600, "Last 36600 days from August 21, 1896 to November 04, 1996"},
  };
  for (const auto& c : cases) {
    TopOptions o;
    o.days = c.days;
    EXPECT_NE(compose_top(db, o).find(c.caption), std::string::npos) << c.caption;
  }
}

// Control bytes of names are escaped on the terminal; the names' other
// bytes (8-bit character sets) stay as they are.
TEST_F(Top, EscapesControlBytesOfNames) {
  exec("INSERT INTO areas (name) VALUES ('CLEAR' || char(27) || '[2J.AREA'), ('TAB' || char(9) || 'AREA'),"
       " (CAST(X'4341468E' AS TEXT));"
       "INSERT INTO nodes (address) VALUES ('2:250/17' || char(13));"
       "INSERT INTO area_days VALUES (19961104, 1, 3, 0), (19961104, 2, 2, 0), (19961104, 3, 1, 0);"
       "INSERT INTO node_days VALUES (19961104, 1, 1, 0, 1);"
       "INSERT INTO logs VALUES ('r', 19961104, 1, '00', 'now');");
  HistoryDb db(path_, HistoryDb::Mode::read);
  const std::string areas = compose_top(db, TopOptions{});
  EXPECT_NE(areas.find("\r\nCLEAR\\x1b[2J.AREA      "), std::string::npos) << areas;
  EXPECT_NE(areas.find("\r\nTAB\\tAREA      "), std::string::npos) << areas;
  EXPECT_NE(areas.find("\r\nCAF\x8e      "), std::string::npos) << areas;
  EXPECT_EQ(areas.find('\x1b'), std::string::npos);
  EXPECT_EQ(areas.find('\t'), std::string::npos);
  TopOptions nodes;
  nodes.kind = KeyKind::nodes;
  const std::string listed = compose_top(db, nodes);
  EXPECT_NE(listed.find("\r\n2:250/17\\r      "), std::string::npos) << listed;
  // The wide tables too.
  TopOptions wide;
  wide.wide = true;
  const std::string wide_areas = compose_top(db, wide);
  EXPECT_NE(wide_areas.find("\r\nCLEAR\\x1b[2J.AREA      "), std::string::npos) << wide_areas;
  EXPECT_EQ(wide_areas.find('\x1b'), std::string::npos);
  nodes.sort = TopSort::name;
  EXPECT_NE(compose_top(db, nodes).find("\r\n2:250/17\\r      "), std::string::npos);
}

// The wide table of a few keys is the first rows of the table of all of
// them, whatever the order asked for: ties of every column (broken by the
// keys' order, which is not the ids'), first and last days in different
// weeks, areas and nodes.
TEST_F(Top, WideTableOfAFewIsTheFirstRowsOfAll) {
  std::string sql =
      "INSERT INTO areas (name) VALUES ('ZED'), ('ALPHA'), ('MID'), ('BETA'), ('OMEGA'), ('GAMMA'), ('DELTA');"
      "INSERT INTO nodes (address) VALUES ('2:250/9'), ('1:1/1'), ('2:250/10'), ('2:5/1'), ('3:1/0');";
  const int days[] = {19961202, 19961205, 19961209, 19961211, 19961215};
  for (std::size_t d = 0; d < 5; ++d) {
    for (int id = 1; id <= 7; ++id) {
      if ((id + static_cast<int>(d)) % 3 == 0) continue;
      sql += "INSERT INTO area_days VALUES (" + std::to_string(days[d]) + ", " + std::to_string(id) + ", " +
             std::to_string(id % 3 + static_cast<int>(d) % 2) + ", " + std::to_string(id % 2) + ");";
    }
    for (int id = 1; id <= 5; ++id) {
      if ((id + static_cast<int>(d)) % 4 == 0) continue;
      sql += "INSERT INTO node_days VALUES (" + std::to_string(days[d]) + ", " + std::to_string(id) + ", " +
             std::to_string(id % 2) + ", " + std::to_string(static_cast<int>(d) % 2) + ", " + std::to_string(id % 3) +
             ");";
    }
    sql += "INSERT INTO logs VALUES ('r" + std::to_string(d) + "', " + std::to_string(days[d]) + ", 1, '00', 'now');";
  }
  exec(sql);
  HistoryDb db(path_, HistoryDb::Mode::read);
  // The rows of a table: the lines between its two rules.
  const auto rows_of = [](const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    std::vector<std::string> rows;
    int rules = 0;
    for (const std::string& line : lines) {
      if (!line.empty() && line.find_first_not_of('-') == std::string::npos) {
        ++rules;
      } else if (rules == 1) {
        rows.push_back(line);
      }
    }
    return rows;
  };
  for (const KeyKind kind : {KeyKind::areas, KeyKind::nodes}) {
    for (const TopSort sort :
         {TopSort::msgs, TopSort::dupes, TopSort::per_day, TopSort::first, TopSort::last, TopSort::name}) {
      for (const bool reverse : {false, true}) {
        TopOptions o;
        o.days = 14;
        o.kind = kind;
        o.sort = sort;
        o.reverse = reverse;
        o.limit = SIZE_MAX;
        const std::vector<std::string> all = rows_of(compose_top(db, o));
        ASSERT_EQ(all.size(), kind == KeyKind::areas ? 7u : 5u);
        for (const std::size_t limit : {1u, 2u, 4u}) {
          o.limit = limit;
          const std::vector<std::string> few = rows_of(compose_top(db, o));
          EXPECT_EQ(few, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(limit)))
              << static_cast<int>(sort) << reverse << limit;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvaron
