// The history's kept totals: equal to what the rows add up to after every
// change of the rows, and windows read through them equal to windows read
// from the rows alone.
#include "history/totals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "history/database.h"
#include "history/fresh_history.h"
#include "history/days.h"
#include "history/forget.h"
#include "history/older_layout.h"
#include "history/page.h"
#include "history/recording.h"
#include "history/top.h"
#include "history/window.h"
#include "platform/failure.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// Rows of one day: per area name its messages and duplicates, per node
// address its received, duplicates and sent.
struct AreaRow {
  std::string name;
  std::int64_t msgs, dupes;
};
struct NodeRow {
  std::string address;
  std::int64_t received, dupes, sent;
};

LogDay log_day(int day, const std::vector<AreaRow>& areas, const std::vector<NodeRow>& nodes) {
  LogDay d;
  d.day = day;
  d.counted_at = "now";
  for (const AreaRow& a : areas) {
    d.new_areas.push_back(NewKey{d.areas.size(), d.owned.emplace_back(a.name), 0});
    d.areas.push_back(AreaDay{0, a.msgs, a.dupes});
  }
  for (const NodeRow& n : nodes) {
    d.new_nodes.push_back(NewKey{d.nodes.size(), d.owned.emplace_back(n.address), 0});
    d.nodes.push_back(NodeDay{0, n.received, n.dupes, n.sent});
  }
  return d;
}

// The kept totals as text: every week's entries and every day's total.
std::string kept_totals(HistoryDb& db) {
  std::string out;
  for (const KeyKind kind : {KeyKind::areas, KeyKind::nodes}) {
    for_each_week(db, kind, [&](int monday, const WeekEntry& e) {
      out += std::to_string(monday) + (kind == KeyKind::areas ? " area " : " node ") + std::to_string(e.id);
      for (const std::int64_t c : e.counts) out += " " + std::to_string(c);
      out += " days " + std::to_string(e.first) + "-" + std::to_string(e.last) + "\n";
    });
  }
  Statement days(db, "SELECT day, msgs, dupes FROM day_totals ORDER BY day");
  while (days.step()) {
    out += std::to_string(days.integer(0)) + " day " + std::to_string(days.integer(1)) + " " +
           std::to_string(days.integer(2)) + "\n";
  }
  return out;
}

class Totals : public FreshHistory {
 public:
  using FreshHistory::path_;  // the table of cases works on it
  void record(int day, const std::vector<AreaRow>& areas, const std::vector<NodeRow>& nodes = {}) {
    HistoryDb db(path_, HistoryDb::Mode::write);
    LogDay d = log_day(day, areas, nodes);
    record_log_day(db, d, "run" + std::to_string(++runs_));
    db.commit();
  }

  // The kept totals, and those made again from the rows (not kept).
  std::pair<std::string, std::string> kept_and_made() const {
    HistoryDb db(path_, HistoryDb::Mode::write);
    std::pair<std::string, std::string> out;
    out.first = kept_totals(db);
    build_totals(db);
    out.second = kept_totals(db);
    db.rollback();
    return out;
  }

  // A copy of the history without its totals, read from its rows.
  std::string rows_only_copy() const {
    const std::string copy = (dir_ / "rows.sqlite").string();
    fs::remove(copy);
    fs::copy_file(path_, copy);
    HistoryDb db(copy, HistoryDb::Mode::write);
    db.exec(kOneRowPerDayAndKey);
    db.exec("DROP TABLE week_totals; DROP TABLE day_totals; PRAGMA user_version = 2");
    db.commit();
    return copy;
  }

  int runs_ = 0;
};

