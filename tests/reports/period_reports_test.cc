/*
 * Drives the period reports end to end: a test fills the statistics in memory, runs a report and
 * reads the written file back as lines. A run has two steps in a fixed order: the report is
 * written first, then the period ends, which clears its counters and moves its start date, if it
 * has one, to today. The second step is left out when s.requested is set and for the total report.
 * Tests that need the same records for several reports set that flag.
 */
#include "reports/period_reports.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/failure.h"
#include "reports/report_fixture.h"

namespace kelvaron {
namespace {

using testing_support::area;
using testing_support::node;
using testing_support::ReportTest;
using testing_support::sp;

// The area table is ruled at 78 columns and the node table at 71; section() counts either width,
// so it serves both tables.
const std::string kRule78(78, '-');
const std::string kRule71(71, '-');
const std::string kSeparator = sp(37) + "------";

class PeriodReports : public ReportTest {
 protected:
  // A section of a report: from its column header to its total line.
  static std::vector<std::string> section(const std::vector<std::string>& all, const std::string& head) {
    // Stops at the first line that begins with head. If there is none, the loop below does not run
    // and the result is empty.
    std::size_t at = 0;
    while (at < all.size() && all[at].rfind(head, 0) != 0) ++at;
    std::vector<std::string> out;
    // The rule count is tested after the line is stored and before the count is raised, so the
    // line following the second rule is still taken and ends the loop. A section with n records
    // therefore has n + 4 lines: header, rule, records, rule, total.
    for (int rules = 0; at < all.size(); ++at) {
      out.push_back(all[at]);
      if (rules == 2) break;  // the total line, after the second rule
      if (all[at] == kRule78 || all[at] == kRule71) ++rules;
    }
    return out;
  }
  static std::vector<std::string> area_section(const std::vector<std::string>& all) {
    return section(all, "Area name ");
  }
  static std::vector<std::string> node_section(const std::vector<std::string>& all) {
    return section(all, "System ");
  }
};

// LINUX.GENERAL and 2:250/17 were last seen on another day than 961014, so they have no line and
// count in no total: 8 + 123 = 131 messages. Percentages are shares of the listed total, as 300 of
// 300 + 100 gives 75.00. The duplicates total of the nodes is 0, so that column shows no
// percentage.
TEST_F(PeriodReports, DailyReportByteForByte) {
  group("MYNET.CHAT", 'A');
  group("LINUX.GENERAL", 'B');
  s.confs.file.append(area("FIDO.SYSOP", "961014", 8, 1));
  s.confs.file.append(area("LINUX.GENERAL", "961013", 77, 3));
  s.confs.file.append(area("MYNET.CHAT", "961014", 123, 4));
  s.nodes.file.append(node("1:1/1", "961014", 300, 300, 0));
  s.nodes.file.append(node("2:250/17", "961010", 5, 5, 5));
  s.nodes.file.append(node("5:123/45", "961014", 100, 0, 0));
  run_period_report(s, Period::day);

  const std::vector<std::string> expected = {
      "",
      "                       Traffic Statistics (Kelvaron) v1.00",
      "                                  OS/2 version",
      "                           Echomail traffic statistics",
      "                                  ------------",
      "                                  Daily Report",
      "                                     ------",
      "                            Day is October 14, 1996                            ",
      "                                     ------",
      "                                 Echomail Areas",
      "",
      "Area name                                            Grp       Msgs      Dupes",
      "------------------------------------------------------------------------------",
      "FIDO.SYSOP                                            ?           8          1",
      "MYNET.CHAT                                            A         123          4",
      "------------------------------------------------------------------------------",
      "Total of the day                                                131          5",
      "",
      "",
      "                                     ------",
      "                                     Nodes",
      "",
      "System                       % Received      % Sent          %    Dupes",
      "-----------------------------------------------------------------------",
      "1:1/1                    75.00      300 100.00      300               0",
      "5:123/45                 25.00      100   0.00        0               0",
      "-----------------------------------------------------------------------",
      "Total of the day                    400             300               0",
      "",
  };
  EXPECT_EQ(report("-J.TXT"), testing_support::crlf(expected));
}

TEST_F(PeriodReports, FrameAndLabelsOfEveryPeriod) {
  struct Case {
    Period period;
    const char* suffix;
    std::string title;
    std::string caption;
    std::string area_total;
    std::string node_total;
  };
  // The start 960108 goes into week, month and year alike, so one record serves those captions;
  // the total report has the fixed first date January 01, 1901.
  s.confs.file.append(area("ONE", "961014", 1, 0, "960108"));
  const std::vector<Case> cases = {
      {Period::day, "-J.TXT", sp(34) + "Daily Report", sp(28) + "Day is October 14, 1996" + sp(28),
       "Total of the day" + sp(43), "Total of the day" + sp(15)},
      {Period::week, "-S.TXT", sp(33) + "Weekly Report",
       sp(16) + "Week from January 08, 1996 to October 14, 1996" + sp(16), "Total of the week" + sp(42),
       "Total of the week" + sp(14)},
      {Period::month, "-M.TXT", sp(33) + "Monthly Report",
       sp(16) + "Month from January 08, 1996 to October 14, 1996" + sp(16), "Total of the month" + sp(41),
       "Total of the month" + sp(13)},
      {Period::year, "-A.TXT", sp(33) + "Yearly Report",
       sp(16) + "Year from January 08, 1996 to October 14, 1996" + sp(16), "Total of the year" + sp(42),
       "Total of the year" + sp(14)},
      {Period::total, "-T.TXT", sp(34) + "Total Report",
       sp(14) + "Interval from January 01, 1901 to October 14, 1996" + sp(14), "Total" + sp(54),
       "Total" + sp(26)},
  };
  s.requested = true;
  for (const Case& c : cases) {
    run_period_report(s, c.period);
    const auto l = lines(c.suffix);
    // 25 lines of frame and one area record. There is no node, so the two node rules follow each
    // other directly.
    ASSERT_EQ(l.size(), 26u) << c.suffix;
    EXPECT_EQ(l[5], c.title) << c.suffix;
    EXPECT_EQ(l[7], c.caption) << c.suffix;
    EXPECT_EQ(l[13], "ONE" + sp(47) + "    ?           1          0") << c.suffix;
    // Labels are filled to 59 columns in the area table and to 31 in the node table, so the counts
    // line up whatever the period is called: 16 + 43 for the day, 5 + 54 for the total.
    EXPECT_EQ(l[15], c.area_total + "       1          0") << c.suffix;
    EXPECT_EQ(l[22], kRule71) << c.suffix;
    EXPECT_EQ(l[23], kRule71) << c.suffix;
    EXPECT_EQ(l[24], c.node_total + "       0               0               0") << c.suffix;
    EXPECT_EQ(l[25], "") << c.suffix;
  }
}

TEST_F(PeriodReports, DailyTestIsExactEqualityWithDernier) {
  s.last_day = "000104";
  // The counts 1, 2, 4 and 8 give a different sum for each choice of records, so a total of 1
  // proves that SAME alone was counted.
  s.confs.file.append(area("SAME", "000104", 1, 0));
  s.confs.file.append(area("BEFORE", "000103", 2, 0));
  s.confs.file.append(area("AFTER", "000105", 4, 0));
  s.confs.file.append(area("EMPTY", "", 8, 0));
  run_period_report(s, Period::day);
  const auto sec = area_section(lines("-J.TXT"));
  ASSERT_EQ(sec.size(), 5u);
  EXPECT_EQ(sec[2].substr(0, 4), "SAME");
  EXPECT_EQ(sec[4], "Total of the day" + sp(43) + "       1          0");
}

TEST_F(PeriodReports, EmptyDernierListsNoDatedRecord) {
  s.last_day = "";
  s.confs.file.append(area("ONE", "961014", 1, 1));
  s.nodes.file.append(node("1:1/1", "961014", 1, 1, 1));
  s.requested = true;
  run_period_report(s, Period::day);
  const auto l = lines("-J.TXT");
  EXPECT_EQ(l[7], sp(36) + "Day is " + sp(36));
  EXPECT_EQ(area_section(l).size(), 4u);
  EXPECT_EQ(node_section(l).back(), "Total of the day" + sp(15) + "       0               0               0");
}

TEST_F(PeriodReports, IntervalTestsUseEachRecordsOwnStartAndTheDateOrder) {
  // A week across the century: text order would put 000103 before 991227.
  s.last_day = "000104";
  s.today = "000105";
  // A record is listed when its last day is not before its own start and not after the report's
  // last day, both bounds included. B was last seen before its start and C after 000104; the other
  // three give 1 + 8 + 16 = 25.
  s.confs.file.append(area("A.IN", "000103", 1, 0, "991227"));
  s.confs.file.append(area("B.BEFORE.OWN.START", "991230", 2, 0, "000102"));
  s.confs.file.append(area("C.AFTER.DERNIER", "000105", 4, 0, "991227"));
  s.confs.file.append(area("D.BOTH.BOUNDS", "000104", 8, 0, "000104"));
  s.confs.file.append(area("E.START.DAY", "991227", 16, 0, "991227"));
  s.nodes.file.append(node("1:1/1", "000103", 10, 0, 0, "991227"));
  // Its day lies inside the caption's interval, yet it is left out, because its own start 000102
  // is later than 991230.
  s.nodes.file.append(node("1:1/2", "991230", 20, 0, 0, "000102"));
  s.requested = true;
  for (const Period p : {Period::week, Period::month, Period::year}) run_period_report(s, p);
  for (const char* suffix : {"-S.TXT", "-M.TXT", "-A.TXT"}) {
    const auto l = lines(suffix);
    const auto sec = area_section(l);
    ASSERT_EQ(sec.size(), 7u) << suffix;
    EXPECT_EQ(sec[2].substr(0, 4), "A.IN") << suffix;
    EXPECT_EQ(sec[3].substr(0, 13), "D.BOTH.BOUNDS") << suffix;
    EXPECT_EQ(sec[4].substr(0, 11), "E.START.DAY") << suffix;
    EXPECT_EQ(sec[6].substr(59), "      25          0") << suffix;
    const auto nodes = node_section(l);
    ASSERT_EQ(nodes.size(), 5u) << suffix;
    EXPECT_EQ(nodes[2].substr(0, 6), "1:1/1 ") << suffix;
    EXPECT_NE(l[7].find("from December 27, 1999 to January 04, 2000"), std::string::npos) << suffix;
  }

  // Each report reads its own start date.
  s.confs.file.replace_all({});
  // area() puts every start at 961015, after the last day 961010, so the record would fail in all
  // three periods. Moving one start back lets it into that period's report alone, and a report
  // that read another period's start would list the wrong area.
  AreaRecord only_week = area("ONLY.WEEK", "961010", 1, 0, "961015");
  only_week.week_start.set("961007");
  AreaRecord only_month = area("ONLY.MONTH", "961010", 1, 0, "961015");
  only_month.month_start.set("961001");
  AreaRecord only_year = area("ONLY.YEAR", "961010", 1, 0, "961015");
  only_year.year_start.set("960101");
  s.confs.file.append(only_week);
  s.confs.file.append(only_month);
  s.confs.file.append(only_year);
  s.last_day = "961014";
  for (const Period p : {Period::week, Period::month, Period::year}) run_period_report(s, p);
  const std::vector<std::pair<const char*, const char*>> expect = {
      {"-S.TXT", "ONLY.WEEK"}, {"-M.TXT", "ONLY.MONTH"}, {"-A.TXT", "ONLY.YEAR"}};
  for (const auto& [suffix, name] : expect) {
    const auto sec = area_section(lines(suffix));
    ASSERT_EQ(sec.size(), 5u) << suffix;
    // Takes one character more than the name and expects a blank there, so a longer name with the
    // same beginning would not pass.
    EXPECT_EQ(sec[2].substr(0, std::string(name).size() + 1), std::string(name) + " ") << suffix;
  }
  // The caption's first date is the earliest start of that period.
  EXPECT_NE(lines("-S.TXT")[7].find("Week from October 07, 1996 to"), std::string::npos);
  EXPECT_NE(lines("-M.TXT")[7].find("Month from October 01, 1996 to"), std::string::npos);
  EXPECT_NE(lines("-A.TXT")[7].find("Year from January 01, 1996 to"), std::string::npos);
}

TEST_F(PeriodReports, IntervalCaptionsStartWithTheEarliestStartOfThePeriod) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> areas;  // name, start of every period
    const char* last_day;
    const char* from;  // the caption's first date in words
  };
  // Two-digit years get their century before dates are compared, and a text that is no date cannot
  // win even where it would sort first: 96 012 and 9601 give way to 961007. If nothing qualifies,
  // the first record's text is put into words as it stands, so the A of 9A1001 reappears in the
  // year.
  const std::vector<Case> cases = {
      {"an area created mid-period sorts first",
       {{"FIDO.ADS", "261129"}, {"FIDO.SYSOP", "261128"}, {"LOCAL.INFO", "261128"}}, "261129",
       "November 28, 2026"},
      {"an area created mid-period sorts last",
       {{"FIDO.ADS", "261128"}, {"FIDO.SYSOP", "261128"}, {"ZZZ.NEW", "261129"}}, "261129", "November 28, 2026"},
      {"all created the same day", {{"A", "261129"}, {"B", "261129"}}, "261129", "November 29, 2026"},
      // 991227 comes before 000103 through the century window, not as text.
      {"a year boundary", {{"A.NEW", "000103"}, {"B.OLD", "991227"}}, "000104", "December 27, 1999"},
      {"a start that is not a date is passed over",
       {{"A.DAMAGED", "96 012"}, {"B.SHORT", "9601"}, {"C.EMPTY", ""}, {"D", "961007"}}, "961014",
       "October 07, 1996"},
      {"no start is a date: the first record's", {{"A", "9A1001"}, {"B", "96-101"}}, "961014", "October 01, 199A"},
  };
  s.requested = true;
  for (const Case& c : cases) {
    // Clears the areas of the case before, whose starts could otherwise be the earliest.
    s.confs.file.replace_all({});
    // One start goes into week, month and year alike, so the three reports of a case must show the
    // same first date.
    for (const auto& [name, start] : c.areas) s.confs.file.append(area(name, c.last_day, 1, 0, start));
    s.last_day = c.last_day;
    for (const auto& [p, suffix, label] : {std::tuple{Period::week, "-S.TXT", "Week"},
                                           std::tuple{Period::month, "-M.TXT", "Month"},
                                           std::tuple{Period::year, "-A.TXT", "Year"}}) {
      run_period_report(s, p);
      const auto l = lines(suffix);
      const std::string text = std::string(label) + " from " + c.from + " to ";
      EXPECT_NE(l[7].find(text), std::string::npos) << c.what << ' ' << suffix << ": " << l[7];
    }
  }
}

