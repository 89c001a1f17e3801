// The calendar: day counts, dates and weekdays over the years a node sees.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <array>

namespace kelvaron {
namespace {

// Each row is checked both ways, date to count and count to date, with weekday. Day 0 is
// 1970-01-01, a Thursday (4), so counts before it are negative: -1 must give 1969-12-31 with
// weekday 3, not a negative remainder. The century years sit on both sides of the leap rule: 28
// February and 1 March are one count apart in 1900 (-25509, -25508) and 2100, while 2000 has 29
// February at 11016 between them.
TEST(Calendar, KnownDatesTheirCountsAndWeekdays) {
  const struct {
    int year, month, day;
    long count;
    int weekday;  // 0 = Sunday
  } cases[] = {
      {1900, 1, 1, -25567, 1},  {1900, 2, 28, -25509, 3}, {1900, 3, 1, -25508, 4},  {1969, 12, 31, -1, 3},
      {1970, 1, 1, 0, 4},       {1996, 2, 29, 9555, 4},   {1999, 12, 31, 10956, 5}, {2000, 2, 29, 11016, 2},
      {2000, 3, 1, 11017, 3},   {2024, 2, 29, 19782, 4},  {2026, 12, 25, 20812, 5}, {2038, 1, 19, 24855, 2},
      {2100, 2, 28, 47540, 0},  {2100, 3, 1, 47541, 1},   {2100, 12, 31, 47846, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.count) << c.year << "-" << c.month << "-" << c.day;
    const CivilDate d = civil_from_days(c.count);
    EXPECT_EQ(d.year, c.year) << c.count;
    EXPECT_EQ(d.month, c.month) << c.count;
    EXPECT_EQ(d.day, c.day) << c.count;
    EXPECT_EQ(d.weekday, c.weekday) << c.count;
  }
}

// Walks every day from 1900 to 2100 by hand: each date follows the one
// before (leap days only in leap years), its count is one more, and the
// weekday turns by one.
TEST(Calendar, EveryDayFrom1900To2100FollowsTheOneBefore) {
  const auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The walk starts from 1900-01-01, a Monday, the first row of the table above. From here both
  // values move on by one for each real date, so a wrong month length would put every later day
  // out.
  long count = -25567;
  int weekday = 1;
  for (int y = 1900; y <= 2100; ++y) {
    for (int m = 1; m <= 12; ++m) {
      const int length = lengths[m - 1] + (m == 2 && leap(y) ? 1 : 0);
      // Days run to 31 in every month, so is_civil_date is also asked about dates such as 30
      // February. Those are skipped before the count and weekday move on.
      for (int d = 1; d <= 31; ++d) {
        ASSERT_EQ(is_civil_date(y, m, d), d <= length) << y << "-" << m << "-" << d;
        if (d > length) continue;
        ASSERT_EQ(days_from_civil(y, m, d), count) << y << "-" << m << "-" << d;
        const CivilDate c = civil_from_days(count);
        ASSERT_TRUE(c.year == y && c.month == m && c.day == d && c.weekday == weekday) << count;
        ++count;
        weekday = (weekday + 1) % 7;
      }
    }
  }
}

// days_from_civil does not refuse a day past the month's end but counts on: 30 February 1996 is
// one past the 29th, hence 1 March. A caller that needs a real date has to ask is_civil_date.
TEST(Calendar, ADayPastItsMonthCountsOnAndOnlyRealDatesAreDates) {
  EXPECT_EQ(days_from_civil(1996, 2, 30), days_from_civil(1996, 3, 1));
  EXPECT_EQ(days_from_civil(1900, 2, 29), days_from_civil(1900, 3, 1));
  for (const auto& [y, m, d] : {std::array{1996, 0, 10}, std::array{1996, 13, 1}, std::array{1996, 11, 0},
                                std::array{1996, 4, 31}, std::array{1996, -1, 1}, std::array{1996, 1, 32}}) {
    EXPECT_FALSE(is_civil_date(y, m, d)) << y << "-" << m << "-" << d;
  }
  EXPECT_TRUE(is_civil_date(2000, 2, 29));
}

}  // namespace
}  // namespace kelvaron
