// Whole runs of the binary for command lines: exit code, console output and
// the node directory afterwards, including which report files were written
// and in which order (traced renames: every report is replaced atomically).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "store/stat_file.h"

namespace kelvaron::e2e {
namespace {

using Snapshot = std::map<std::string, std::string>;

const std::string kBlocks9 = [] {
  std::string b;
  for (int i = 0; i < 9; ++i) b += "\xe2\x96\x88";
  return b;
}();

// Standard output is a pipe here, so the banner comes without escapes.
const std::string kBanner = "\n" + std::string(18, ' ') + "Traffic Statistics (Kelvaron) v1.00\n" +
                            std::string(30, ' ') + "OS/2 version\n" +
                            "                           Echomail traffic statistics\n" + std::string(34, ' ') +
                            kBlocks9 + "\n" + std::string(34, ' ') + kBlocks9 + "\n\n";

const std::string kHelp =
    "Available options :\n"
    "/TRI     : forced sort of files \"CONFS.DAT\" and \"NODES.DAT\"\n"
    "/PURGE   : kill files \"CONFS.DAT\" and \"NODES.DAT\"\n"
    "/JOUR    : create a daily report without clearing existing values\n"
    "/SEMAINE : same for a weekly report\n"
    "/MOIS    : same for a monthly report\n"
    "/AN      : same for a yearly report\n"
    "/GENERAL : same for a global (total) report since begining of activity\n"
    "/DERNIER : create a report with date of last posted msg in each echo area\n"
    "\n"
    "/NO:?ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
    "group's letters not to include in report\n"
    "/NO:2:74:101:\n"
    "node's zones not to include in report\n"
    "/NO:?ABC2:74:101:\n"
    "groups and nodes could be excluded simultaneously\n";

const std::string kConfig = crlf({"FIC=rep", "FMAIL=areas.dat", "961028"});
const std::string kConfigNewDay = crlf({"FIC=rep", "FMAIL=areas.dat", "961029"});

std::string read_source(const std::string& relative) {
  std::ifstream in(source_file(relative), std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Statistics as they stood after the run of 961028, deliberately out of
// order; first_day 900101 marks the records of this fixture.
AreaRecord area(const std::string& name, std::int32_t msgs) {
  AreaRecord r;
  r.name.set(name);
  r.day.msgs = msgs;
  r.week.msgs = msgs;
  r.month.msgs = 4 * msgs;
  r.year.msgs = 40 * msgs;
  r.total.msgs = 90 * msgs;
  r.day.dupes = 1;
  r.total.dupes = 9;
  r.week_start.set("961028");
  r.month_start.set("961001");
  r.year_start.set("960101");
  r.first_day.set("900101");
  r.last_day.set("961028");
  return r;
}

NodeRecord node(const std::string& address, std::int32_t msgs) {
  NodeRecord r;
  r.address.set(address);
  r.day.received = msgs;
  r.day.sent = msgs / 2;
  r.total.received = 90 * msgs;
  r.week_start.set("961028");
  r.month_start.set("961001");
  r.year_start.set("960101");
  r.first_day.set("900101");
  r.last_day.set("961028");
  return r;
}

std::string confs_of(const std::vector<AreaRecord>& recs) {
  AreaStatsFile f;
  for (const AreaRecord& r : recs) f.append(r);
  return f.encode();
}

std::string nodes_of(const std::vector<NodeRecord>& recs) {
  NodeStatsFile f;
  for (const NodeRecord& r : recs) f.append(r);
  return f.encode();
}

const AreaRecord kChat = area("MYNET.CHAT", 20);      // group A
const AreaRecord kLinux = area("LINUX.GENERAL", 7);   // group B
const AreaRecord kBooks = area("BOOKS.SF", 3);        // group C
const NodeRecord kUplink = node("2:320/100", 11);
const NodeRecord kLink = node("2:250/17", 29);
const std::string kConfs = confs_of({kChat, kLinux, kBooks});
const std::string kNodes = nodes_of({kUplink, kLink});
const std::string kConfsSorted = confs_of({kBooks, kLinux, kChat});
const std::string kNodesSorted = nodes_of({kLink, kUplink});

// The tosser's log of Tuesday 961029: a new day after 961028.
const std::string kLog = read_source("examples/node/logs/961029.log");

struct Fixture {
  bool log = true;
  bool stats = true;
  bool config = true;
  bool sorted = false;  // the statistics already in key order
};

enum class Out { banner, help };
enum class Log { kept, gone };
enum class Cfg { kept, new_day };
// kept: byte for byte; sorted: the fixture in key order; purged: absent;
// fresh: rebuilt from nothing (no record of the fixture left); run: what the
// normal run made of them (compared through `same_as`).
enum class Stats { kept, sorted, purged, fresh, run };

// Another run that must leave the same directory: all of it, or all but the
// report files.
struct SameAs {
  std::vector<std::string> args;
  Fixture fixture;
  bool with_reports;
};

struct Row {
  std::string name;
  std::vector<std::string> args;
  Fixture fixture;
  int exit;
  Out out;
  Log log;
  Cfg cfg;
  Stats stats;
  std::vector<std::string> writes;  // report files written, in order
  std::optional<SameAs> same_as = std::nullopt;
  std::vector<std::string> listed = {};    // areas the first report lists
  std::vector<std::string> unlisted = {};  // areas it leaves out
};

void prepare(const NodeDir& dir, const Fixture& f) {
  dir.write("areas.dat", read_source("examples/node/areas.dat"));
  if (f.config) dir.write("kelvaron.cfg", kConfig);
  if (f.log) dir.write("summary.log", kLog);
  if (f.stats) {
    dir.write("confs.dat", f.sorted ? kConfsSorted : kConfs);
    dir.write("nodes.dat", f.sorted ? kNodesSorted : kNodes);
  }
}

// The report files renamed into place during the run, in order.
// The targets of the successful renames in a trace, in order.
std::vector<std::string> rename_targets(const std::string& trace) {
  std::vector<std::string> out;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("rename") == std::string::npos || line.find(") = 0") == std::string::npos) continue;
    const std::size_t close = line.rfind('"');
    if (close == std::string::npos || close == 0) continue;
    const std::size_t open = line.rfind('"', close - 1);
    out.push_back(line.substr(open + 1, close - open - 1));
  }
  return out;
}

std::vector<std::string> report_writes(const std::string& trace) {
  std::vector<std::string> out = rename_targets(trace);
  std::erase_if(out, [](const std::string& target) { return target.rfind("rep-", 0) != 0; });
  return out;
}

bool has_fixture_record(const std::string& bytes, std::size_t record_size) {
  // first_day 900101 sits in the five dates at the end of both records.
  return bytes.size() % record_size == 0 && bytes.find(std::string("\x06" "900101", 7)) != std::string::npos;
}

// Whether strace can trace a process here (a container may forbid ptrace).
bool strace_works() {
  static const bool works = std::system("strace -o /dev/null true >/dev/null 2>&1") == 0;
  return works;
}

// Runs the binary under strace; `trace` receives the renames it made. Leak
// checking cannot work under ptrace, so a sanitizer build keeps it off here.
RunResult traced_run(const NodeDir& dir, const std::vector<std::string>& args, std::string& trace) {
  const std::string trace_file = dir.path() + ".trace";
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  RunResult r = dir.run(args, {"env", asan_options, "strace", "-f", "-qq", "-e", "trace=rename,renameat,renameat2",
                               "-o", trace_file});
  std::ifstream in(trace_file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  std::remove(trace_file.c_str());
  trace = text.str();
  return r;
}

bool is_report(const std::string& name) { return name.rfind("rep-", 0) == 0; }

std::vector<Row> rows() {
  const Fixture no_log{false, true, true};
  const Fixture bare{false, false, true};
  const Fixture no_config{false, true, false};
  return {
      // What whole runs do.
      {"plain run", {}, {}, 0, Out::banner, Log::gone, Cfg::new_day, Stats::run, {"rep-J.TXT"}},
      {"no log", {}, no_log, 255, Out::banner, Log::kept, Cfg::kept, Stats::kept, {}},
      {"help", {"/?"}, {}, 100, Out::help, Log::kept, Cfg::kept, Stats::kept, {}},
      {"help with a second argument", {"/?", "/PURGE"}, {}, 100, Out::help, Log::kept, Cfg::kept, Stats::kept, {}},
      {"help without log", {"/?", "/JOUR"}, no_log, 100, Out::help, Log::kept, Cfg::kept, Stats::kept, {}},
      {"sort without log", {"/TRI"}, no_log, 255, Out::banner, Log::kept, Cfg::kept, Stats::sorted, {}},
      {"purge then the run", {"/PURGE"}, {}, 0, Out::banner, Log::gone, Cfg::new_day, Stats::fresh, {"rep-J.TXT"}},
      {"daily without log", {"/JOUR"}, no_log, 255, Out::banner, Log::kept, Cfg::kept, Stats::kept, {"rep-J.TXT"},
       std::nullopt, {"MYNET.CHAT", "LINUX.GENERAL", "BOOKS.SF"}},
      // On a new day the requested daily report is written again by the
      // run's end of day, with the same figures, which then clears them.
      {"daily with log on a new day", {"/JOUR"}, {}, 0, Out::banner, Log::gone, Cfg::new_day, Stats::run,
       {"rep-J.TXT", "rep-J.TXT"}, SameAs{{}, {}, true}},
      {"monthly without groups A and B", {"/NO:AB", "/MOIS"}, no_log, 255, Out::banner, Log::kept, Cfg::kept,
       Stats::kept, {"rep-M.TXT"}, std::nullopt, {"BOOKS.SF"}, {"MYNET.CHAT", "LINUX.GENERAL"}},
      {"exclusions alone", {"/NO:AB"}, {}, 0, Out::banner, Log::gone, Cfg::new_day, Stats::run, {"rep-J.TXT"},
       SameAs{{}, {}, false}, {"BOOKS.SF"}, {"MYNET.CHAT", "LINUX.GENERAL"}},
      // Edge cases.
      {"help as argument 2 is ignored", {"/NO:AB", "/?"}, {}, 0, Out::banner, Log::gone, Cfg::new_day, Stats::run,
       {"rep-J.TXT"}, SameAs{{"/NO:AB"}, {}, true}},
      {"lower case is ignored", {"/jour", "/tri"}, no_log, 255, Out::banner, Log::kept, Cfg::kept, Stats::kept, {}},
      {"daily then monthly", {"/JOUR", "/MOIS"}, no_log, 255, Out::banner, Log::kept, Cfg::kept, Stats::kept,
       {"rep-J.TXT", "rep-M.TXT"}},
      {"monthly then daily", {"/MOIS", "/JOUR"}, no_log, 255, Out::banner, Log::kept, Cfg::kept, Stats::kept,
       {"rep-J.TXT", "rep-M.TXT"}},
      {"every report option, in table order", {"/DERNIER", "/SEMAINE"}, no_log, 255, Out::banner, Log::kept,
       Cfg::kept, Stats::kept, {"rep-S.TXT", "rep-D.TXT"}},
      {"yearly and total", {"/GENERAL", "/AN"}, no_log, 255, Out::banner, Log::kept, Cfg::kept, Stats::kept,
       {"rep-A.TXT", "rep-T.TXT"}},
      {"sort then purge", {"/TRI", "/PURGE"}, no_log, 255, Out::banner, Log::kept, Cfg::kept, Stats::purged, {}},
      {"purge then sort is still sort then purge", {"/PURGE", "/TRI"}, no_log, 255, Out::banner, Log::kept,
       Cfg::kept, Stats::purged, {}},
      {"purge then a report on empty files", {"/PURGE", "/GENERAL"}, no_log, 255, Out::banner, Log::kept,
       Cfg::kept, Stats::fresh, {"rep-T.TXT"}},
      {"second exclusion replaces the first", {"/NO:A", "/NO:B"}, {}, 0, Out::banner, Log::gone, Cfg::new_day,
       Stats::run, {"rep-J.TXT"}, SameAs{{"/NO:B"}, {}, true}, {"MYNET.CHAT", "BOOKS.SF"}, {"LINUX.GENERAL"}},
      {"empty exclusion excludes nothing", {"/NO:"}, {}, 0, Out::banner, Log::gone, Cfg::new_day, Stats::run,
       {"rep-J.TXT"}, SameAs{{}, {}, true}, {"MYNET.CHAT", "LINUX.GENERAL", "BOOKS.SF"}},
      {"third argument help is never looked at", {"/X", "/Y", "/?"}, no_log, 255, Out::banner, Log::kept,
       Cfg::kept, Stats::kept, {}},
      {"third argument option is never looked at", {"/NO:A", "/X", "/JOUR"}, no_log, 255, Out::banner, Log::kept,
       Cfg::kept, Stats::kept, {}},
      {"sort with a log, then the run", {"/TRI"}, {}, 0, Out::banner, Log::gone, Cfg::new_day, Stats::run,
       {"rep-J.TXT"}, SameAs{{}, Fixture{true, true, true, true}, true}},
      {"report without statistics files creates them empty", {"/DERNIER"}, bare, 255, Out::banner, Log::kept,
       Cfg::kept, Stats::fresh, {"rep-D.TXT"}},
      {"report option without configuration", {"/JOUR", "/TRI"}, no_config, 10, Out::banner, Log::kept,
       Cfg::kept, Stats::sorted, {}},
  };
}

std::string label(const Row& row) {
  std::string text = row.name + " [";
  for (const std::string& a : row.args) text += " " + a;
  return text + " ]";
}

TEST(CommandLine, WholeRuns) {
  for (const Row& row : rows()) {
    SCOPED_TRACE(label(row));
    NodeDir dir;
    prepare(dir, row.fixture);
    const Snapshot before = dir.snapshot();
    std::string trace;
    const RunResult r = strace_works() ? traced_run(dir, row.args, trace) : dir.run(row.args);
    EXPECT_EQ(r.exit_code, row.exit);
    EXPECT_EQ(r.out, row.out == Out::help ? kBanner + kHelp : kBanner);
    EXPECT_EQ(r.err, "");
    Snapshot after = dir.snapshot();

    // Reports: which were written, in which order, and what the first one lists.
    if (strace_works()) EXPECT_EQ(report_writes(trace), row.writes);
    const std::set<std::string> expected_reports(row.writes.begin(), row.writes.end());
    std::set<std::string> reports;
    for (const auto& [name, bytes] : after) {
      if (is_report(name)) reports.insert(name);
    }
    EXPECT_EQ(reports, expected_reports);
    if (!row.writes.empty() && after.count(row.writes.front())) {
      const std::string& report = after[row.writes.front()];
      for (const std::string& a : row.listed) EXPECT_NE(report.find(a), std::string::npos) << a;
      for (const std::string& a : row.unlisted) EXPECT_EQ(report.find(a), std::string::npos) << a;
    }
    std::erase_if(after, [](const auto& kv) { return is_report(kv.first); });

    // The working files.
    Snapshot expected = before;
    if (row.log == Log::gone) expected.erase("summary.log");
    if (row.cfg == Cfg::new_day) expected["kelvaron.cfg"] = kConfigNewDay;
    switch (row.stats) {
      case Stats::kept:
        // Not even written again with the same bytes.
        if (strace_works()) {
          for (const std::string& target : rename_targets(trace)) {
            EXPECT_TRUE(target != "confs.dat" && target != "nodes.dat") << target;
          }
        }
        break;
      case Stats::sorted:
        expected["confs.dat"] = kConfsSorted;
        expected["nodes.dat"] = kNodesSorted;
        break;
      case Stats::purged:
        expected.erase("confs.dat");
        expected.erase("nodes.dat");
        break;
      case Stats::fresh:
      case Stats::run:
        ASSERT_TRUE(after.count("confs.dat") && after.count("nodes.dat"));
        if (row.stats == Stats::fresh) {
          EXPECT_FALSE(has_fixture_record(after["confs.dat"], AreaRecord::kSize));
          EXPECT_FALSE(has_fixture_record(after["nodes.dat"], NodeRecord::kSize));
        }
        expected["confs.dat"] = after["confs.dat"];
        expected["nodes.dat"] = after["nodes.dat"];
        break;
    }
    EXPECT_EQ(after, expected);

    if (row.same_as) {
      NodeDir other;
      prepare(other, row.same_as->fixture);
      const RunResult o = other.run(row.same_as->args);
      EXPECT_EQ(o.exit_code, row.exit);
      Snapshot theirs = other.snapshot();
      Snapshot ours = dir.snapshot();
      if (!row.same_as->with_reports) {
        std::erase_if(theirs, [](const auto& kv) { return is_report(kv.first); });
        std::erase_if(ours, [](const auto& kv) { return is_report(kv.first); });
      }
      EXPECT_EQ(ours, theirs);
    }
  }
}

// Without a log, the last-posted report measures silence from today's date,
// which the placeholder log takes from the local clock.
TEST(CommandLine, LastPostedReportWithoutLogCountsFromToday) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  const int yy = local.tm_year % 100;
  const int mm = local.tm_mon + 1;
  const auto date = [](int y, int m, int d) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", (y + 100) % 100, m, d);
    return std::string(buf);
  };
  // Two months back (or ten, across the year's start): a mark under Months.
  const std::string months_ago = mm >= 3 ? date(yy, mm - 2, 15) : date(yy - 1, mm + 10, 15);
  const std::string this_month = date(yy, mm, 1);
  const std::string year_ago = date(yy - 1, mm, 1);
  std::vector<AreaRecord> recs;
  for (const auto& [name, last] : std::vector<std::pair<std::string, std::string>>{
           {"BOOKS.SF", this_month}, {"COOKING", months_ago}, {"LINUX.GENERAL", year_ago}}) {
    AreaRecord r = area(name, 1);
    r.last_day.set(last);
    recs.push_back(r);
  }
  NodeDir dir;
  prepare(dir, Fixture{false, false, true});
  dir.write("confs.dat", confs_of(recs));
  const RunResult r = dir.run({"/DERNIER"});
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_FALSE(dir.exists("summary.log"));
  const std::string report = dir.read("rep-D.TXT");
  const auto line = [](const std::string& name, const std::string& last, const std::string& mark) {
    const std::string century = last.substr(0, 2) < "80" ? "20" : "19";
    return name + std::string(50 - name.size(), ' ') + "   " + last.substr(4, 2) + "/" + last.substr(2, 2) + "/" +
           century + last.substr(0, 2) + "  " + mark + "\r\n";
  };
  EXPECT_NE(report.find(line("BOOKS.SF", this_month, std::string(10, ' '))), std::string::npos) << report;
  EXPECT_NE(report.find(line("COOKING", months_ago, "XX" + std::string(8, ' '))), std::string::npos) << report;
  EXPECT_NE(report.find(line("LINUX.GENERAL", year_ago, std::string(8, ' ') + "XX")), std::string::npos) << report;
}

}  // namespace
}  // namespace kelvaron::e2e