TEST_F(PeriodReports, EmptyStatisticsGiveEmptySectionsAndDernierAsFirstDate) {
  run_period_report(s, Period::week);
  const auto l = lines("-S.TXT");
  // No record supplies a start date, so the report's last day stands at both ends of the caption.
  EXPECT_EQ(l[7], sp(16) + "Week from October 14, 1996 to October 14, 1996" + sp(16));
  EXPECT_EQ(area_section(l), (std::vector<std::string>{
                                 "Area name                                            Grp       Msgs      Dupes",
                                 kRule78, kRule78, "Total of the week" + sp(42) + "       0          0"}));
  EXPECT_EQ(node_section(l), (std::vector<std::string>{
                                 "System                       % Received      % Sent          %    Dupes", kRule71,
                                 kRule71,
                                 "Total of the week              " "       0               0               0"}));
  // s.requested is off, so the week was also ended here; doing that on empty files must not add a
  // record.
  EXPECT_TRUE(s.confs.file.empty());
  EXPECT_TRUE(s.nodes.file.empty());
}

TEST_F(PeriodReports, ExclusionsLeaveOutLinesAndTheirShareOfTheTotals) {
  group("MYNET.CHAT", 'A');
  group("LINUX.GENERAL", 'B');
  // One text serves both tables. The A removes the area of group A. 12: and 2: both occur in the
  // text, so those nodes go, while 1: does not occur in it and 250/17 has no colon, so these two
  // stay.
  s.excluded = Exclusions("A12:");
  s.confs.file.append(area("LINUX.GENERAL", "961014", 10, 1));
  s.confs.file.append(area("MYNET.CHAT", "961014", 123, 4));
  s.nodes.file.append(node("1:1/1", "961014", 100, 10, 1));
  s.nodes.file.append(node("12:1/1", "961014", 1000, 1000, 1000));
  s.nodes.file.append(node("2:250/17", "961014", 1000, 1000, 1000));
  s.nodes.file.append(node("250/17", "961014", 300, 30, 3));
  run_period_report(s, Period::day);
  const auto l = lines("-J.TXT");
  EXPECT_EQ(area_section(l), (std::vector<std::string>{
                                 "Area name                                            Grp       Msgs      Dupes",
                                 kRule78,
                                 "LINUX.GENERAL                                         B          10          1",
                                 kRule78, "Total of the day" + sp(43) + "      10          1"}));
  // Shares are taken of the 400 received by the two remaining nodes, so 100 gives 25.00. With the
  // excluded nodes counted it would be 100 of 2400.
  EXPECT_EQ(node_section(l), (std::vector<std::string>{
                                 "System                       % Received      % Sent          %    Dupes", kRule71,
                                 "1:1/1                    25.00      100  25.00       10  25.00        1",
                                 "250/17                   75.00      300  75.00       30  75.00        3",
                                 kRule71,
                                 "Total of the day                    400              40               4"}));
  // Excluded records are still reset.
  EXPECT_EQ(s.confs.file[1].day.msgs, 0);
  EXPECT_EQ(s.nodes.file[1].day.received, 0);
}