// A week (Monday 1996-11-25 to Sunday 1996-12-01) and the days around it,
// across the month's end.
void three_weeks(const std::function<void(int, const std::vector<AreaRow>&, const std::vector<NodeRow>&)>& record) {
  for (int d = 0; d < 17; ++d) {
    const int day = day_of_count(day_count(19961122) + d);
    std::vector<AreaRow> areas = {{"BUSY", 10 + d, d % 3}};
    if (d % 4 == 0) areas.push_back({"SOMETIMES", d, 0});
    if (d == 5) areas.push_back({"DUPES.ONLY", 0, 2});
    std::vector<NodeRow> nodes = {{"2:250/1", 5 + d, 0, d}};
    if (d % 5 == 1) nodes.push_back({"2:250/2", 0, 0, 3});
    record(day, areas, nodes);
  }
}

TEST_F(Totals, KeptTotalsAreWhatTheRowsAddUpTo) {
  const auto make_version = [](const std::string& path, int version) {
    HistoryDb db(path, HistoryDb::Mode::write);
    db.exec(kOneRowPerDayAndKey);
    db.exec("DROP TABLE week_totals; DROP TABLE day_totals");
    if (version == 1) {
      for (const char* v : {"poster_history", "subject_history", "software_history", "hour_history"}) {
        db.exec(std::string("DROP VIEW ") + v);
      }
      for (const char* t : {"poster_days", "subject_days", "software_days", "hour_days", "posters", "subjects",
                            "software", "imports"}) {
        db.exec(std::string("DROP TABLE ") + t);
      }
    }
    db.exec("PRAGMA user_version = " + std::to_string(version));
    db.commit();
  };
  const struct {
    const char* name;
    std::function<void(Totals&)> change;
  } cases[] = {
      {"days recorded across a week's and a month's end", [](Totals&) {}},
      {"a second log of a day, adding up to a silent day",
       [](Totals& t) { t.record(19961127, {{"BUSY", -15, 0}, {"NEW.AREA", 1, 0}}, {{"2:250/1", -10, 0, -5}}); }},
      {"a second log of a day of the latest week",
       [](Totals& t) { t.record(19961208, {{"SOMETIMES", 3, 1}}, {{"2:250/3", 0, 1, 0}}); }},
      {"a day forgotten in the middle of a week",
       [](Totals& t) {
         HistoryDb db(t.path_, HistoryDb::Mode::write);
         forget_day(db, 19961127);
         db.commit();
       }},
      {"the only day of a week forgotten",
       [](Totals& t) {
         t.record(19970101, {{"BUSY", 1, 0}});
         HistoryDb db(t.path_, HistoryDb::Mode::write);
         forget_day(db, 19970101);
         db.commit();
       }},
      {"the day of a killed run, redone",
       [](Totals& t) {
         const RedoHandlers handlers = database_redo_handlers();
         LogDay d = log_day(19961209, {{"BUSY", 4, 1}, {"LATE", 2, 0}}, {{"2:250/1", 1, 0, 1}});
         {
           HistoryDb db(t.path_, HistoryDb::Mode::read);
           d.area_max_id = highest_id(db, KeyTable::areas);
           d.node_max_id = highest_id(db, KeyTable::nodes);
         }
         handlers.at(kHistoryChangeKind)(t.path_, "killed-run", encode_log_day(d));
       }},
      {"a history of version 2 upgraded",
       [make_version](Totals& t) {
         make_version(t.path_, 2);
         HistoryDb db(t.path_, HistoryDb::Mode::write);
         EXPECT_TRUE(db.upgraded());
         db.commit();
       }},
      {"a history of version 3 upgraded, then a second log of a day",
       [](Totals& t) {
         {
           HistoryDb db(t.path_, HistoryDb::Mode::write);
           db.exec(kOneRowPerDayAndKey);
           db.commit();
         }
         {
           HistoryDb db(t.path_, HistoryDb::Mode::write);
           EXPECT_TRUE(db.upgraded());
           db.commit();
         }
         t.record(19961203, {{"BUSY", 1, 1}, {"SOMETIMES", 2, 0}}, {{"2:250/2", 1, 0, 0}});
       }},
      {"a history of version 1 upgraded by the day it records",
       [make_version](Totals& t) {
         make_version(t.path_, 1);
         t.record(19961209, {{"BUSY", 2, 0}});
       }},
  };
  for (const auto& c : cases) {
    SetUp();
    three_weeks([this](int day, const std::vector<AreaRow>& a, const std::vector<NodeRow>& n) { record(day, a, n); });
    c.change(*this);
    {
      HistoryDb db(path_, HistoryDb::Mode::read);
      ASSERT_TRUE(db.has_totals()) << c.name;
    }
    const auto [kept, made] = kept_and_made();
    EXPECT_NE(kept, "") << c.name;
    EXPECT_EQ(kept, made) << c.name;
  }
}

