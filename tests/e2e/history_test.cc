// The traffic history end to end: the example week recorded and shown,
// a node directory without a history left as it was, and histories that
// cannot be used refused before anything changes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "e2e/harness.h"
#include "e2e/history_fixtures.h"
#include "e2e/robust_fixtures.h"
#include "history/content_recording.h"
#include "history/database.h"
#include "history/days.h"
#include "history/older_layout.h"
#include "history/recording.h"
#include "platform/journal.h"

namespace kelvaron::e2e {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes. One that cannot be opened gives an empty string and no error, so a
// wrong path shows up later, in whatever the caller compares or runs on.
std::string read_path(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The example week as scripts/example runs it: one run per log, in order,
// with a total report asked for on 961031 and the last-posted report on
// 961104. Wednesday 961030 has two logs, Saturday 961102 none.
void run_example_week(const NodeDir& dir, bool with_history) {
  dir.write("kelvaron.cfg", read_path(source_file("examples/node/kelvaron.cfg")));
  dir.write("areas.dat", read_path(source_file("examples/node/areas.dat")));
  fs::create_directory(dir.at("reports"));
  // The history has to exist before the first run: a run without history.sqlite beside it counts
  // its log and records nothing, which is the very case that with_history = false sets up.
  if (with_history) init_history(dir);
  std::vector<fs::path> logs;
  for (const auto& e : fs::directory_iterator(source_file("examples/node/logs"))) logs.push_back(e.path());
  // A directory iterator gives files in no set order. The names are days as YYMMDD, so sorting
  // puts them in time order, and 961030-1 and 961030-2 fall between 961029 and 961031.
  std::sort(logs.begin(), logs.end());
  // The tables of expected rows below are worked out from exactly these logs, so a log added to
  // the example or lost from it stops here and not in a long comparison. An ASSERT leaves this
  // function alone, and the caller goes on, which is also why the function returns void.
  ASSERT_EQ(logs.size(), 9u);
  for (const fs::path& log : logs) {
    dir.write("summary.log", read_path(log.string()));
    // The stem is the file name without .log, so the comparisons below pick out the runs of two
    // days; the other seven runs get no argument.
    const std::string name = log.stem().string();
    std::vector<std::string> args;
    if (name == "961031") args = {"/GENERAL"};
    if (name == "961104") args = {"/DERNIER"};
    const RunResult r = dir.run(args);
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
    ASSERT_EQ(r.err, "") << name;
  }
}

// Declared here because the page test of a hub and make_version_one call it, and its definition
// comes further down, beside the histories that cannot be used.
void exec_sql(const std::string& path, const std::string& sql);
std::size_t count_of(const std::string& text, const std::string& what);

// The nine runs of the week are made once and shared by the tests of this suite, since repeating
// them for each test would be slow. A test that changes the history does so in a NodeDir of its
// own, filled from week_->snapshot(); changing the shared one would make later tests depend on the
// order they run in.
class ExampleWeek : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made with new and deleted in TearDownTestSuite, so that the directory exists just while the
    // suite runs and not from the start of the program to its end.
    week_ = new NodeDir;
    run_example_week(*week_, true);
  }
  static void TearDownTestSuite() {
    delete week_;
    week_ = nullptr;
  }
  static NodeDir* week_;
};
NodeDir* ExampleWeek::week_ = nullptr;

// Worked out from the logs: 961030's two logs add up (LINUX.GENERAL 55+12
// messages, 2+1 duplicates; 1:103/705 sent 11+4); 961102 has no log.
const char* const kWeekRows =
    "area 1996-10-27 COOKING 5 0\n"
    "area 1996-10-27 FIDO.SYSOP 12 0\n"
    "area 1996-10-27 MYNET.CHAT 40 2\n"
    "area 1996-10-28 FIDO.SYSOP 8 1\n"
    "area 1996-10-28 LINUX.GENERAL 77 3\n"
    "area 1996-10-28 MYNET.CHAT 31 0\n"
    "area 1996-10-29 BOOKS.SF 4 0\n"
    "area 1996-10-29 MYNET.CHAT 22 1\n"
    "area 1996-10-29 UNLISTED.AREA 3 0\n"
    "area 1996-10-30 FIDO.SYSOP 3 0\n"
    "area 1996-10-30 LINUX.GENERAL 67 3\n"
    "area 1996-10-30 NET.ANNOUNCE 2 0\n"
    "area 1996-10-31 COOKING 9 1\n"
    "area 1996-10-31 MYNET.CHAT 18 0\n"
    "area 1996-11-01 FIDO.SYSOP 6 0\n"
    "area 1996-11-01 LINUX.GENERAL 40 0\n"
    "area 1996-11-01 MYNET.CHAT 25 2\n"
    "area 1996-11-03 BOOKS.SF 2 0\n"
    "area 1996-11-03 COOKING 3 0\n"
    "area 1996-11-04 FIDO.SYSOP 10 0\n"
    "area 1996-11-04 LINUX.GENERAL 61 4\n"
    "area 1996-11-04 MYNET.CHAT 33 1\n"
    "node 1996-10-27 2:250/17 30 1 9\n"
    "node 1996-10-27 2:250/17.1 27 1 0\n"
    "node 1996-10-27 2:320/100 0 0 8\n"
    "node 1996-10-28 1:103/705 26 1 5\n"
    "node 1996-10-28 2:250/17 90 3 20\n"
    "node 1996-10-29 2:250/17 29 1 7\n"
    "node 1996-10-29 2:320/100 0 0 3\n"
    "node 1996-10-30 1:103/705 5 0 15\n"
    "node 1996-10-30 2:250/17 67 3 0\n"
    "node 1996-10-30 2:320/100 0 0 2\n"
    "node 1996-10-31 2:250/17 27 1 4\n"
    "node 1996-11-01 2:250/17 71 2 10\n"
    "node 1996-11-01 2:320/100 0 0 2\n"
    "node 1996-11-03 2:250/17 5 0 0\n"
    "node 1996-11-04 1:103/705 24 1 6\n"
    "node 1996-11-04 2:250/17 80 4 12\n";

// history_rows writes areas, then nodes, then logs, then the version, so cutting at the first "log
// " leaves the area and node lines to compare with kWeekRows as one text, and a row too many fails
// as well as a row missing.
TEST_F(ExampleWeek, HistoryHoldsEveryLogOnceWithTwoLogsOfADayAddedUp) {
  const std::string rows = history_rows(week_->at("history.sqlite"));
  const std::size_t logs = rows.find("log ");
  ASSERT_NE(logs, std::string::npos) << rows;
  EXPECT_EQ(rows.substr(0, logs), kWeekRows);
  // One row per log, with the size of the log file; two on 961030.
  std::vector<std::string> log_lines;
  // From the first log line on, the loop keeps the lines that begin with "log " and so drops the
  // version line at the end. Cutting at the last space takes off the hash and leaves "log
  // 1996-10-27 SIZE", which can be worked out from the example files without hashing them.
  std::istringstream in(rows.substr(logs));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("log ", 0) == 0) log_lines.push_back(line.substr(0, line.rfind(' ')));
  }
  std::vector<std::string> want;
  // The expected day is put together from the first six characters of the name: "961030-2" gives
  // "19" + "96", "10", "30", that is 1996-10-30, and the suffix that tells the two logs of the day
  // apart is ignored.
  for (const char* name : {"961027", "961028", "961029", "961030-1", "961030-2", "961031", "961101", "961103",
                           "961104"}) {
    const std::string day = std::string("19") + name[0] + name[1] + "-" + name[2] + name[3] + "-" + name[4] + name[5];
    want.push_back("log " + day + " " +
                   std::to_string(fs::file_size(source_file("examples/node/logs/" + std::string(name) + ".log"))));
  }
  // The history lists the two logs of 961030 by size, not by name, so the expected lines are
  // sorted too. This sort compares text: it agrees with the history's as long as the two sizes
  // come in the same order as text and as numbers, which 99 and 100 would not.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(log_lines, want);
  EXPECT_NE(rows.find("\n4\n"), std::string::npos) << "schema version";
}

TEST_F(ExampleWeek, CsvOfAreasAndNodes) {
  // Both bounds belong to the range: rows of 1996-10-30 and of 1996-11-01 are expected, those of
  // the 29th and of November 3 are not.
  const RunResult areas = history_tool(*week_, {"csv", "--since", "1996-10-30", "--until", "1996-11-01"});
  ASSERT_EQ(areas.exit_code, 0) << areas.err;
  EXPECT_EQ(areas.out,
            "day,area,msgs,dupes\r\n"
            "1996-10-30,FIDO.SYSOP,3,0\r\n"
            "1996-10-30,LINUX.GENERAL,67,3\r\n"
            "1996-10-30,NET.ANNOUNCE,2,0\r\n"
            "1996-10-31,COOKING,9,1\r\n"
            "1996-10-31,MYNET.CHAT,18,0\r\n"
            "1996-11-01,FIDO.SYSOP,6,0\r\n"
            "1996-11-01,LINUX.GENERAL,40,0\r\n"
            "1996-11-01,MYNET.CHAT,25,2\r\n");
  const RunResult nodes = history_tool(*week_, {"csv", "--nodes"});
  ASSERT_EQ(nodes.exit_code, 0) << nodes.err;
  std::string want = "day,node,received,dupes,sent\r\n";
  // The expected node rows come from kWeekRows, so the CSV and the history are held to the same
  // numbers. "node 1996-10-27 2:250/17 30 1 9" loses its first five characters and has its spaces
  // turned into commas: "1996-10-27,2:250/17,30,1,9". This works because no address holds a space
  // and the columns are in the same order in both.
  std::istringstream in(kWeekRows);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("node ", 0) != 0) continue;
    std::string row = line.substr(5);
    std::replace(row.begin(), row.end(), ' ', ',');
    want += row + "\r\n";
  }
  EXPECT_EQ(nodes.out, want);
  // The whole history, every day in order.
  const RunResult all = history_tool(*week_, {"csv"});
  // One header line and the 22 area rows of kWeekRows.
  EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 23);
}

const char* const kTopHeader =
    "\r\n"
    "                       Traffic Statistics (Kelvaron) v1.00\r\n"
    "                                  OS/2 version\r\n"
    "                           Echomail traffic statistics\r\n"
    "                                  ------------\r\n";