TEST_F(PeriodReports, NodeLineEdgeCases) {
  // Negative counts are kept as they are: -3 is the whole received column, so -3 of -3 gives
  // 100.00, and 0 of -3 is written as 0.00 without a minus sign.
  s.nodes.file.append(node("1:1/1", "961014", 0, 7, 0));
  s.nodes.file.append(node("123:4567/8901.23456789012", "961014", 0, 0, 0));  // 25 characters, cut to 24
  s.nodes.file.append(node("1:1/3", "961014", -3, 0, 0));
  run_period_report(s, Period::day);
  const auto sec = node_section(lines("-J.TXT"));
  ASSERT_EQ(sec.size(), 7u);
  // Column totals -3, 7 and 0: no percentage in the duplicates column.
  EXPECT_EQ(sec[2], "1:1/1                     0.00        0 100.00        7               0");
  EXPECT_EQ(sec[3], "123:4567/8901.2345678901   0.00        0   0.00        0               0");
  // Shorter addresses are filled to 23 columns, which with three columns of 16 gives 71, the width
  // of the rule. This one keeps 24 characters and so pushes its line to 72.
  EXPECT_EQ(sec[3].size(), 72u);
  EXPECT_EQ(sec[4], "1:1/3                   100.00       -3   0.00        0               0");
  EXPECT_EQ(sec[6], "Total of the day" + sp(15) + "      -3               7               0");
}