TEST_F(Totals, WindowsReadThroughTotalsAreThoseOfTheRows) {
  // Ten weeks across two months' ends; areas silent some days, a day that
  // adds up to nothing, a node with only duplicates.
  for (int d = 0; d < 70; ++d) {
    const int day = day_of_count(day_count(19961104) + d);
    std::vector<AreaRow> areas = {{"DAILY", 1 + d % 7, d % 2}};
    if (d % 3 == 0) areas.push_back({"EVERY.THIRD", d, 1});
    if (d % 11 == 4) areas.push_back({"RARE", 5, 0});
    if (d == 30) areas.push_back({"ONCE", -2, 0});
    // A key without a name (all spaces in the statistics file) is left
    // out of every window.
    if (d % 13 == 6) areas.push_back({"", 7, 1});
    std::vector<NodeRow> nodes = {{"2:250/1", 10 + d, 1, 2 * d}};
    if (d % 9 == 2) nodes.push_back({"2:250/2", 0, 3, 0});
    record(day, areas, nodes);
  }
  record(19961201, {{"DAILY", -5, 0}});
  HistoryDb db(path_, HistoryDb::Mode::read);
  HistoryDb rows(rows_only_copy(), HistoryDb::Mode::read);
  ASSERT_FALSE(rows.has_totals());
  const auto same = [](const WindowTraffic& a, const WindowTraffic& b, const std::string& what) {
    EXPECT_EQ(a.day_msgs, b.day_msgs) << what;
    EXPECT_EQ(a.day_dupes, b.day_dupes) << what;
    ASSERT_EQ(a.keys.size(), b.keys.size()) << what;
    for (std::size_t k = 0; k < a.keys.size(); ++k) {
      EXPECT_EQ(a.keys[k].counts, b.keys[k].counts) << what << " " << a.keys[k].key;
      EXPECT_EQ(a.keys[k].last_active, b.keys[k].last_active) << what << " " << a.keys[k].key;
    }
  };
  // Windows ending at the latest day, and windows ending earlier (rows lie
  // past their last day).
  for (int days = 1; days <= 75; ++days) {
    const Window w = *window_ending_at_latest(db, days);
    for (const KeyKind kind : {KeyKind::areas, KeyKind::nodes}) {
      same(read_window(db, w, kind), read_window_rows(rows, w, kind), std::to_string(days) + " days");
      Window earlier = w;
      earlier.last = day_of_count(day_count(w.last) - 10);
      earlier.first = day_of_count(day_count(w.first) - 10);
      same(read_window(db, earlier, kind), read_window_rows(rows, earlier, kind),
           std::to_string(days) + " days, 10 before the latest");
    }
  }
  // The outputs, whole.
  for (const int days : {1, 6, 7, 8, 13, 27, 30, 31, 45, 69, 70, 200}) {
    for (const bool wide : {false, true}) {
      for (const KeyKind kind : {KeyKind::areas, KeyKind::nodes}) {
        TopOptions o;
        o.days = days;
        o.kind = kind;
        o.wide = wide;
        EXPECT_EQ(compose_top(db, o), compose_top(rows, o)) << days << (wide ? " wide" : "");
      }
    }
    std::string page, page_of_rows;
    write_page(db, PageOptions{days}, [&page](std::string_view piece) { page += piece; });
    write_page(rows, PageOptions{days}, [&page_of_rows](std::string_view piece) { page_of_rows += piece; });
    EXPECT_EQ(page, page_of_rows) << days;
  }
}