TEST_F(ExampleWeek, TopOfTheLastSevenDays) {
  // Without options top lists areas over 7 days. The window counts its last day, so it runs from
  // October 29 to November 4 and leaves out the 27th and 28th: LINUX.GENERAL has 67 + 40 + 61 =
  // 168 messages and not the 245 of the whole week.
  const RunResult areas = history_tool(*week_, {"top"});
  ASSERT_EQ(areas.exit_code, 0) << areas.err;
  EXPECT_EQ(areas.out,
            std::string(kTopHeader) +
                "                                 Busiest Areas\r\n"
                "                                     ------\r\n"
                "            Last 7 days from October 29, 1996 to November 04, 1996            \r\n"
                "                                     ------\r\n"
                "                                 Echomail Areas\r\n"
                "\r\n"
                "Area name                                                      Msgs      Dupes\r\n"
                "------------------------------------------------------------------------------\r\n"
                "LINUX.GENERAL                                                   168          7\r\n"
                "MYNET.CHAT                                                       98          4\r\n"
                "FIDO.SYSOP                                                       19          0\r\n"
                "COOKING                                                          12          1\r\n"
                "BOOKS.SF                                                          6          0\r\n"
                "UNLISTED.AREA                                                     3          0\r\n"
                "NET.ANNOUNCE                                                      2          0\r\n"
                "------------------------------------------------------------------------------\r\n"
                "Total of the 7 days                                             308         12\r\n"
                "\r\n");
  // The limit cuts the lines listed and not the sums. 2:320/100 is left out, yet its 7 sent
  // messages are in the total: 33 + 21 + 7 = 61. The percentages are shares of that full total,
  // 279 of 308 received being 90.58 and 33 of 61 sent being 54.10, so the lines shown need not add
  // up to 100.
  const RunResult nodes = history_tool(*week_, {"top", "--nodes", "--days", "7", "--limit", "2"});
  ASSERT_EQ(nodes.exit_code, 0) << nodes.err;
  EXPECT_EQ(nodes.out,
            std::string(kTopHeader) +
                "                                 Busiest Nodes\r\n"
                "                                     ------\r\n"
                "            Last 7 days from October 29, 1996 to November 04, 1996            \r\n"
                "                                     ------\r\n"
                "                                     Nodes\r\n"
                "\r\n"
                "System                       % Received      % Sent          %    Dupes\r\n"
                "-----------------------------------------------------------------------\r\n"
                "2:250/17                 90.58      279  54.10       33  91.67       11\r\n"
                "1:103/705                 9.42       29  34.43       21   8.33        1\r\n"
                "-----------------------------------------------------------------------\r\n"
                "Total of the 7 days                 308              61              12\r\n"
                "\r\n");
  // The window ends at the history's last day, whatever the clock says; a
  // day is that day alone.
  const RunResult one = history_tool(*week_, {"top", "--days", "1", "--limit", "1"});
  EXPECT_NE(one.out.find("Last 1 day from November 04, 1996 to November 04, 1996"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("LINUX.GENERAL                                                    61          4\r\n"),
            std::string::npos)
      << one.out;
}

// The search goes on one character after the start of a find, not after its end, so overlapping
// finds count: "aa" is in "aaa" twice. The texts counted in this file cannot overlap themselves. A
// text that begins with a newline, such as "\nlog ", misses a match on the very first line.
std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The number of points of each polyline of a class, in document order.
std::vector<std::size_t> polyline_points(const std::string& dom, const std::string& cls) {
  std::vector<std::size_t> out;
  // The class goes into the pattern as it is, so it must hold no character that means something in
  // a regular expression. The pattern also fixes the attributes: points has to follow class
  // directly, and class has to be exactly this one name.
  const std::regex re("<polyline class=\"" + cls + "\" points=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), re); it != std::sregex_iterator(); ++it) {
    const std::string points = (*it)[1];
    // Points are written as pairs with one space between them, so a list with 8 spaces has 9
    // points. An empty list has to be told apart, or it would count as one point.
    out.push_back(points.empty() ? 0 : count_of(points, " ") + 1);
  }
  return out;
}

// The shell's command -v ends with 0 when the program is on the path. Its output is thrown away so
// that the test log stays readable.
bool have_chromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// Runs the browser without a window and with its profile inside `dir`, so that it neither reads
// nor changes a user's own profile. The sandbox is off because chromium refuses to start as root
// with it, and shared memory is kept out of /dev/shm, which is often too small in a container.
// Logging to stderr is what brings the page's console messages into RunResult::err, where the page
// test looks for them.
RunResult chromium(const NodeDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--headless",  "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                                  "--hide-scrollbars", "--enable-logging=stderr", "--v=0",
                                  "--user-data-dir=" + dir.at("chromium-profile")};
  all.insert(all.end(), args.begin(), args.end());
  return dir.run_program("chromium", all);
}

// What imports of message bases left for the week's last two days: three
// posters of two areas, one with a name in UTF-8 and one with markup.
void add_week_content(const std::string& history) {
  // The messages differ in what the page adds up: area, poster, subject, bytes, weekday and hour.
  // Address and software are the same for all. The weekday is given by hand and counts from Sunday
  // as 0, so Monday is 1; it is not worked out from written_day, which stays at the Sunday for the
  // messages of both days.
  const auto m = [](const char* area, const char* poster, const char* subject, std::uint32_t text,
                    std::uint32_t quoted, int weekday, int hour) {
    PostedMessage p;
    p.area = area;
    p.poster = poster;
    p.address = "2:250/17";
    p.subject = subject;
    p.software = "GoldED+ 1.1.5";
    p.text_bytes = text;
    p.quoted_bytes = quoted;
    p.written_day = 19961103;
    p.written_weekday = weekday;
    p.written_hour = hour;
    return p;
  };
  HistoryDb db(history, HistoryDb::Mode::write);
  // The numbers are chosen for the page test. Jörg Weiß has 800 + 600 + 400 = 1800 bytes of text
  // over the two days, 500 of them quoted, which is 27.78 percent. "Kernel 2.0", "Re: Kernel 2.0"
  // and "Re^2: Kernel 2.0" must become one subject with three messages.
  ContentDay sunday;
  sunday.day = 19961103;
  sunday.messages = {m("LINUX.GENERAL", "J\xC3\xB6rg Wei\xC3\x9F", "Kernel 2.0", 800, 200, 0, 21),
                     m("LINUX.GENERAL", "J\xC3\xB6rg Wei\xC3\x9F", "Re: Kernel 2.0", 600, 300, 0, 22),
                     m("FIDO.SYSOP", "<b>Bob</b>", "Nodelist", 300, 0, 0, 9)};
  record_content_day(db, sunday, "import-sunday");
  ContentDay monday;
  monday.day = 19961104;
  monday.messages = {m("LINUX.GENERAL", "Ann Smith", "Re^2: Kernel 2.0", 500, 100, 1, 7),
                     m("LINUX.GENERAL", "J\xC3\xB6rg Wei\xC3\x9F", "Modules", 400, 0, 1, 21)};
  record_content_day(db, monday, "import-monday");
  // One commit covers both days. Left out, the page would have no content section to look at.
  db.commit();
}

// The tick labels of a chart's value axis (label, x where it ends) and the
// x of the axis title beside them.
struct AxisTexts {
  std::vector<std::pair<std::string, double>> labels;
  double title = 0;
};
std::vector<AxisTexts> value_axes(const std::string& dom) {
  std::vector<AxisTexts> charts;
  // A value label is told from the other texts of a chart by being anchored at its end and by
  // holding nothing but digits, a point and the letters k, M and G. A day such as 1996-10-27 has
  // dashes and does not match.
  const std::regex label("<text x=\"([0-9.]+)\" y=\"[0-9.]+\" text-anchor=\"end\">([0-9.kMG]+)</text>");
  const std::regex title("<text class=\"axis-title\" transform=\"translate\\(([0-9.]+) ");
  // The closing quote is part of the search: the heat maps have the class "chart heat" and are
  // passed over, since their axis shows weekdays and not values.
  for (std::size_t at = dom.find("<svg class=\"chart\""); at != std::string::npos;
       at = dom.find("<svg class=\"chart\"", at + 1)) {
    // Cutting the text at the end of this drawing keeps the labels and the title of the next chart
    // from being taken for this one's.
    const std::string chart = dom.substr(at, dom.find("</svg>", at) - at);
    AxisTexts a;
    for (auto it = std::sregex_iterator(chart.begin(), chart.end(), label); it != std::sregex_iterator(); ++it) {
      a.labels.emplace_back((*it)[2], std::stod((*it)[1]));
    }
    std::smatch m;
    if (std::regex_search(chart, m, title)) a.title = std::stod(m[1]);
    charts.push_back(a);
  }
  return charts;
}

// Every value label starts far enough right of its chart's rotated title
// (11-pixel text: glyphs at most 7 pixels wide, 5 below the baseline) to
// stay clear of it.
void expect_labels_clear_of_titles(const std::string& dom) {
  const std::vector<AxisTexts> charts = value_axes(dom);
  // Without a chart the loop below would check nothing and the test would pass.
  ASSERT_FALSE(charts.empty());
  for (const AxisTexts& a : charts) {
    ASSERT_GT(a.title, 0);
    for (const auto& [text, end] : a.labels) {
      // A label ends at `end` and is at most 7 pixels a character wide, so "2.5M" starts no
      // further left than end - 28. The title reaches 5 pixels to the right of its x, and 4 more
      // are asked for as a gap: with a title at 12, a label of four characters has to end at 49 or
      // further right.
      EXPECT_GE(end - 7.0 * static_cast<double>(text.size()), a.title + 5 + 4) << text;
    }
  }
}