TEST_F(PeriodReports, WideCountsAndTotalsAreWrittenWhole) {
  // Each count fits a signed 32-bit integer but the sum 4000000000 does not, so the totals need a
  // wider type. Numbers of more than 8 digits make the line longer and are not cut.
  s.confs.file.append(area(std::string(50, 'N'), "961014", 2000000000, 123456789));
  s.confs.file.append(area("B", "961014", 2000000000, 1));
  s.nodes.file.append(node("1:1/1", "961014", 2000000000, 2000000000, 2000000000));
  s.nodes.file.append(node("1:1/2", "961014", 2000000000, 2000000000, 2000000000));
  run_period_report(s, Period::day);
  const auto l = lines("-J.TXT");
  const auto areas = area_section(l);
  EXPECT_EQ(areas[2], std::string(50, 'N') + "    ?    2000000000   123456789");
  EXPECT_EQ(areas[5], "Total of the day" + sp(43) + "4000000000   123456790");
  const auto nodes = node_section(l);
  EXPECT_EQ(nodes[2], "1:1/1" + sp(18) + "  50.00 2000000000  50.00 2000000000  50.00 2000000000");
  EXPECT_EQ(nodes[5], "Total of the day" + sp(15) + "4000000000        4000000000        4000000000");
}

// What the reset pass of each period changes in a record.
struct ResetCase {
  Period period;
  const char* suffix;
  // The test applies these functions to its own copies of the records to work out what the run
  // must leave behind. A field they do not touch must come through unchanged.
  std::function<void(AreaRecord&)> conf;
  std::function<void(NodeRecord&)> node;
};

