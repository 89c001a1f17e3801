// kelvaron-history top: its caption over long windows and the names it
// shows on a terminal.
#include "history/top.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace kelvaron
