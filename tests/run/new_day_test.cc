/*
 * Checks which reports fall due between the last recorded day and today, both given as yymmdd
 * text, and when a day counts as new. The weekday isn't computed from the day but read from a date
 * line, which date_line builds for the cases.
 */
#include "run/new_day.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

struct DueCase {
  const char* last_day;
  const char* today;
  const char* weekday;
  DueReports due;
};

// Ten dashes and two blanks put the weekday at offset 12; the x's only fill the places of the
// date.
std::string date_line(const char* weekday) { return std::string("----------  ") + weekday + " xx Xxx xx"; }

TEST(DueReports, TableOfNewDays) {
  constexpr DueReports none{};
  constexpr DueReports d{true, false, false, false};
  constexpr DueReports dw{true, true, false, false};
  constexpr DueReports dm{true, false, true, false};
  constexpr DueReports dmy{true, false, true, true};
  constexpr DueReports all{true, true, true, true};
  // The weekly report depends on the exact text "Mon", not on the days gone by: 981231 to 261222
  // is a Tuesday and gives none. That same case is monthly although both months are 12, because
  // the year changed.
  const std::vector<DueCase> cases = {
      {"", "961015", "Tue", none},           // first run
      {"961014", "961015", "Tue", d},
      {"961020", "961021", "Mon", dw},
      {"960930", "961001", "Tue", dm},
      {"961231", "970101", "Wed", dmy},
      {"960115", "970303", "Mon", all},
      {"961015", "961015", "Tue", none},     // not a new day
      {"961016", "961015", "Mon", none},     // earlier day
      {"961014", "961015", "mon", d},        // weekday case matters
      {"961014", "961015", "MON", d},
      {"991231", "000101", "Sat", dmy},      // century: 2000 follows 1999
      {"991231", "000103", "Mon", all},
      {"981231", "261222", "Tue", dmy},
      {"000105", "991231", "Fri", none},     // 1999 is before 2000
      {"961014", "", "Mon", none},           // empty day is never later
      {"961130", "970115", "Wed", dmy},      // month number fell, year grew
  };
  for (const DueCase& c : cases) {
    EXPECT_EQ(due_reports(c.last_day, c.today, date_line(c.weekday)), c.due)
        << c.last_day << " -> " << c.today << " " << c.weekday;
  }
}

TEST(DueReports, NonDigitYearsCompareAsText) {
  // "9x" is no two-digit year: the year pieces are compared as text.
  EXPECT_TRUE(due_reports("9x1231", "9y0101", date_line("Tue")).yearly);
  // Both year pieces are "9y", so no year has ended.
  EXPECT_FALSE(due_reports("9y1231", "9y1232", date_line("Tue")).yearly);
}

TEST(DueReports, ShortDateLineHasNoWeekday) {
  // This line is 12 characters long, so nothing stands at offset 12, and the Monday 961021 gives
  // the daily report alone.
  EXPECT_EQ(due_reports("961020", "961021", "---------- M"), (DueReports{true, false, false, false}));
}

TEST(NewDay, FirstRunAndLaterDays) {
  // A first run is a new day, though the table above gives it no reports.
  EXPECT_TRUE(is_new_day("", "961015"));
  EXPECT_FALSE(is_new_day("", ""));
  EXPECT_TRUE(is_new_day("991231", "000101"));
  EXPECT_FALSE(is_new_day("961015", "961015"));
}

}  // namespace
}  // namespace kelvaron