TEST_F(PeriodReports, ResetPassClearsThePeriodInEveryRecord) {
  // A day has no start date to move, so its pass clears counters alone. Week, month and year also
  // begin anew on s.today, 961015, and not on the last day 961014. The total is never cleared, so
  // its functions do nothing.
  const std::vector<ResetCase> cases = {
      {Period::day, "-J.TXT",
       [](AreaRecord& r) { r.day.msgs = r.day.dupes = 0; },
       [](NodeRecord& r) { r.day.received = r.day.dupes = r.day.sent = 0; }},
      {Period::week, "-S.TXT",
       [](AreaRecord& r) {
         r.week.msgs = r.week.dupes = 0;
         r.week_start.set("961015");
       },
       [](NodeRecord& r) {
         r.week.received = r.week.dupes = r.week.sent = 0;
         r.week_start.set("961015");
       }},
      {Period::month, "-M.TXT",
       [](AreaRecord& r) {
         r.month.msgs = r.month.dupes = 0;
         r.month_start.set("961015");
       },
       [](NodeRecord& r) {
         r.month.received = r.month.dupes = r.month.sent = 0;
         r.month_start.set("961015");
       }},
      {Period::year, "-A.TXT",
       [](AreaRecord& r) {
         r.year.msgs = r.year.dupes = 0;
         r.year_start.set("961015");
       },
       [](NodeRecord& r) {
         r.year.received = r.year.dupes = r.year.sent = 0;
         r.year_start.set("961015");
       }},
      {Period::total, "-T.TXT", [](AreaRecord&) {}, [](NodeRecord&) {}},
  };
  group("EXCLUDED", 'X');
  for (const ResetCase& c : cases) {
    for (const bool force : {true, false}) {
      // Built afresh for each run, because the loops below turn these copies into the expected
      // result. There is a listed record, one long silent and one excluded, since the reset must
      // reach all three.
      AreaStatsFile confs;
      confs.append(area("LISTED", "961014", 5, 6, "961007"));
      confs.append(area("SILENT.FOR.MONTHS", "960214", 7, 8, "960101"));
      confs.append(area("EXCLUDED", "961014", 9, 10, "961007"));
      NodeStatsFile nodes;
      nodes.append(node("1:1/1", "961014", 1, 2, 3, "961007"));
      nodes.append(node("3:1/1", "950101", 4, 5, 6, "950101"));
      nodes.append(node("2:1/1", "961014", 7, 8, 9, "961007"));
      // The run works on its own copies, so confs and nodes keep the state from before it.
      s.confs.file = confs;
      s.nodes.file = nodes;
      s.excluded = Exclusions("X2:");
      s.requested = force;
      run_period_report(s, c.period);
      // With s.requested on, the expected files stay as built: such a run must change nothing.
      if (!force) {
        for (std::size_t i = 0; i < confs.size(); ++i) {
          AreaRecord r = confs[i];
          c.conf(r);
          confs.set(i, r);
        }
        for (std::size_t i = 0; i < nodes.size(); ++i) {
          NodeRecord r = nodes[i];
          c.node(r);
          nodes.set(i, r);
        }
      }
      EXPECT_EQ(s.confs.file.records(), confs.records()) << c.suffix << " force " << force;
      EXPECT_EQ(s.nodes.file.records(), nodes.records()) << c.suffix << " force " << force;
      // The encoded bytes are compared as well, so the form in which the statistics are stored
      // must agree too.
      EXPECT_EQ(s.confs.file.encode(), confs.encode()) << c.suffix << " force " << force;
      EXPECT_EQ(s.nodes.file.encode(), nodes.encode()) << c.suffix << " force " << force;
    }
  }
}

