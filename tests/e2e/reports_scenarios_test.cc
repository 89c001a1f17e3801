// Runs over several days whose reports are compared byte for byte with
// files worked out by hand: a week across a Monday and a month end, and the
// turn of the century.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "store/records.h"
#include "store/stat_file.h"

namespace kelvaron::e2e {
namespace {

struct AreaCount {
  std::string name;
  int msgs;
  int dupes;
};
// The same type serves the received and the sent list. The sent list has no duplicates column, so
// `dupes` goes unused there and the tests pass 0.
struct NodeCount {
  std::string address;
  int msgs;
  int dupes;
};

// Pads on the left: right(12, 5) gives three blanks and "12". A number wider than the field is
// kept whole and pushes the rest of the row to the right; the comparison before the subtraction
// keeps the unsigned difference from wrapping round.
std::string right(int v, std::size_t width) {
  std::string s = std::to_string(v);
  return std::string(width > s.size() ? width - s.size() : 0, ' ') + s;
}

std::string left(const std::string& s, std::size_t width) {
  return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

// A summary log as the tosser writes it: area list, received and sent lists.
std::string summary_log(const std::string& day, const std::vector<AreaCount>& areas,
                        const std::vector<NodeCount>& received, const std::vector<NodeCount>& sent) {
  // Four lines stand between the date line and the first area row, as in the other logs these
  // tests write. Change the heading only if that distance stays the same.
  std::vector<std::string> l = {"Tosser summary", "", "----------  " + day, "", "Area summary", "",
                                "     Nr  Area name" + std::string(41, ' ') + "Msgs  Dupes"};
  int nr = 1;
  for (const AreaCount& a : areas) {
    // Columns count here: 5 for the number, 2 blanks, 50 for the name, 2 blanks, 5 for the
    // messages, 2 blanks, 5 for the duplicates. The name starts in column 8, and the counts end in
    // columns 64 and 71.
    l.push_back(right(nr++, 5) + "  " + left(a.name, 50) + "  " + right(a.msgs, 5) + "  " + right(a.dupes, 5));
  }
  l.push_back("----- " + std::string(65, '-'));
  l.push_back("");
  // An empty list drops its whole section, heading included, so a day without node traffic goes
  // from the area list straight to the closing line.
  if (!received.empty()) {
    l.push_back("Received from:");
    l.push_back("System                      Msgs  Dupes");
    // The address fills 26 columns, so the messages end in column 31 and the duplicates in column
    // 38.
    for (const NodeCount& n : received) l.push_back(left(n.address, 26) + right(n.msgs, 5) + "  " + right(n.dupes, 5));
    l.push_back("");
  }
  if (!sent.empty()) {
    l.push_back("Sent to:");
    l.push_back("System                      Msgs");
    for (const NodeCount& n : sent) l.push_back(left(n.address, 26) + right(n.msgs, 5));
    l.push_back("");
  }
  l.push_back("End of summary");
  return crlf(l);
}

// Reads in binary mode so that line ends reach the comparison unchanged. The check is an EXPECT
// because ASSERT cannot be used in a function that returns a value; a missing file is reported by
// name and yields an empty string.
std::string expected(const std::string& name) {
  std::ifstream in(source_file("tests/e2e/data/reports/" + name), std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs build on each other: the statistics and the configuration left in `dir` by one call are the
// input of the next, so the calls must follow in date order. The log has to be gone after a
// successful run. A failed ASSERT leaves only this helper, and the calling test goes on.
void run_one_day(const NodeDir& dir, const std::string& day, const std::vector<AreaCount>& areas,
                 const std::vector<NodeCount>& received, const std::vector<NodeCount>& sent) {
  dir.write("summary.log", summary_log(day, areas, received, sent));
  const RunResult r = dir.run();
  ASSERT_EQ(r.exit_code, 0) << day << ": " << r.err;
  ASSERT_FALSE(dir.exists("summary.log")) << day;
}

TEST(ReportsScenario, DailyWeeklyAndMonthlyReportsOfAWeekAcrossAMondayAndAMonthEnd) {
  NodeDir dir;
  // No date line follows the two settings, so the first run finds no earlier day to report.
  dir.write("kelvaron.cfg", crlf({"FIC=rep", "FMAIL=areas.dat"}));
  dir.write("areas.dat", area_file({{"FIDO.SYSOP", 1}, {"LINUX.GENERAL", 2}, {"MYNET.CHAT", 4}}));

  // Saturday: the first run writes no report.
  run_one_day(dir, "Sat 26 Oct 96", {{"FIDO.SYSOP", 5, 0}, {"MYNET.CHAT", 10, 1}}, {{"2:250/17", 12, 1}},
              {{"2:250/17", 3, 0}, {"1:1/1", 4, 0}});
  EXPECT_FALSE(dir.exists("rep-J.TXT"));

  run_one_day(dir, "Sun 27 Oct 96", {{"LINUX.GENERAL", 7, 2}, {"MYNET.CHAT", 3, 0}},
              {{"2:250/5", 20, 0}, {"2:250/17", 1, 0}}, {});
  // Each run reports the day of the previous log, so Sunday's run writes Saturday's figures. The
  // week is not over yet, hence no weekly file.
  EXPECT_EQ(dir.read("rep-J.TXT"), expected("week/day2-J.TXT"));
  EXPECT_FALSE(dir.exists("rep-S.TXT"));

  // Monday: the day and the week.
  run_one_day(dir, "Mon 28 Oct 96", {{"FIDO.SYSOP", 2, 0}, {"OLD.AREA", 1, 0}}, {{"1:1/1", 6, 2}}, {{"2:250/5", 9, 0}});
  EXPECT_EQ(dir.read("rep-J.TXT"), expected("week/day3-J.TXT"));
  EXPECT_EQ(dir.read("rep-S.TXT"), expected("week/day3-S.TXT"));
  EXPECT_FALSE(dir.exists("rep-M.TXT"));

  // Two days without a log; Thursday reports Monday.
  run_one_day(dir, "Thu 31 Oct 96", {{"MYNET.CHAT", 40, 5}}, {{"2:250/17", 2, 0}, {"3:10/1", 8, 8}}, {{"3:10/1", 1, 0}});
  EXPECT_EQ(dir.read("rep-J.TXT"), expected("week/day4-J.TXT"));
  // Thursday starts no new week, so the weekly file must still hold what Monday's run wrote.
  EXPECT_EQ(dir.read("rep-S.TXT"), expected("week/day3-S.TXT"));

  // A new month: the day and October.
  run_one_day(dir, "Fri 01 Nov 96", {{"FIDO.SYSOP", 1, 0}}, {}, {});
  EXPECT_EQ(dir.read("rep-J.TXT"), expected("week/day5-J.TXT"));
  EXPECT_EQ(dir.read("rep-M.TXT"), expected("week/day5-M.TXT"));
  EXPECT_FALSE(dir.exists("rep-A.TXT"));

  // October's reset restarted the month on 1 November in every record, and
  // the week that began on Monday 28 October goes on.
  const std::string confs = dir.read("confs.dat");
  // The five logs name four different areas. This check comes before the decoding and the fixed
  // indexes below, which rely on it.
  ASSERT_EQ(confs.size(), 4 * AreaRecord::kSize);
  const AreaStatsFile areas = AreaStatsFile::decode(confs);
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const AreaRecord& a = areas[i];
    EXPECT_EQ(a.month_start.get(), "961101") << a.name.get();
    EXPECT_EQ(a.week_start.get(), "961028") << a.name.get();
    // The log of 1 November holds one message, in FIDO.SYSOP. As that is the first day of the
    // month, day and month counts must agree in every record.
    EXPECT_EQ(a.month.msgs, a.name.get() == "FIDO.SYSOP" ? 1 : 0) << a.name.get();
    EXPECT_EQ(a.day.msgs, a.month.msgs) << a.name.get();
  }
  // Index 2 is MYNET.CHAT, third in name order. Its week holds only Thursday's 40 messages, while
  // its total is 10 + 3 + 40 = 53.
  EXPECT_EQ(areas[2].week.msgs, 40);
  EXPECT_EQ(areas[2].total.msgs, 53);
  const NodeStatsFile nodes = NodeStatsFile::decode(dir.read("nodes.dat"));
  ASSERT_EQ(nodes.size(), 4u);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i].month_start.get(), "961101") << nodes[i].address.get();
    // The last log lists no nodes, so after the reset nothing may remain in the month.
    EXPECT_EQ(nodes[i].month.received + nodes[i].month.dupes + nodes[i].month.sent, 0) << nodes[i].address.get();
  }
}

TEST(ReportsScenario, TheTurnOfTheCentury) {
  NodeDir dir;
  dir.write("kelvaron.cfg", crlf({"FIC=out/stats", "FMAIL=areas.dat"}));
  // Puts the directory of the report prefix in place; a prefix in a missing directory would end
  // the run with an error.
  dir.write("out/keep", "");
  dir.write("areas.dat", area_file({{"FIDO.SYSOP", 1}}));

  run_one_day(dir, "Fri 31 Dec 99", {{"FIDO.SYSOP", 3, 1}}, {{"1:1/1", 2, 0}}, {});

  // 2000 follows 1999: the day, the month and the year are reported.
  run_one_day(dir, "Sat 01 Jan 00", {{"FIDO.SYSOP", 4, 0}, {"Y2K.TEST", 1, 0}}, {}, {{"1:1/1", 5, 0}});
  // The run adds its day as a third line. Written with two year digits, 000101 sorts below 991231,
  // so a plain comparison would take the new day for an older one.
  EXPECT_EQ(dir.read("kelvaron.cfg"), crlf({"FIC=out/stats", "FMAIL=areas.dat", "000101"}));
  EXPECT_EQ(dir.read("out/stats-J.TXT"), expected("century/day2-J.TXT"));
  EXPECT_EQ(dir.read("out/stats-M.TXT"), expected("century/day2-M.TXT"));
  EXPECT_EQ(dir.read("out/stats-A.TXT"), expected("century/day2-A.TXT"));
  EXPECT_FALSE(dir.exists("out/stats-S.TXT"));

  // An area with 0 messages moves the date on without adding traffic, so FIDO.SYSOP stays at 3 + 4
  // = 7 messages for the week.
  run_one_day(dir, "Sun 02 Jan 00", {{"FIDO.SYSOP", 0, 0}}, {}, {});
  EXPECT_EQ(dir.read("out/stats-J.TXT"), expected("century/day3-J.TXT"));

  // The week began on 31 December 1999 and ends in 2000.
  run_one_day(dir, "Mon 03 Jan 00", {{"FIDO.SYSOP", 0, 0}}, {}, {});
  EXPECT_EQ(dir.read("out/stats-J.TXT"), expected("century/day4-J.TXT"));
  EXPECT_EQ(dir.read("out/stats-S.TXT"), expected("century/day4-S.TXT"));
  // No year has ended since 1 January, so the yearly file must be unchanged.
  EXPECT_EQ(dir.read("out/stats-A.TXT"), expected("century/day2-A.TXT"));
}

}  // namespace
}  // namespace kelvaron::e2e