// Damaged totals are an error that names the history, never a wrong
// figure.
TEST_F(Totals, DamagedTotalsOfAWeekAreRefused) {
  three_weeks([this](int day, const std::vector<AreaRow>& a, const std::vector<NodeRow>& n) { record(day, a, n); });
  // Cut short; a span beyond a week; a last day without a first; a first
  // day after the last.
  for (const char* bytes : {"X'FF'", "X'0102'", "X'01020340'", "X'01020303'", "X'0102031A'"}) {
    {
      HistoryDb db(path_, HistoryDb::Mode::write);
      db.exec(std::string("UPDATE week_totals SET totals = ") + bytes + " WHERE kind = 'areas'");
      db.commit();
    }
    HistoryDb db(path_, HistoryDb::Mode::read);
    TopOptions o;
    o.days = 14;
    try {
      compose_top(db, o);
      ADD_FAILURE() << bytes;
    } catch (const Failure& f) {
      EXPECT_NE(std::string(f.what()).find("damaged (the totals of a week)"), std::string::npos) << f.what();
    }
  }
  // A day recorded into a damaged week is refused too (its totals are
  // merged beside the rows' inserts), and none of its rows stay.
  record(19961209, {{"BUSY", 1, 0}}, {{"2:250/1", 1, 0, 0}});
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    db.exec("UPDATE week_totals SET totals = X'0102' WHERE kind = 'nodes' AND week = 19961209");
    db.commit();
  }
  for (const bool areas_too : {false, true}) {
    const std::vector<AreaRow> areas = areas_too ? std::vector<AreaRow>{{"BUSY", 1, 0}} : std::vector<AreaRow>{};
    try {
      record(19961210, areas, {{"2:250/1", 1, 0, 0}});
      ADD_FAILURE() << "recorded into a damaged week";
    } catch (const Failure& f) {
      EXPECT_NE(std::string(f.what()).find("damaged (the totals of a week)"), std::string::npos) << f.what();
    }
    HistoryDb db(path_, HistoryDb::Mode::read);
    Statement rows(db, "SELECT (SELECT count(*) FROM area_days WHERE day = 19961210) + "
                       "(SELECT count(*) FROM node_days WHERE day = 19961210)");
    rows.step();
    EXPECT_EQ(rows.integer(0), 0);
  }
}

TEST(TotalsPlan, WeeksWhereTheyCostLessThanTheirDays) {
  const struct {
    int first, last, latest;
    std::vector<int> weeks;
    std::vector<std::pair<int, int>> added, taken_off;
  } cases[] = {
      // Monday to Sunday: one week.
      {19961125, 19961201, 19961201, {19961125}, {}, {}},
      // Tuesday to the next Monday, the latest day: two weeks, the first
      // Monday taken off.
      {19961126, 19961202, 19961202, {19961125, 19961202}, {}, {{19961125, 19961125}}},
      // From a Sunday: its rows.
      {19961201, 19961202, 19961202, {19961202}, {{19961201, 19961201}}, {}},
      // A window ending before the latest day: its last days from rows.
      {19961125, 19961204, 19961210, {19961125}, {{19961202, 19961204}}, {}},
      // Within one week, rows beyond it: rows only.
      {19961126, 19961127, 19961210, {}, {{19961126, 19961127}}, {}},
  };
  for (const auto& c : cases) {
    const WindowPlan p = plan_window(c.first, c.last, c.latest);
    EXPECT_EQ(p.weeks, c.weeks) << c.first << "-" << c.last;
    EXPECT_EQ(p.added, c.added) << c.first << "-" << c.last;
    EXPECT_EQ(p.taken_off, c.taken_off) << c.first << "-" << c.last;
  }
  EXPECT_EQ(monday_of(19961201), 19961125);
  EXPECT_EQ(monday_of(19961125), 19961125);
  EXPECT_EQ(monday_of(19700101), 19691229);
  EXPECT_EQ(monday_of(19691228), 19691222);
}

}  // namespace
}  // namespace kelvaron