TEST_F(PeriodReports, ForcedReportsCanBeRepeatedAndGiveTheSameFile) {
  s.confs.file.append(area("ONE", "961014", 1, 1));
  // Without the flag the first run would move the month's start to 961015, past the record's last
  // day 961014, and the second report would no longer list it.
  s.requested = true;
  run_period_report(s, Period::month);
  const std::string first = report("-M.TXT");
  run_period_report(s, Period::month);
  EXPECT_EQ(report("-M.TXT"), first);
}

TEST_F(PeriodReports, AReportThatCannotBeWrittenIsAFailureAndResetsNothing) {
  // The directories in this path do not exist, so no report file can be created there.
  s.report_prefix = dir.path() + "/no/such/dir/rep";
  s.confs.file.append(area("ONE", "961014", 1, 1));
  s.nodes.file.append(node("1:1/1", "961014", 1, 1, 1));
  const std::string confs = s.confs.file.encode();
  const std::string nodes = s.nodes.file.encode();
  // s.requested is off, so the day and the week would be ended if the run went on. The exception
  // leaves run_period_report before end_period is reached, so the counts are still there for
  // another attempt.
  EXPECT_THROW(run_period_report(s, Period::day), Failure);
  EXPECT_THROW(run_period_report(s, Period::week), Failure);
  EXPECT_THROW(run_period_report(s, Period::total), Failure);
  EXPECT_EQ(s.confs.file.encode(), confs);
  EXPECT_EQ(s.nodes.file.encode(), nodes);
}

TEST_F(PeriodReports, AnExistingReportIsReplaced) {
  // Longer than the new report and without any CR LF, so old text left at the end would make
  // report_lines fail the test.
  testing_support::spit(s.report_prefix + "-J.TXT", std::string(100000, 'z'));
  run_period_report(s, Period::day);
  EXPECT_EQ(lines("-J.TXT").size(), 25u);
}

}  // namespace
}  // namespace kelvaron