TEST_F(ExampleWeek, PageLoadsInABrowserWithEveryChartAndNumber) {
  if (!have_chromium()) GTEST_SKIP() << "chromium is not installed (scripts/test installs it)";
  NodeDir scratch;
  // The content added next would change the history that the other tests share, so this test works
  // on a copy. Names in a snapshot can lie in a subdirectory, and its parents are made before the
  // file is written.
  for (const auto& [name, bytes] : week_->snapshot()) {
    fs::create_directories(fs::path(scratch.at(name)).parent_path());
    scratch.write(name, bytes);
  }
  add_week_content(scratch.at("history.sqlite"));
  const RunResult page = history_tool(scratch, {"html", scratch.at("traffic.html")});
  ASSERT_EQ(page.exit_code, 0) << page.err;
  const std::string html = scratch.read("traffic.html");
  // Self-contained: nothing to fetch, nothing to run.
  for (const char* fetch : {"<script", "http://", "https://", "<link", "<img", "url("}) {
    EXPECT_EQ(html.find(fetch), std::string::npos) << fetch;
  }
  const std::string url = "file://" + scratch.at("traffic.html");
  // The browser prints the document as it understood it, after parsing. The searches below
  // therefore run on markup the browser has written out again, and a tag the page left unclosed
  // would show up as elements in other places.
  const RunResult dom = chromium(scratch, {"--dump-dom", url});
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  for (const char* problem : {"CONSOLE", "Uncaught", "Failed to load", "ERR_"}) {
    EXPECT_EQ(dom.err.find(problem), std::string::npos) << problem << " in:\n" << dom.err;
  }
  const std::string& d = dom.out;
  // The 90 days asked for start at the history's first day: 9 days.
  EXPECT_NE(d.find("All 9 days of the history: 1996-10-27 to 1996-11-04."), std::string::npos);
  // Totals: one bar of messages and one of duplicates for each day.
  EXPECT_EQ(count_of(d, "<rect class=\"bar msgs\""), 9u);
  EXPECT_EQ(count_of(d, "<rect class=\"bar dupes\""), 9u);
  EXPECT_NE(d.find("<title>1996-10-30: 72 messages</title>"), std::string::npos);  // 3 + 67 + 2
  EXPECT_NE(d.find("<title>1996-11-02: 0 messages</title>"), std::string::npos);
  // The sum of the 22 area rows of kWeekRows: 57, 116, 29, 72, 27, 71, 5 and 104 messages by day.
  EXPECT_NE(d.find("<p>481 messages and 18 duplicates in 9 days.</p>"), std::string::npos);
  // The seven areas, busiest first, each with a line of 9 days.
  EXPECT_EQ(polyline_points(d, "spark"), std::vector<std::size_t>(7, 9));
  EXPECT_LT(d.find(">LINUX.GENERAL<"), d.find(">MYNET.CHAT<"));
  // 77 + 67 + 40 + 61 messages and 3 + 3 + 0 + 4 duplicates, now over all nine days.
  EXPECT_NE(d.find("<td class=\"name\">LINUX.GENERAL</td><td class=\"n\">245</td><td class=\"n wide\">10</td>"),
            std::string::npos);
  // Four links, each with a line received and a line sent.
  EXPECT_EQ(count_of(d, "<figure class=\"link\">"), 4u);
  EXPECT_EQ(polyline_points(d, "received"), std::vector<std::size_t>(4, 9));
  EXPECT_EQ(polyline_points(d, "sent"), std::vector<std::size_t>(4, 9));
  EXPECT_NE(d.find("Received 399 (15 duplicates), sent 62"), std::string::npos);  // 2:250/17
  // Axis titles and legends on every chart.
  EXPECT_EQ(count_of(d, ">Day</text>"), 5u);
  EXPECT_EQ(count_of(d, "<g class=\"legend\">"), 5u);
  expect_labels_clear_of_titles(d);
  // Silent the longest: UNLISTED.AREA last had mail on 961029, six days
  // before the last day.
  EXPECT_NE(d.find("<td class=\"name\">UNLISTED.AREA</td><td>1996-10-29</td><td class=\"n\">6</td>"),
            std::string::npos);
  // The whole node's posters (the name in UTF-8, the markup as text), with
  // their quoted share, and its subjects, replies folded.
  const std::size_t content = d.find("<section id=\"content\">");
  ASSERT_NE(content, std::string::npos);
  EXPECT_NE(d.find("<p>5 messages of 3 posters, read from the message bases.</p>", content), std::string::npos);
  EXPECT_NE(d.find("<tr><td class=\"name\">J\xC3\xB6rg Wei\xC3\x9F</td><td class=\"wide\">2:250/17</td>"
                   "<td class=\"n\">3</td><td class=\"n\">27.78%</td></tr>",
                   content),
            std::string::npos);
  EXPECT_NE(d.find("<td class=\"name\">&lt;b&gt;Bob&lt;/b&gt;</td>", content), std::string::npos);
  EXPECT_NE(d.find("<tr><td class=\"name\">Kernel 2.0</td><td class=\"n\">3</td></tr>", content), std::string::npos);
  // Hours by weekday: 7 rows of 24 cells, the exact count in each title.
  const std::size_t chart = d.find("<svg class=\"chart heat\" id=\"chart-hours\"");
  ASSERT_NE(chart, std::string::npos);
  const std::string heat = d.substr(chart, d.find("</svg>", chart) - chart);
  // Without the closing quote the search finds all cells, 7 times 24. With it, in the next check,
  // it finds those of the plain class alone, so a cell without messages has to carry a second
  // class name. Sunday at 9, 21 and 22 and Monday at 7 and 21 make the five.
  EXPECT_EQ(count_of(heat, "<rect class=\"cell"), 168u);
  EXPECT_EQ(count_of(heat, "<rect class=\"cell\""), 5u);  // the five hours with messages
  EXPECT_NE(heat.find("<title>Sunday 21:00-21:59: 1 message</title>"), std::string::npos);
  EXPECT_NE(heat.find("<title>Monday 07:00-07:59: 1 message</title>"), std::string::npos);
  // The week starts on Monday on the page, though the recorded weekday numbers start with Sunday.
  EXPECT_LT(heat.find(">Mon</text>"), heat.find(">Sun</text>"));
  EXPECT_NE(heat.find(">Hour written</text>"), std::string::npos);
  // Per area: the two areas with content, busiest first.
  const std::size_t areas = d.find("<section id=\"area-content\">");
  ASSERT_NE(areas, std::string::npos);
  EXPECT_EQ(count_of(d, "<details class=\"area\">"), 2u);
  EXPECT_NE(d.find("<summary>LINUX.GENERAL: 4 messages of 2 posters</summary>", areas), std::string::npos);
  EXPECT_LT(d.find("<summary>LINUX.GENERAL"), d.find("<summary>FIDO.SYSOP: 1 message of 1 poster</summary>"));
  // One heat map for the whole node and one for each of the two areas with content.
  EXPECT_EQ(count_of(d, "<svg class=\"chart heat\""), 3u);

  // Pictures for a person to look at: a wide screen and a phone.
  const std::string build = KELVARON_BUILD_DIR;
  // The pictures go to the build directory because the scratch directory does not outlast the
  // test. A screenshot shows what fits in the window and no more, so the windows are made tall
  // enough for a long page.
  for (const auto& [file, size] : {std::pair{"history-page-wide.png", "1280,3600"},
                                   std::pair{"history-page-phone.png", "390,5200"}}) {
    const RunResult shot =
        chromium(scratch, {"--screenshot=" + build + "/" + file, std::string("--window-size=") + size, url});
    EXPECT_EQ(shot.exit_code, 0) << shot.err;
    EXPECT_TRUE(fs::exists(build + "/" + file)) << file;
  }
}

// The areas silent the longest, read from the page's own text: longest
// silent first, then by name; an area without a message in the window was
// silent for longer than the window.
TEST_F(ExampleWeek, PageListsTheAreasSilentTheLongest) {
  const auto row = [](const std::string& name, const std::string& last, const std::string& days) {
    return "<tr><td class=\"name\">" + name + "</td><td>" + last + "</td><td class=\"n\">" + days + "</td></tr>";
  };
  // Days of silence are counted back from 1996-11-04, the last day of the history: October 29 is 6
  // days before it. With 3 days the window starts on November 2, so NET.ANNOUNCE and UNLISTED.AREA
  // have no message in it and get "before 1996-11-02" and "more than 3". Areas with mail on the
  // last day, such as MYNET.CHAT, are not silent and are in none of the lists.
  const struct {
    const char* days;
    std::string rows;
  } cases[] = {
      {"90", row("UNLISTED.AREA", "1996-10-29", "6") + row("NET.ANNOUNCE", "1996-10-30", "5") +
                 row("BOOKS.SF", "1996-11-03", "1") + row("COOKING", "1996-11-03", "1")},
      {"3", row("NET.ANNOUNCE", "before 1996-11-02", "more than 3") +
                row("UNLISTED.AREA", "before 1996-11-02", "more than 3") + row("BOOKS.SF", "1996-11-03", "1") +
                row("COOKING", "1996-11-03", "1")},
      {"1", row("BOOKS.SF", "before 1996-11-04", "more than 1") + row("COOKING", "before 1996-11-04", "more than 1") +
                row("NET.ANNOUNCE", "before 1996-11-04", "more than 1") +
                row("UNLISTED.AREA", "before 1996-11-04", "more than 1")},
  };
  NodeDir scratch;
  for (const auto& c : cases) {
    // The page is written to the scratch directory, so the shared week gains no file from it.
    const RunResult page = history_tool(*week_, {"html", "--days", c.days, scratch.at("traffic.html")});
    ASSERT_EQ(page.exit_code, 0) << page.err;
    const std::string html = scratch.read("traffic.html");
    const std::size_t from = html.find("<section id=\"silent\">");
    ASSERT_NE(from, std::string::npos) << c.days;
    const std::size_t to = html.find("</section>", from);
    // The whole section is compared and not searched, so an area listed too often or in the wrong
    // place fails as well.
    EXPECT_EQ(html.substr(from, to - from),
              "<section id=\"silent\"><h2>Areas silent the longest</h2><div class=\"scroll\"><table><thead><tr>"
              "<th>Area</th><th>Last message</th><th class=\"n\">Days silent</th></tr></thead><tbody>" +
                  c.rows + "</tbody></table></div>")
        << c.days;
  }
}

// A hub's traffic: numbers of nine digits grouped for reading (exact in the
// titles), short labels on the axes that keep clear of the axis titles.
TEST(HistoryPage, AHubsNumbersAreGroupedAndItsAxesReadable) {
  if (!have_chromium()) GTEST_SKIP() << "chromium is not installed (scripts/test installs it)";
  NodeDir dir;
  init_history(dir);
  // All rows go in as one transaction. Without BEGIN each of the 285 inserts of the loop would be
  // a transaction of its own and would wait for the disk.
  std::string sql = "BEGIN; INSERT INTO areas (name) VALUES ('HUB.AREA'); INSERT INTO nodes (address) VALUES "
                    "('2:250/1');";
  // 95 days are five more than the page shows by default, so the first five must be left out. The
  // messages grow by one a day, so a window that is off by a day gives another sum.
  for (int d = 0; d < 95; ++d) {
    // Days are numbers of the form YYYYMMDD, which cannot be added to: 20261001 + 31 is no day.
    // Going through a count of days gives 20261101.
    const int day = day_of_count(day_count(20261001) + d);
    const std::string n = std::to_string(2890072 + d);
    sql += "INSERT INTO area_days VALUES (" + std::to_string(day) + ", 1, " + n + ", 1234);"
           "INSERT INTO node_days VALUES (" + std::to_string(day) + ", 1, " + n + ", 0, 1200000);"
           "INSERT INTO logs VALUES ('r" + std::to_string(d) + "', " + std::to_string(day) + ", 0, '0', 'now');";
  }
  exec_sql(dir.at("history.sqlite"), sql + "COMMIT;");
  keep_totals_of_rows(dir.at("history.sqlite"));
  const RunResult page = history_tool(dir, {"html", dir.at("traffic.html")});
  ASSERT_EQ(page.exit_code, 0) << page.err;
  const RunResult dom = chromium(dir, {"--dump-dom", "file://" + dir.at("traffic.html")});
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  const std::string& d = dom.out;
  EXPECT_NE(d.find("The last 90 days of the history: 2026-10-06 to 2027-01-03."), std::string::npos);
  // 90 days of 2890077 to 2890166 messages: the sums grouped in threes.
  const std::string grouped = "260\u202f110\u202f935 messages and 111\u202f060 duplicates in 90 days.";
  EXPECT_NE(d.find("<p>" + grouped + "</p>"), std::string::npos) << d.substr(d.find("<section id=\"totals\">"), 300);
  EXPECT_NE(d.find("<td class=\"n\">2\u202f890\u202f166</td>"), std::string::npos);
  EXPECT_NE(d.find("<title>2027-01-03: 2890166 messages</title>"), std::string::npos);
  std::vector<std::string> labels;
  for (const AxisTexts& a : value_axes(d)) {
    for (const auto& l : a.labels) labels.push_back(l.first);
  }
  // Two charts, the totals and the one link, with three ticks each. The highest day has 2890166
  // messages, so the axis has to go past 2.5M and ends at 5M.
  EXPECT_EQ(labels, (std::vector<std::string>{"0", "2.5M", "5M", "0", "2.5M", "5M"}));
  expect_labels_clear_of_titles(d);
  const std::string build = KELVARON_BUILD_DIR;
  const RunResult shot = chromium(dir, {"--screenshot=" + build + "/history-page-hub.png", "--window-size=1280,1400",
                                        "file://" + dir.at("traffic.html")});
  EXPECT_EQ(shot.exit_code, 0) << shot.err;
}

