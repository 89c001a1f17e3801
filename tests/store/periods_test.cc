/*
 * Checks that ending several periods in one call leaves the same bytes as ending them one after
 * the other, and that an empty list changes nothing. Both routes start from their own traffic()
 * files, which are equal on each call, and are compared by their encoded bytes.
 */
#include "store/periods.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

// Two files whose records have traffic in every period and a different
// start for each period, so that a period cleared or started wrongly shows.
struct Files {
  AreaStatsFile areas;
  NodeStatsFile nodes;
};

Files traffic() {
  Files f;
  for (int i = 0; i < 3; ++i) {
    AreaRecord a;
    a.name.set("AREA." + std::to_string(i));
    // The counts differ by record, 10, 11 and 12 messages with 0, 1 and 2 dupes, so a mix-up
    // between records shows too.
    add_to_every_period(a, 10 + i, i);
    a.week_start.set("961230");
    a.month_start.set("961201");
    a.year_start.set("960101");
    a.first_day.set("960301");
    a.last_day.set("961231");
    f.areas.append(a);
    NodeRecord n;
    n.address.set("2:331/" + std::to_string(i));
    add_received_to_every_period(n, 5 + i, i);
    add_sent_to_every_period(n, 7 + i);
    n.week_start.set("961230");
    n.month_start.set("961201");
    n.year_start.set("960101");
    n.first_day.set("960301");
    n.last_day.set("961231");
    f.nodes.append(n);
  }
  return f;
}

TEST(EndPeriods, TogetherLeaveTheRecordsOfEndingThemOneAfterTheOther) {
  const std::vector<std::vector<Period>> cases = {
      {Period::day},
      {Period::day, Period::week},
      {Period::day, Period::month, Period::year},
      {Period::day, Period::week, Period::month, Period::year},
  };
  for (const std::vector<Period>& periods : cases) {
    Files one_by_one = traffic();
    for (const Period p : periods) end_period(p, one_by_one.areas, one_by_one.nodes, "970101");
    Files together = traffic();
    end_periods(periods, together.areas, together.nodes, "970101");
    EXPECT_EQ(together.areas.encode(), one_by_one.areas.encode()) << periods.size() << " periods";
    EXPECT_EQ(together.nodes.encode(), one_by_one.nodes.encode()) << periods.size() << " periods";
    // The periods not ended keep their counts.
    EXPECT_EQ(together.areas[1].total.msgs, 11);
    // Record 1 began with 10 + 1 messages in every period; each case ends the day, and none ends
    // the total.
    EXPECT_EQ(together.areas[1].day.msgs, 0);
  }
}

TEST(EndPeriods, NoPeriodChangesNothing) {
  Files f = traffic();
  // Appending may have marked the files as changed, so the marks are cleared first; otherwise the
  // checks below would say nothing about end_periods.
  f.areas.mark_unchanged();
  f.nodes.mark_unchanged();
  const std::string areas = f.areas.encode();
  end_periods({}, f.areas, f.nodes, "970101");
  EXPECT_FALSE(f.areas.changed());
  EXPECT_FALSE(f.nodes.changed());
  // Catches bytes altered without the change mark being set.
  EXPECT_EQ(f.areas.encode(), areas);
}

}  // namespace
}  // namespace kelvaron