// Without a history the week leaves exactly the files it leaves today, and
// with one, the same files and the history.
TEST_F(ExampleWeek, WithoutAHistoryNothingChanges) {
  NodeDir plain;
  run_example_week(plain, false);
  std::map<std::string, std::string> with = week_->snapshot();
  // The count that erase returns shows that the week did have a history. Then the two maps must
  // agree in file names and in bytes, so a journal or a temporary file left behind by recording
  // would fail here too.
  EXPECT_EQ(with.erase("history.sqlite"), 1u);
  EXPECT_EQ(plain.snapshot(), with);
}

TEST_F(ExampleWeek, PurgeClearsTheCountersNotTheHistory) {
  NodeDir dir;
  for (const auto& [name, bytes] : week_->snapshot()) {
    fs::create_directories(fs::path(dir.at(name)).parent_path());
    dir.write(name, bytes);
  }
  const std::string before = history_rows(dir.at("history.sqlite"));
  // This log was counted in the week already. Given again it is a new log to the run, which makes
  // the change easy to foresee: the numbers of 1996-11-04 double.
  dir.write("summary.log", read_path(source_file("examples/node/logs/961104.log")));
  const RunResult r = dir.run({"/PURGE"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string after = history_rows(dir.at("history.sqlite"));
  // The history kept every day and took the new log on top.
  EXPECT_NE(after.find("area 1996-10-27 COOKING 5 0\n"), std::string::npos);
  // 61 + 61 messages and 4 + 4 duplicates: the new log is added to the day's row and does not
  // replace it.
  EXPECT_NE(after.find("area 1996-11-04 LINUX.GENERAL 122 8\n"), std::string::npos) << after;
  EXPECT_EQ(count_of(after, "\nlog "), count_of(before, "\nlog ") + 1);
}

// The week's history as kelvaron 1.00 left it: the tables of version 1
// only.
void make_version_one(const std::string& path) {
  exec_sql(path,
           std::string(kOneRowPerDayAndKey) +
               "DROP VIEW poster_history; DROP VIEW subject_history; DROP VIEW software_history; DROP VIEW hour_history;"
               "DROP TABLE poster_days; DROP TABLE subject_days; DROP TABLE software_days; DROP TABLE hour_days;"
               "DROP TABLE posters; DROP TABLE subjects; DROP TABLE software; DROP TABLE imports;"
               "DROP TABLE week_totals; DROP TABLE day_totals; PRAGMA user_version = 1; VACUUM;");
}

// Takes off the last line, the version. In "log x\n4\n" the search starts at the 4, two places
// from the end, and so finds the newline before it and not the one after: "log x" is left, without
// a newline.
std::string without_version(const std::string& rows) { return rows.substr(0, rows.rfind('\n', rows.size() - 2)); }

// An older history is upgraded in place, keeping every day: by init, or by
// the first run that records a day; read, it stays as it is.
TEST_F(ExampleWeek, AHistoryOfVersionOneIsUpgradedInPlace) {
  const auto copy_of_week = [](NodeDir& dir) {
    for (const auto& [name, bytes] : week_->snapshot()) {
      fs::create_directories(fs::path(dir.at(name)).parent_path());
      dir.write(name, bytes);
    }
    make_version_one(dir.at("history.sqlite"));
  };
  const std::string week = history_rows(week_->at("history.sqlite"));
  {
    NodeDir dir;
    copy_of_week(dir);
    // Reading comes before the upgrade: the old history must list the same as the current one, and
    // its version must still be 1 afterwards, which shows that a reader does not upgrade what it
    // opens.
    const RunResult top = history_tool(dir, {"top"});
    EXPECT_EQ(top.exit_code, 0) << top.err;
    EXPECT_EQ(top.out, history_tool(*week_, {"top"}).out);
    EXPECT_NE(history_rows(dir.at("history.sqlite")).find("\n1\n"), std::string::npos);
    const RunResult init = history_tool(dir, {"init"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    EXPECT_EQ(init.out, "kelvaron-history: upgraded history.sqlite to version 4; its days are kept\n");
    const std::string rows = history_rows(dir.at("history.sqlite"));
    // The rows hold the version as their last line, so this one comparison covers the days kept
    // and the step from 1 to 4.
    EXPECT_EQ(rows, week);
    // Nothing is done with the result. The statement has to succeed, which it does if poster_days,
    // dropped by make_version_one, is there again.
    exec_sql(dir.at("history.sqlite"), "SELECT count(*) FROM poster_days");
    // Once upgraded, init refuses as it does for any history.
    const RunResult again = history_tool(dir, {"init"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  }
  {
    NodeDir dir;
    copy_of_week(dir);
    // This part has no init: the run finds version 1, upgrades it and records its log. The log is
    // the last one of the week again, so 61 and 4 become 122 and 8, which needs both the old rows
    // and the new ones.
    dir.write("summary.log", read_path(source_file("examples/node/logs/961104.log")));
    const RunResult r = dir.run();
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string rows = history_rows(dir.at("history.sqlite"));
    EXPECT_NE(rows.find("area 1996-11-04 LINUX.GENERAL 122 8\n"), std::string::npos) << rows;
    EXPECT_TRUE(rows.ends_with("\n4\n")) << rows;
    // history_rows puts a failed query into its text as an "error: " line, so this shows that all
    // its queries worked on the upgraded file.
    EXPECT_EQ(without_version(rows).find("error"), std::string::npos);
  }
}

// The rows a query gives, a line each, columns separated by '|'.
std::string query_rows(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "cannot open";
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    out = std::string("error: ") + sqlite3_errmsg(db);
  } else {
    while (sqlite3_step(s) == SQLITE_ROW) {
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, c));
        out += (c == 0 ? "" : "|") + std::string(text == nullptr ? "NULL" : text) + ":" +
               std::to_string(sqlite3_column_type(s, c));
      }
      out += "\n";
    }
  }
  // When preparing failed, s is still null, and finalizing null does nothing, so both branches can
  // end here.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// What each kelvaron-history command gives in `dir`: exit code, stderr,
// stdout and, for html, the page it wrote.
std::vector<std::string> tool_outputs(const NodeDir& dir, const std::vector<std::vector<std::string>>& commands) {
  std::vector<std::string> out;
  for (std::vector<std::string> args : commands) {
    const bool page = args[0] == "html";
    if (page) args.push_back(dir.at("page.html"));
    const RunResult r = history_tool(dir, args);
    out.push_back(std::to_string(r.exit_code) + r.err + r.out + (page ? read_path(dir.at("page.html")) : ""));
  }
  return out;
}

// Each query with the rows it gives.
std::vector<std::string> query_results(const std::string& path, const std::vector<std::string>& queries) {
  std::vector<std::string> out;
  // The query stands in front of its rows, so that a failed comparison says which query it was.
  for (const std::string& q : queries) out.push_back(q + "\n" + query_rows(path, q));
  return out;
}

// The example week as the programs of version 3 recorded it reads the same
// as the week recorded now, before and after its upgrade; the tables of one
// row per day and key, views now, give the same rows, and so do the queries
// the man page and the file formats give as examples.
TEST_F(ExampleWeek, AHistoryOfVersionThreeReadsTheSameBeforeAndAfterItsUpgrade) {
  NodeDir dir;
  for (const auto& [name, bytes] : week_->snapshot()) {
    fs::create_directories(fs::path(dir.at(name)).parent_path());
    dir.write(name, bytes);
  }
  // The file has to go first: SQLite would open the one copied from the week, and the CREATE
  // statements of the script would meet tables that exist. With no file, opening makes an empty
  // one.
  fs::remove(dir.at("history.sqlite"));
  exec_sql(dir.at("history.sqlite"), read_path(source_file("tests/history/data/version3_week.sql")));
  const std::string path = dir.at("history.sqlite");
  const std::vector<std::vector<std::string>> commands = {
      {"top"},
      {"top", "--nodes", "--days", "10"},
      {"top", "--days", "9", "--sort", "per-day"},
      {"top", "--nodes", "--days", "12", "--sort", "last"},
      {"csv"},
      {"csv", "--nodes", "--since", "1996-10-29", "--until", "1996-11-03"},
      {"html", "--days", "9"},
  };
  // Some of these have no ORDER BY, and their rows are still compared in the order they come. The
  // views must therefore give rows in the order the tables did, on top of the same values, since
  // queries written by users may have come to lean on it.
  const std::vector<std::string> queries = {
      "SELECT * FROM area_days",
      "SELECT * FROM node_days",
      "SELECT * FROM area_days WHERE day = 19961030 ORDER BY area DESC",
      "SELECT area, count(*), sum(msgs), sum(dupes), min(day), max(day) FROM area_days GROUP BY area",
      "SELECT node, sum(received), sum(dupes), sum(sent) FROM node_days WHERE node = 4 GROUP BY node",
      "SELECT * FROM area_history ORDER BY day, area",
      "SELECT * FROM node_history ORDER BY day, node",
      "SELECT day, msgs FROM area_history WHERE area = 'FIDO.SYSOP'",
      "SELECT day, msgs FROM area_history WHERE area = 'FIDO.SYSOP' ORDER BY day",
      "SELECT node, sum(received), sum(sent) FROM node_history WHERE day >= '1996-10-30' GROUP BY node",
      "SELECT poster, sum(msgs) FROM poster_history WHERE area = 'FIDO.SYSOP' GROUP BY poster, address",
  };
  const std::vector<std::string> now = tool_outputs(*week_, commands);
  const std::vector<std::string> rows_before = query_results(path, queries);
  EXPECT_EQ(tool_outputs(dir, commands), now);
  EXPECT_EQ(query_rows(path, "PRAGMA user_version"), "3:1\n") << "a reader leaves it as it is";
  // area_days and node_days hold ids and not names, so this also asks that both histories gave the
  // same ids to the same areas and nodes.
  EXPECT_EQ(query_results(week_->at("history.sqlite"), queries), rows_before);

  const RunResult init = history_tool(dir, {"init"});
  ASSERT_EQ(init.exit_code, 0) << init.err;
  EXPECT_EQ(init.out, "kelvaron-history: upgraded history.sqlite to version 4; its days are kept\n");
  EXPECT_EQ(query_rows(path, "PRAGMA user_version"), "4:1\n");
  // The tables behind the views have names ending in _day_rows and do not match. An empty result
  // means that no table is left under an old name, while the queries further down show that the
  // names can still be read.
  EXPECT_EQ(query_rows(path, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name LIKE '%_days'"), "")
      << "the tables of one row per day and key are gone";
  // The integrity check answers with the one row "ok" when it finds nothing, here with the type
  // number of a text.
  EXPECT_EQ(query_rows(path, "PRAGMA integrity_check"), "ok:3\n");
  EXPECT_EQ(tool_outputs(dir, commands), now);
  EXPECT_EQ(query_results(path, queries), rows_before);
  EXPECT_EQ(history_rows(path), history_rows(week_->at("history.sqlite")));
  // The kept totals were left as they were and are still those of the rows.
  EXPECT_EQ(query_rows(path, "SELECT kind, week, hex(totals) FROM week_totals ORDER BY kind, week"),
            query_rows(week_->at("history.sqlite"), "SELECT kind, week, hex(totals) FROM week_totals ORDER BY kind, week"));
}

// Content of some days, as version 3 kept it (one row per day and key),
// added to the example week of version 3: rows written out of key order,
// keys shared between areas and days.
constexpr const char* kVersionThreeContent = R"sql(
INSERT INTO posters VALUES (1, 'Ann Smith', '2:250/17.1'), (2, 'Jörg Weiß', '2:320/100'), (3, 'Bob', '');
INSERT INTO subjects VALUES (1, 'Nodelist'), (2, 'Hello'), (3, 'Recipes');
INSERT INTO software VALUES (1, 'GoldED+ 1.1.5'), (2, '');
INSERT INTO imports VALUES ('i1', 19961103, 9, '2026-12-25 18:42:02'), ('i2', 19961104, 6, '2026-12-25 18:42:02');
INSERT INTO poster_days VALUES (19961104, 3, 3, 2, 400, 0), (19961104, 1, 2, 3, 1200, 300), (19961103, 1, 1, 4, 900, 100),
  (19961103, 1, 2, 5, 2000, 1500), (19961104, 1, 1, 1, 100, 10);
INSERT INTO subject_days VALUES (19961104, 3, 3, 2), (19961103, 1, 2, 3), (19961103, 1, 1, 6), (19961104, 1, 1, 4);
INSERT INTO software_days VALUES (19961104, 3, 2, 2), (19961103, 1, 1, 9), (19961104, 1, 1, 4);
INSERT INTO hour_days VALUES (19961104, 3, 1, 22, 2), (19961104, 1, 1, 9, 3), (19961104, 1, 0, 23, 1), (19961103, 1, 0, 9, 9);
)sql";

// Content recorded by version 3 lists the same before and after its
// upgrade; the content tables, views now, give the same rows, and rows
// written to them go where they went in the tables.
TEST_F(ExampleWeek, TheContentOfAVersionThreeHistoryReadsTheSameAfterItsUpgrade) {
  const auto version_three = [](NodeDir& d) {
    for (const auto& [name, bytes] : week_->snapshot()) {
      fs::create_directories(fs::path(d.at(name)).parent_path());
      d.write(name, bytes);
    }
    fs::remove(d.at("history.sqlite"));
    exec_sql(d.at("history.sqlite"),
             read_path(source_file("tests/history/data/version3_week.sql")) + kVersionThreeContent);
  };
  // Two copies of the same history: `dir` is upgraded, old_dir stays at version 3 and serves as
  // the model for what the later writes must do.
  NodeDir old_dir, dir;
  version_three(old_dir);
  version_three(dir);
  const std::vector<std::vector<std::string>> commands = {
      {"posters"},   {"posters", "--area", "FIDO.SYSOP", "--days", "1"}, {"subjects", "--csv"},
      {"quoters"},   {"software"},
      {"hours"},     {"weekdays", "--area", "COOKING"},
      {"html", "--days", "9"},
  };
  const std::vector<std::string> queries = {
      "SELECT * FROM poster_days",
      "SELECT * FROM subject_days",
      "SELECT * FROM software_days",
      "SELECT * FROM hour_days",
      "SELECT * FROM poster_days WHERE day = 19961104 ORDER BY area DESC, poster",
      "SELECT area, count(*), sum(msgs), min(day) FROM hour_days GROUP BY area",
      "SELECT * FROM poster_history ORDER BY day, area, poster",
      "SELECT * FROM subject_history ORDER BY day, area, subject",
      "SELECT * FROM software_history ORDER BY day, area, software",
      "SELECT * FROM hour_history ORDER BY day, area, weekday, hour",
  };
  const std::string path = dir.at("history.sqlite");
  const std::vector<std::string> before = tool_outputs(dir, commands);
  // Makes sure the content is listed at all; two outputs that were both empty would agree as well.
  EXPECT_NE(before[0].find("Jörg Weiß"), std::string::npos) << before[0];
  const std::vector<std::string> rows_before = query_results(path, queries);
  const RunResult init = history_tool(dir, {"init"});
  ASSERT_EQ(init.exit_code, 0) << init.err;
  EXPECT_EQ(query_rows(path, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name LIKE '%_days'"), "");
  // The kept form of a day is one text, a list of [area, weekday, hour, messages] in the order of
  // the keys. The rows of 1996-11-04 were inserted with area 3 first and weekday 0 last, and come
  // out as [1,0,23,1], [1,1,9,3], [3,1,22,2].
  EXPECT_EQ(query_rows(path, "SELECT day, rows FROM hour_day_rows"),
            "19961103:1|[[1,0,9,9]]:3\n19961104:1|[[1,0,23,1],[1,1,9,3],[3,1,22,2]]:3\n");
  EXPECT_EQ(tool_outputs(dir, commands), before);
  EXPECT_EQ(query_results(path, queries), rows_before);

  // The same rows written to the old tables and to the views.
  const std::string changes =
      "INSERT INTO poster_days VALUES (19961104, 2, 1, 1, 50, 5), (19961104, 1, 3, 1, 10, 0), (19961030, 1, 1, 1, 9, 0);"
      "INSERT INTO subject_days VALUES (19961104, 1, 2, 7);"
      "UPDATE software_days SET msgs = msgs + 1 WHERE day = 19961104;"
      "DELETE FROM hour_days WHERE day = 19961104 AND area = 1 AND weekday = 1;"
      "DELETE FROM subject_days WHERE day = 19961103;";
  // The changes cover the ways a day's text can change: rows put between others, a first row for a
  // day that had none (19961030), counts changed in place, a part of a day deleted and a whole day
  // deleted. The tables of version 3 and the views get the same statements.
  exec_sql(old_dir.at("history.sqlite"), changes);
  exec_sql(path, changes);
  EXPECT_EQ(query_results(path, queries), query_results(old_dir.at("history.sqlite"), queries));
  // A day whose last row is deleted has to lose its entry too. An entry with an empty list is not
  // a valid form: the CSV test further down takes "[]" for damage in the rows of areas.
  EXPECT_EQ(query_rows(path, "SELECT count(*) FROM subject_day_rows WHERE day = 19961103"), "0:1\n");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // This key was inserted by the changes above. A view has no unique index of its own, yet the
    // second insert must fail, and with the words SQLite uses for a table, so that a program that
    // writes there sees no difference.
    EXPECT_NE(sqlite3_exec(db, "INSERT INTO poster_days VALUES (19961104, 1, 3, 1, 1, 1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(std::string(sqlite3_errmsg(db)),
              "UNIQUE constraint failed: poster_days.day, poster_days.area, poster_days.poster");
    sqlite3_close(db);
  }
  EXPECT_EQ(query_rows(path, "PRAGMA integrity_check"), "ok:3\n");
}

// A day counted while the history was moved away changes the statistics
// behind the history's back: the next recorded day must still name every
// row right (the ids the history kept are for other files now).
TEST(HistoryAndStatistics, ADayWithoutTheHistoryLeavesTheOthersRight) {
  NodeDir dir;
  dir.write("kelvaron.cfg", read_path(source_file("examples/node/kelvaron.cfg")));
  dir.write("areas.dat", read_path(source_file("examples/node/areas.dat")));
  fs::create_directory(dir.at("reports"));
  init_history(dir);
  for (const char* name : {"961027", "961028", "961029", "961030-1", "961030-2", "961031"}) {
    // The history is moved aside for the first log of 961030 and put back right after that run.
    // The statistics then know a day's log that the history does not, while both files are
    // themselves in order.
    const bool away = std::string(name) == "961030-1";
    if (away) fs::rename(dir.at("history.sqlite"), dir.at("history.away"));
    dir.write("summary.log", read_path(source_file(std::string("examples/node/logs/") + name + ".log")));
    const RunResult r = dir.run();
    ASSERT_EQ(r.exit_code, 0) << name << ": " << r.err;
    if (away) fs::rename(dir.at("history.away"), dir.at("history.sqlite"));
  }
  const std::string rows = history_rows(dir.at("history.sqlite"));
  // 961030 holds its second log only; NET.ANNOUNCE (new in the first) has no row.
  for (const char* line : {"area 1996-10-30 FIDO.SYSOP 3 0\n", "area 1996-10-30 LINUX.GENERAL 12 1\n",
                           "area 1996-10-31 COOKING 9 1\n", "area 1996-10-31 MYNET.CHAT 18 0\n",
                           "node 1996-10-30 1:103/705 5 0 4\n", "node 1996-10-30 2:250/17 10 1 0\n",
                           "node 1996-10-30 2:320/100 0 0 2\n", "node 1996-10-31 2:250/17 27 1 4\n"}) {
    EXPECT_NE(rows.find(line), std::string::npos) << line << rows;
  }
  EXPECT_EQ(rows.find("NET.ANNOUNCE"), std::string::npos) << rows;
  // The two areas of the second log, and no row beyond them, such as one given to a wrong area.
  EXPECT_EQ(count_of(rows, "\narea 1996-10-30"), 2u);
}

// Statistics out of key order, and a history that names their keys in
// another order: each row still gets its own key.
TEST(HistoryAndStatistics, UnsortedStatisticsAndAnyIdOrder) {
  NodeDir dir;
  dir.write("kelvaron.cfg", config_with("961231"));
  dir.write("areas.bbs", areas_bbs());
  // The records are in the order ZOO, BOOKS, CARS, and the nodes have the point address before its
  // boss. A lookup that took the files to be sorted would miss some of them.
  dir.write("confs.dat", encode(std::vector<AreaRecord>{conf_rec("ZOO", 1, "961201", "961231"),
                                                       conf_rec("BOOKS", 2, "961201", "961231"),
                                                       conf_rec("CARS", 3, "961201", "961230")}));
  dir.write("nodes.dat", encode(std::vector<NodeRecord>{node_rec("2:250/17.1", 1, "961201", "961231"),
                                                       node_rec("2:250/17", 2, "961201", "961231")}));
  init_history(dir);
  // The ids follow the order of insertion: CARS 1, ZOO 2, BOOKS 3. That is neither the order of
  // the statistics nor that of the alphabet, so an id taken from a position would name the wrong
  // row.
  exec_sql(dir.at("history.sqlite"),
           "INSERT INTO areas (name) VALUES ('CARS'), ('ZOO'), ('BOOKS');"
           "INSERT INTO nodes (address) VALUES ('2:250/17'), ('2:250/17.1');");
  // Duplicates alone make a row; a line with nothing makes none.
  dir.write("summary.log",
            summary_log("Tue 31 Dec 96", {{"BOOKS", 4, 1}, {"DUPES.ONLY", 0, 3}, {"NEW", 2, 0}, {"QUIET", 0, 0}, {"ZOO", 7, 0}},
                        {{"2:250/17.1", 3, 0}, {"2:250/17", 9, 1}, {"2:250/18", 0, 2}}, {{"2:250/17", 5, 0}}));
  ASSERT_EQ(dir.run().exit_code, 0);
  // And a second log of the day, now that the files are sorted and the
  // history keeps their ids.
  dir.write("summary.log", summary_log("Tue 31 Dec 96", {{"CARS", 1, 0}, {"ZOO", 1, 1}}, {{"2:250/17", 1, 0}}, {}));
  ASSERT_EQ(dir.run().exit_code, 0);
  const std::string rows = history_rows(dir.at("history.sqlite"));
  EXPECT_EQ(rows.substr(0, rows.find("log ")),
            "area 1996-12-31 BOOKS 4 1\n"
            "area 1996-12-31 CARS 1 0\n"
            "area 1996-12-31 DUPES.ONLY 0 3\n"
            "area 1996-12-31 NEW 2 0\n"
            "area 1996-12-31 ZOO 8 1\n"
            "node 1996-12-31 2:250/17 10 1 5\n"
            "node 1996-12-31 2:250/17.1 3 0 0\n"
            "node 1996-12-31 2:250/18 0 2 0\n");
}

// An import of message bases killed after its commit point, before its
// content day was durable in the history: the next start of kelvaron
// records that day (once), then counts its own log.
TEST(HistoryJournal, KelvaronFinishesAKilledImportsContentDay) {
  NodeDir dir;
  put_files(dir, statistics("961216", "961230"));
  dir.write("kelvaron.cfg", config_with("961231"));
  dir.write("areas.bbs", areas_bbs());
  init_history(dir);
  ContentDay day;
  day.day = 19961231;
  PostedMessage m;
  m.area = "OS2.PROG";
  m.poster = "Ann Smith";
  m.address = "2:250/17";
  m.subject = "Re: Threads";
  m.written_day = 19961230;
  m.written_hour = 22;
  m.written_weekday = 1;
  // The same message twice, so the lists below must show 2. Had the day been recorded twice, they
  // would show 4.
  day.messages = {m, m};
  // The killed program is played by a child process, since its death must not take the test with
  // it. The database is opened after the fork, in the child, because an SQLite connection must not
  // be carried over into another process.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit on every path, so it does not go on with the tests and does not run
  // the exit handlers of the parent. It changes into the node directory first because the names it
  // hands over are relative, as they are for a program started there.
  if (child == 0) {
    // The import, killed as its transaction would commit.
    if (::chdir(dir.at("").c_str()) != 0) ::_exit(2);
    HistoryDb db("history.sqlite", HistoryDb::Mode::write);
    TransactionalChange change = content_day_change(db, day);
    // Replacing the commit puts the death at the exact moment wanted: the journal is complete by
    // then and the change is not yet in the history. What is left is kelvaron.jnl and the redo
    // file, both checked for below.
    change.commit = [] { ::_exit(9); };
    // The change of the history is made together with a file, summary.log, as an import does. The
    // later run has to find that log in place and count it.
    commit_changes({FileChange{"summary.log", a_days_log("Tue 31 Dec 96"), std::nullopt}}, {change},
                   database_redo_handlers());
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The exit code tells where the child ended: 2 is a directory it could not enter, 0 a
  // commit_changes that returned without calling the commit, and 9 the death that was planned.
  ASSERT_EQ(WEXITSTATUS(status), 9);
  ASSERT_TRUE(dir.exists("kelvaron.jnl"));
  ASSERT_TRUE(dir.exists("history.sqlite-redo.kelvaron-tmp"));
  const RunResult run = dir.run();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_FALSE(dir.exists("kelvaron.jnl"));
  EXPECT_FALSE(dir.exists("history.sqlite-redo.kelvaron-tmp"));
  const RunResult posters = history_tool(dir, {"posters", "--csv"});
  EXPECT_EQ(posters.out, "poster,address,msgs,text_bytes,quoted_bytes\r\nAnn Smith,2:250/17,2,0,0\r\n") << posters.err;
  EXPECT_EQ(history_tool(dir, {"subjects", "--csv"}).out, "subject,msgs\r\nThreads,2\r\n");
  // The log the import wrote was counted by the same run.
  EXPECT_NE(history_rows(dir.at("history.sqlite")).find("area 1996-12-31 OS2.PROG 12 1\n"), std::string::npos);
}

// A run killed after its commit point, in SQLite's own commit of the day:
// whichever program of the node directory starts next records the day,
// here kelvaron-import (kelvaron's own rerun is in the fault-injection
// suite).
TEST(HistoryJournal, TheImportFinishesAKilledRunsDay) {
  // Tracing a trivial program shows more than whether strace is installed: it also fails where the
  // system does not allow tracing.
  if (std::system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  NodeDir dir;
  put_files(dir, statistics("961216", "961230"));
  dir.write("kelvaron.cfg", config_with("961231"));
  dir.write("areas.bbs", areas_bbs());
  dir.write("summary.log", a_days_log("Tue 31 Dec 96"));
  init_history(dir);
  // SQLite syncs its own journal first thing in its commit; kelvaron's
  // files are synced with fsync before.
  const RunResult killed = dir.run({}, {"strace", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
                                        "trace=fdatasync", "-e", "inject=fdatasync:signal=KILL:when=1"});
  // A death by signal comes back as 128 plus the number of the signal, and SIGKILL is 9.
  ASSERT_EQ(killed.exit_code, 128 + 9);
  ASSERT_TRUE(dir.exists("kelvaron.jnl"));
  ASSERT_TRUE(dir.exists("history.sqlite-redo.kelvaron-tmp"));
  // The day must still be absent here, or the import would have nothing to finish and the checks
  // below would prove nothing.
  EXPECT_EQ(history_rows(dir.at("history.sqlite")).find("area 1996-12-31"), std::string::npos);
  // The import has nothing to count (no statistics file): it fails on
  // that, after it finished the journal.
  const RunResult import = dir.run_program(KELVARON_IMPORT_BINARY, {"hpt", "missing.sta"});
  EXPECT_EQ(import.exit_code, 1) << import.err;
  EXPECT_FALSE(dir.exists("kelvaron.jnl"));
  EXPECT_FALSE(dir.exists("history.sqlite-redo.kelvaron-tmp"));
  // Finishing the journal also takes away the log that the killed run had counted; left in place,
  // the next run would count it a second time.
  EXPECT_FALSE(dir.exists("summary.log"));
  const std::string rows = history_rows(dir.at("history.sqlite"));
  EXPECT_NE(rows.find("area 1996-12-31 OS2.PROG 12 1\n"), std::string::npos) << rows;
  EXPECT_EQ(count_of(rows, "\nlog "), 1u) << rows;
}

// A node directory that kelvaron cannot record in: the run stops before it
// changes anything.
struct BadHistory {
  std::string name;
  std::function<void(const NodeDir&)> spoil;
  std::string message;
};

// GoogleTest finds this by the type of its argument and uses it in failure messages; without it,
// it would print the bytes of the struct.
void PrintTo(const BadHistory& b, std::ostream* os) { *os << b.name; }

// Opening makes the file if there is none, which the cases that build a database from nothing rely
// on. Several statements may be given at once, and the first that fails stops the rest. A failed
// ASSERT returns from here and not from the test that called.
void exec_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A history with some days in it, so that its tables fill pages of their own.
void history_with_days(const NodeDir& dir) {
  init_history(dir);
  std::string sql = "BEGIN;";
  // The table is empty, so the areas get the ids 1 to 400 in this order, and the rows below use
  // those numbers without looking them up.
  for (int i = 1; i <= 400; ++i) sql += "INSERT INTO areas (name) VALUES ('AREA." + std::to_string(i) + "');";
  // 20 days of 400 areas make 8000 rows. The day is put together as text, with a zero before one
  // digit: 5 gives 19961205.
  for (int day = 1; day <= 20; ++day) {
    for (int i = 1; i <= 400; ++i) {
      sql += "INSERT INTO area_days VALUES (199612" + std::string(day < 10 ? "0" : "") + std::to_string(day) + ", " +
             std::to_string(i) + ", 1, 0);";
    }
  }
  sql += "INSERT INTO logs VALUES ('r1', 19961220, 1, '00', '2026-12-24 00:00:00');COMMIT;";
  exec_sql(dir.at("history.sqlite"), sql);
  keep_totals_of_rows(dir.at("history.sqlite"));
}

// Overwrites `count` bytes of the file from `offset`.
void scribble(const std::string& path, std::size_t offset, std::size_t count) {
  // Opened for reading and writing: for writing alone, a file stream would cut the file to nothing
  // before the first byte is written.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(static_cast<std::streamoff>(offset));
  f << std::string(count, '\x55');
}

class BadHistories : public ::testing::TestWithParam<BadHistory> {};

TEST_P(BadHistories, StopTheRunBeforeAnythingChanges) {
  const BadHistory& b = GetParam();
  NodeDir dir;
  put_files(dir, statistics("961216", "961230"));
  dir.write("kelvaron.cfg", config_with("961230"));
  dir.write("areas.bbs", areas_bbs());
  dir.write("summary.log", a_days_log("Tue 31 Dec 96"));
  b.spoil(dir);
  // Taken after the spoiling, so the comparison at the end is with the directory as the run found
  // it. The log must still be there to be counted later, the statistics must be untouched and no
  // journal may be left.
  const auto before = dir.snapshot();
  const RunResult r = dir.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kelvaron: " + b.message + "\n");
  EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadHistories,
    ::testing::Values(
        BadHistory{"not_a_database",
                   [](const NodeDir& d) { d.write("history.sqlite", std::string(4096, 'x')); },
                   "cannot use history: history.sqlite: not a database"},
        BadHistory{"damaged_schema",
                   [](const NodeDir& d) {
                     history_with_days(d);
                     // The first 100 bytes are the header of an SQLite file. They stay, so the
                     // file is still known as a database, and what is overwritten is the list of
                     // its tables in the rest of the first page. Damage from byte 0 on would give
                     // the message of the case before.
                     scribble(d.at("history.sqlite"), 100, 3900);
                   },
                   "cannot use history: history.sqlite: damaged (database disk image is malformed)"},
        BadHistory{"damaged_rows",
                   [](const NodeDir& d) {
                     history_with_days(d);
                     const auto size = fs::file_size(d.at("history.sqlite"));
                     // Pages count from 0 here, so the first three stay whole and the file can
                     // still be opened. From the fourth on, the first 64 bytes of each are
                     // overwritten, where a page of a table keeps its own header. The step of 4096
                     // is SQLite's usual page size.
                     for (std::size_t page = 3; page * 4096 < size; ++page) scribble(d.at("history.sqlite"), page * 4096, 64);
                   },
                   "cannot use history: history.sqlite: damaged (database disk image is malformed)"},
        BadHistory{"newer_schema",
                   [](const NodeDir& d) {
                     init_history(d);
                     // One more than the version the program knows. An older version would be
                     // upgraded and not refused.
                     exec_sql(d.at("history.sqlite"), "PRAGMA user_version = 5");
                   },
                   "cannot use history: history.sqlite: of a newer schema (version 5; this program reads version 4)"},
        BadHistory{"another_database",
                   [](const NodeDir& d) { exec_sql(d.at("history.sqlite"), "CREATE TABLE t (x)"); },
                   "cannot use history: history.sqlite: not a traffic history (made by kelvaron-history init)"},
        BadHistory{"a_directory", [](const NodeDir& d) { fs::create_directory(d.at("history.sqlite")); },
                   "cannot open history: history.sqlite: is a directory"}),
    [](const ::testing::TestParamInfo<BadHistory>& info) { return info.param.name; });

// A day's text that is not of its form stops each reader of the rows with
// the one line that says so: the CSV, which places every row in the text,
// and the page, which looks its keys up there.
TEST(DamagedDayRows, StopEveryReaderWithOneLine) {
  NodeDir dir;
  history_with_days(dir);
  // The outer list is not closed: the text ends with one bracket where two are needed. The other
  // 19 days are whole, and each of the three commands below covers this last day.
  exec_sql(dir.at("history.sqlite"), "UPDATE area_day_rows SET rows = '[[1,1,0],[2,1,0]' WHERE day = 19961220");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"csv"}, {"csv", "--since", "1996-12-20"}, {"html", "page.html"}}) {
    const RunResult r = history_tool(dir, args);
    EXPECT_EQ(r.exit_code, 1) << args[0];
    EXPECT_EQ(r.err, "kelvaron-history: cannot use history: history.sqlite: damaged (the rows of a day)\n") << args[0];
  }
}

// Every text of the rows' form gives its lines with the counts as stored,
// however it is read (most days of a hub take a quicker way than a day
// with a minus, a long number or a row of an id without a name); any text
// not of the form stops the CSV, even when only its last row is wrong.
TEST(DamagedDayRows, CsvWritesEveryTextOfTheFormAndNoOther) {
  struct Case {
    const char* text;
    const char* lines;  // nullptr: damaged
  };
  // A row is [id, messages, duplicates]. The ids have to rise, so neither [2..],[1..] nor the same
  // id twice is accepted. Numbers are written in one way alone, without leading zeros, -0 or
  // spaces, and have to fit 64 bits with a sign: 9223372036854775807 passes and one more does not.
  // The lines come by name, so A.AREA with id 2 is before B.AREA with id 1, and id 3, which has no
  // name, comes last with an empty one.
  const Case cases[] = {
      {"[[1,3,0],[2,0,7]]", "1996-12-20,A.AREA,0,7\r\n1996-12-20,B.AREA,3,0\r\n"},
      {"[[2,5,1]]", "1996-12-20,A.AREA,5,1\r\n"},
      {"[[1,0,0],[2,10,100]]", "1996-12-20,A.AREA,10,100\r\n1996-12-20,B.AREA,0,0\r\n"},
      {"[[1,123456789012,5],[2,1,12345678]]", "1996-12-20,A.AREA,1,12345678\r\n1996-12-20,B.AREA,123456789012,5\r\n"},
      {"[[1,-5,0],[2,9223372036854775807,123456789012345678]]",
       "1996-12-20,A.AREA,9223372036854775807,123456789012345678\r\n1996-12-20,B.AREA,-5,0\r\n"},
      {"[[1,1,-9223372036854775808],[2,1234567890123456789,0]]",
       "1996-12-20,A.AREA,1234567890123456789,0\r\n1996-12-20,B.AREA,1,-9223372036854775808\r\n"},
      {"[[1,4,0],[2,6,0],[3,8,0]]", "1996-12-20,A.AREA,6,0\r\n1996-12-20,B.AREA,4,0\r\n1996-12-20,,8,0\r\n"},
      {"[[1,01,0],[2,1,0]]", nullptr},
      {"[[01,1,0],[2,1,0]]", nullptr},
      {"[[1,1,0],[2,123456789012,05]]", nullptr},
      {"[[1,1,0],[2,1;0]]", nullptr},
      {"[[1,1,0],[2,1,00]]", nullptr},
      {"[[1,-0,0],[2,1,0]]", nullptr},
      {"[[2,1,0],[1,1,0]]", nullptr},
      {"[[1,1,0],[1,1,0]]", nullptr},
      {"[[1,1,0],[2,1]]", nullptr},
      {"[[1,1,0],[2,1,0,4]]", nullptr},
      {"[[1,1,0],[2,1,9223372036854775808]]", nullptr},
      {"[[1,1,0],[2,1,99999999999999999999]]", nullptr},
      {"[[1,1,0],[2,1,0]]x", nullptr},
      {"[[1,1,0],[2,1,0],]", nullptr},
      {"[[1,1,0] ,[2,1,0]]", nullptr},
      {"[]", nullptr},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    init_history(dir);
    // The text is written straight into area_day_rows and not through the view area_days, which
    // would build a text of the right form by itself.
    exec_sql(dir.at("history.sqlite"),
             "INSERT INTO areas (id, name) VALUES (1, 'B.AREA'), (2, 'A.AREA');"
             "INSERT INTO area_day_rows VALUES (19961220, '" + std::string(c.text) + "');"
             "INSERT INTO logs VALUES ('r', 19961220, 0, '0', 'now');");
    // Once with the number of threads the tool picks and once with a single one, as the answer
    // must not depend on how the work is shared out.
    for (const std::vector<std::string>& wrapper : {std::vector<std::string>{}, {"env", "KELVARON_THREADS=1"}}) {
      const RunResult r = dir.run_program(kHistoryTool, {"csv"}, wrapper);
      if (c.lines == nullptr) {
        EXPECT_EQ(r.exit_code, 1) << c.text;
        // The header is out before the rows are read, so it is on stdout even when the day is
        // damaged. None of the day's rows follow, not even the first, which in most of these cases
        // is right.
        EXPECT_EQ(r.out, "day,area,msgs,dupes\r\n") << c.text;
        EXPECT_EQ(r.err, "kelvaron-history: cannot use history: history.sqlite: damaged (the rows of a day)\n")
            << c.text;
      } else {
        EXPECT_EQ(r.exit_code, 0) << c.text << r.err;
        EXPECT_EQ(r.out, "day,area,msgs,dupes\r\n" + std::string(c.lines)) << c.text;
      }
    }
  }
}

TEST(HistoryLocks, AHistoryLockedByAnotherProgramStopsTheRun) {
  NodeDir dir;
  put_files(dir, statistics("961216", "961230"));
  dir.write("kelvaron.cfg", config_with("961230"));
  dir.write("areas.bbs", areas_bbs());
  dir.write("summary.log", a_days_log("Tue 31 Dec 96"));
  init_history(dir);
  const auto before = dir.snapshot();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.at("history.sqlite").c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN takes none until its first
  // statement, and the run would get through.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  const RunResult r = dir.run();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kelvaron: cannot use history: history.sqlite: locked by another program\n");
  EXPECT_EQ(dir.snapshot(), before);
  // Once the other program is done, the day is counted and recorded.
  const RunResult again = dir.run();
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_NE(history_rows(dir.at("history.sqlite")).find("area 1996-12-31 OS2.PROG 12 1\n"), std::string::npos);
}

TEST(HistoryLocks, AReadOnlyHistoryStopsTheRun) {
  // Root writes a file whatever its mode: then the run is made as nobody.
  std::vector<std::string> as_other;
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "root, and no setpriv";
    as_other = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  NodeDir dir;
  put_files(dir, statistics("961216", "961230"));
  dir.write("kelvaron.cfg", config_with("961230"));
  dir.write("areas.bbs", areas_bbs());
  dir.write("summary.log", a_days_log("Tue 31 Dec 96"));
  init_history(dir);
  if (!as_other.empty()) {
    // Another user has to be able to write the directory and the files in it, or the run would
    // fail over one of those and not over the history.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    for (const auto& e : fs::directory_iterator(dir.path())) ASSERT_EQ(::chmod(e.path().c_str(), 0666), 0);
  }
  // After the loop above, which would otherwise make the history writable again.
  ASSERT_EQ(::chmod(dir.at("history.sqlite").c_str(), 0444), 0);
  const auto before = dir.snapshot();
  const RunResult r = dir.run({}, as_other);
  // 127 means that the program could not be started, and a denied permission can come from a build
  // directory closed to that user. Neither says anything about the history, so the test is
  // skipped.
  if (r.exit_code == 127 || r.err.find("Permission denied") != std::string::npos) {
    GTEST_SKIP() << "the build cannot be run as another user here: " << r.err;
  }
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kelvaron: cannot use history: history.sqlite: read-only\n");
  EXPECT_EQ(dir.snapshot(), before);
}

// A call of the tool that must fail. With with_history the directory holds a history fresh from
// init, without a single day; otherwise it is empty.
struct ToolCase {
  std::string name;
  std::vector<std::string> args;
  bool with_history;
  int exit_code;
  std::string err;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class ToolErrors : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolErrors, EndWithTheirCodeAndOneLine) {
  const ToolCase& c = GetParam();
  NodeDir dir;
  if (c.with_history) init_history(dir);
  const RunResult r = history_tool(dir, c.args);
  EXPECT_EQ(r.exit_code, c.exit_code);
  EXPECT_EQ(r.err, c.err);
  // An error leaves stdout empty, so a script that reads the output cannot take a message for
  // data.
  EXPECT_EQ(r.out, "");
}

// The hint follows the errors of usage, which end with 2. Errors met while working, such as a
// missing or empty history, end with 1 and go without it.
const std::string kTry = "Try 'kelvaron-history --help' for more information.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ToolErrors,
    ::testing::Values(
        ToolCase{"no_command", {}, false, 2, "kelvaron-history: no COMMAND given\n" + kTry},
        ToolCase{"unknown_command", {"show"}, false, 2, "kelvaron-history: unknown command 'show'\n" + kTry},
        ToolCase{"zero_days", {"top", "--days", "0"}, true, 2,
                 "kelvaron-history: --days takes a number of days from 1 to 36600\n" + kTry},
        ToolCase{"days_of_csv", {"csv", "--days", "3"}, true, 2, "kelvaron-history: '--days' does not go with csv\n" + kTry},
        ToolCase{"no_such_day", {"csv", "--since", "1996-02-30"}, true, 2,
                 "kelvaron-history: --since takes a day as YYYY-MM-DD\n" + kTry},
        ToolCase{"page_without_file", {"html"}, true, 2,
                 "kelvaron-history: html needs the page's file name (OUT.html)\n" + kTry},
        ToolCase{"no_history", {"top"}, false, 1,
                 "kelvaron-history: cannot open history: history.sqlite: not found (kelvaron-history init makes one)\n"},
        ToolCase{"init_twice", {"init"}, true, 1,
                 "kelvaron-history: cannot create history: history.sqlite: it exists already\n"},
        ToolCase{"empty_history", {"top"}, true, 1,
                 "kelvaron-history: cannot list: history.sqlite: the history holds no day yet\n"},
        ToolCase{"page_of_empty_history", {"html", "out.html"}, true, 1,
                 "kelvaron-history: cannot draw: history.sqlite: the history holds no day yet\n"},
        ToolCase{"unknown_sort", {"top", "--sort", "size"}, true, 2,
                 "kelvaron-history: --sort takes msgs, dupes, per-day, first, last or name\n" + kTry},
        ToolCase{"sort_of_csv", {"csv", "--reverse"}, true, 2,
                 "kelvaron-history: '--reverse' does not go with csv\n" + kTry},
        ToolCase{"min_of_posters", {"posters", "--min", "3"}, true, 2,
                 "kelvaron-history: '--min' does not go with posters\n" + kTry},
        ToolCase{"zero_min", {"quoters", "--min", "0"}, true, 2,
                 "kelvaron-history: --min takes a number of messages from 1\n" + kTry},
        ToolCase{"area_without_name", {"subjects", "--area"}, true, 2,
                 "kelvaron-history: '--area' needs a value\n" + kTry},
        ToolCase{"area_of_top", {"top", "--area", "X"}, true, 2,
                 "kelvaron-history: '--area' does not go with top\n" + kTry},
        ToolCase{"posters_of_empty_history", {"posters"}, true, 1,
                 "kelvaron-history: cannot list: history.sqlite: the history holds no day yet\n"}),
    [](const ::testing::TestParamInfo<ToolCase>& info) { return info.param.name; });

// Rows of the content tables (as an import of bases leaves them) listed by
// the commands, areas chosen by name; an area the history does not hold is
// an error.
TEST(HistoryTool, ContentListsOfChosenAreas) {
  NodeDir dir;
  init_history(dir);
  exec_sql(dir.at("history.sqlite"),
           "INSERT INTO areas (name) VALUES ('FIDO.SYSOP'), ('LOCAL');"
           "INSERT INTO posters (name, address) VALUES ('Ann', '2:250/1'), ('Bob', '2:250/2');"
           "INSERT INTO poster_days VALUES (20261224, 1, 1, 3, 900, 90), (20261224, 2, 2, 5, 500, 400),"
           " (20261223, 1, 2, 1, 100, 0);"
           "INSERT INTO imports VALUES ('i', 20261224, 9, 'now');");
  // The latest day with content is 20261224, and the default window reaches back far enough to
  // take in Bob's message of the 23rd. His 5 messages in LOCAL are left out.
  const RunResult one = history_tool(dir, {"posters", "--area", "FIDO.SYSOP", "--csv"});
  EXPECT_EQ(one.out, "poster,address,msgs,text_bytes,quoted_bytes\r\nAnn,2:250/1,3,900,90\r\nBob,2:250/2,1,100,0\r\n");
  // One day leaves out Bob's message of the 23rd, so he has the 5 of LOCAL, with 400 of 500 bytes
  // quoted, and Ann 90 of 900. The highest share comes first, not the most messages. Both pass the
  // least number of 2.
  const RunResult both = history_tool(dir, {"quoters", "--area", "FIDO.SYSOP", "--area", "LOCAL", "--min", "2",
                                            "--days", "1", "--csv"});
  EXPECT_EQ(both.out, "poster,address,msgs,text_bytes,quoted_bytes,quoted_percent\r\nBob,2:250/2,5,500,400,80.00\r\n"
                      "Ann,2:250/1,3,900,90,10.00\r\n");
  const RunResult unknown = history_tool(dir, {"software", "--area", "NOPE"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "kelvaron-history: cannot list: history.sqlite: it holds no area NOPE\n");
}

// --area names an echo in any ASCII case, as tags are matched: every
// spelling the history keeps apart is counted, once; bytes above 127 are
// compared as they are. Every command that takes --area.
TEST(HistoryTool, ContentListsFindAreasInAnyCase) {
  NodeDir dir;
  init_history(dir);
  // The name literal is broken after \x89 because the next letter, C, is a hexadecimal digit and
  // would be read as part of the escape. Ids 1 and 2 are two spellings of one echo, 3 has a letter
  // outside ASCII, and 4 is another area whose larger counts would show at once if it were let in.
  exec_sql(dir.at("history.sqlite"),
           "INSERT INTO areas (name) VALUES ('FIDO.SYSOP'), ('Fido.Sysop'), ('\xC3\x89"
           "CHO.FR'), ('LOCAL');"
           "INSERT INTO posters (name, address) VALUES ('Ann', '2:250/1'), ('Bob', '2:250/2');"
           "INSERT INTO poster_days VALUES (20261224, 1, 1, 3, 900, 90), (20261224, 2, 2, 2, 200, 100),"
           " (20261224, 3, 1, 1, 100, 0), (20261224, 4, 2, 7, 700, 0);"
           "INSERT INTO subjects (subject) VALUES ('Nodelist'), ('NODELIST'), ('Hello');"
           "INSERT INTO subject_days VALUES (20261224, 1, 1, 3), (20261224, 2, 2, 2), (20261224, 3, 3, 1),"
           " (20261224, 4, 3, 7);"
           "INSERT INTO software (name) VALUES ('hpt 1.9');"
           "INSERT INTO software_days VALUES (20261224, 1, 1, 3), (20261224, 2, 1, 2), (20261224, 3, 1, 1),"
           " (20261224, 4, 1, 7);"
           "INSERT INTO hour_days VALUES (20261224, 1, 2, 9, 3), (20261224, 2, 2, 10, 2), (20261224, 3, 5, 9, 1),"
           " (20261224, 4, 0, 0, 7);"
           "INSERT INTO imports VALUES ('i', 20261224, 13, 'now');");
  // The sums show what is folded: 3 + 2 = 5 for the two spellings together, and still 5 for
  // software when both are asked for by name, so no area counts twice. "É" and "é" differ in a
  // byte above 127 and stay apart, so the lower-case one is not found. One unknown area among
  // known ones fails the whole call.
  const struct {
    std::vector<std::string> args;
    const char* out;
    const char* err;
  } cases[] = {
      {{"posters", "--area", "fido.sysop"},
       "poster,address,msgs,text_bytes,quoted_bytes\r\nAnn,2:250/1,3,900,90\r\nBob,2:250/2,2,200,100\r\n", ""},
      {{"subjects", "--area", "FIDO.SYSOP"}, "subject,msgs\r\nNodelist,5\r\n", ""},
      {{"quoters", "--area", "fIDO.sYSOP", "--min", "1"},
       "poster,address,msgs,text_bytes,quoted_bytes,quoted_percent\r\nBob,2:250/2,2,200,100,50.00\r\n"
       "Ann,2:250/1,3,900,90,10.00\r\n",
       ""},
      {{"software", "--area", "fido.sysop", "--area", "Fido.Sysop"}, "software,msgs\r\nhpt 1.9,5\r\n", ""},
      {{"hours", "--area", "Fido.sysop", "--limit", "2"}, "hour,msgs\r\n09,3\r\n10,2\r\n", ""},
      {{"weekdays", "--area", "fido.SYSOP", "--limit", "1"}, "weekday,msgs\r\nTuesday,5\r\n", ""},
      {{"posters", "--area", "\xC3\x89" "cho.fr"}, "poster,address,msgs,text_bytes,quoted_bytes\r\nAnn,2:250/1,1,100,0\r\n",
       ""},
      {{"posters", "--area", "\xC3\xA9" "cho.fr"}, "",
       "kelvaron-history: cannot list: history.sqlite: it holds no area \xC3\xA9" "cho.fr\n"},
      {{"subjects", "--area", "local", "--area", "fido.sysop."}, "",
       "kelvaron-history: cannot list: history.sqlite: it holds no area fido.sysop.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // The options that all cases share are added to a copy, as the cases are const.
    for (const char* a : {"--days", "1", "--csv"}) args.push_back(a);
    const RunResult r = history_tool(dir, args);
    EXPECT_EQ(r.out, c.out) << args[0] << " " << args[2];
    EXPECT_EQ(r.err, c.err) << args[0] << " " << args[2];
    EXPECT_EQ(r.exit_code, std::string_view(c.err).empty() ? 0 : 1) << args[0] << " " << args[2];
  }
}

// Many days (more than the tool reads at once), dense and sparse ones, the
// names' order the reverse of the ids', and a row of an id that no area has:
// every day whole and in order, with one thread as with many.
TEST(HistoryTool, CsvOfManyDaysIsTheirRowsInOrder) {
  NodeDir dir;
  init_history(dir);
  // Id 1 is AREA.30 and id 30 is AREA.01. The 150 days run from 1996-06-01 to 1996-10-28; every
  // third, starting with the first, has rows for ids 2, 17 and 29 alone, and the others for all
  // 30. Id 99 has a row on 1996-09-09, one of the full days, and no name.
  exec_sql(dir.at("history.sqlite"),
           "BEGIN;"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
           "INSERT INTO areas (id, name) SELECT i, printf('AREA.%02d', 31 - i) FROM n;"
           "WITH RECURSIVE d(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM d WHERE k < 149) "
           "INSERT INTO area_days SELECT CAST(strftime('%Y%m%d', '1996-06-01', '+' || k || ' days') AS INTEGER), id,"
           " id + k, k % 2 FROM d, areas WHERE k % 3 <> 0 OR id IN (2, 17, 29) ORDER BY k, id;"
           "INSERT INTO area_days VALUES (19960909, 99, 5, 0);"
           "INSERT INTO logs VALUES ('r', 19961028, 0, '0', 'now');"
           "COMMIT;");
  keep_totals_of_rows(dir.at("history.sqlite"));
  std::string want = "day,area,msgs,dupes\r\n";
  for (int k = 0; k < 150; ++k) {
    const int day = day_of_count(day_count(19960601) + k);
    // Going down through the ids goes up through the names, the order in which the CSV lists a
    // day. The counts depend on id and day, so a row in the wrong place shows.
    for (int id = 30; id >= 1; --id) {
      if (k % 3 == 0 && id != 2 && id != 17 && id != 29) continue;
      char name[16];
      std::snprintf(name, sizeof name, "AREA.%02d", 31 - id);
      want += iso_day(day) + "," + name + "," + std::to_string(id + k) + "," + std::to_string(k % 2) + "\r\n";
    }
    // The row without a name has an empty field and comes after the named rows of its day.
    if (day == 19960909) want += "1996-09-09,,5,0\r\n";
  }
  for (const std::vector<std::string>& wrapper : {std::vector<std::string>{}, {"env", "KELVARON_THREADS=1"}}) {
    const RunResult r = dir.run_program(kHistoryTool, {"csv"}, wrapper);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, want);
  }
  const RunResult part = history_tool(dir, {"csv", "--since", "1996-09-09", "--until", "1996-09-10"});
  // The expected part is cut out of the whole text, from the first row of September 9 up to the
  // first of the 11th. That holds because the rows of a day stand together and the days are in
  // order.
  EXPECT_EQ(part.out, "day,area,msgs,dupes\r\n" + want.substr(want.find("1996-09-09,"), want.find("1996-09-11,") - want.find("1996-09-09,")));
}

TEST(HistoryTool, CsvQuotesNamesThatNeedIt) {
  NodeDir dir;
  init_history(dir);
  exec_sql(dir.at("history.sqlite"),
           "INSERT INTO areas (name) VALUES ('A,B'), ('SAY \"HI\"'), ('PLAIN');"
           "INSERT INTO area_days VALUES (20261224, 1, 1, 0), (20261224, 2, 2, 0), (20261224, 3, 3, 0);"
           "INSERT INTO logs VALUES ('r', 20261224, 0, '0', 'now');");
  keep_totals_of_rows(dir.at("history.sqlite"));
  const RunResult r = history_tool(dir, {"csv"});
  // A name with a comma or a quote is put in quotes, and a quote inside is doubled: SAY "HI"
  // becomes "SAY ""HI""". PLAIN needs none and gets none. The order is that of the bare names,
  // without regard to the quotes added.
  EXPECT_EQ(r.out, "day,area,msgs,dupes\r\n2026-12-24,\"A,B\",1,0\r\n2026-12-24,PLAIN,3,0\r\n"
                   "2026-12-24,\"SAY \"\"HI\"\"\",2,0\r\n");
}

}  // namespace
}  // namespace kelvaron::e2e
