// kelvaron-import against the real files of a small node, then kelvaron
// counting what it wrote; and every bad input ending with nothing changed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include "e2e/harness.h"
#include "e2e/import_fixtures.h"
#include "import/crashmail.h"
#include "import/day_log.h"
#include "import/state.h"
#include "platform/clock.h"
#include "platform/content_hash.h"

namespace kelvaron::e2e {
namespace {

namespace fs = std::filesystem;

std::string dump(const NodeDir& dir, const std::string& file) {
  return dir.run_program(KELVARON_DUMP_BINARY, {file}).out;
}

void expect_one_error_line(const RunResult& r, const std::string& contains, const std::string& what) {
  EXPECT_EQ(r.exit_code, 1) << what << ": " << r.err;
  EXPECT_EQ(r.err.rfind("kelvaron-import: ", 0), 0u) << what << ": " << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
  EXPECT_NE(r.err.find(contains), std::string::npos) << what << ": " << r.err;
}

// Two days of hpt: the first import counts everything as 24 December, the
// second the growth as 25 December; kelvaron counts both days and writes
// the daily report of the first.
TEST(Import, HptTwoDaysCountedByKelvaron) {
  NodeDir dir;
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
  dir.write("config", sample("hpt/config"));
  dir.write("hpt.sta", sample("hpt/hpt.sta.day1"));
  const std::vector<std::string> common = {"hpt", "hpt.sta", "--config", "config", "--group", "Local=L"};
  std::vector<std::string> first = common;
  first.insert(first.end(), {"--first", "all", "--day", "2026-12-24"});
  const RunResult r1 = import(dir, first);
  ASSERT_EQ(r1.exit_code, 0) << r1.err;
  EXPECT_EQ(r1.out, "summary.log of 2026-12-24: 3 areas, 2 nodes\n");
  EXPECT_EQ(r1.err, "");
  ASSERT_EQ(dir.run().exit_code, 0);

  dir.write("hpt.sta", sample("hpt/hpt.sta.day2"));
  std::vector<std::string> second = common;
  second.insert(second.end(), {"--day", "2026-12-25"});
  const RunResult r2 = import(dir, second);
  ASSERT_EQ(r2.exit_code, 0) << r2.err;
  EXPECT_EQ(r2.out, "summary.log of 2026-12-25: 2 areas, 2 nodes\n");
  ASSERT_EQ(dir.run().exit_code, 0);

  EXPECT_EQ(dump(dir, "confs.dat"),
            "area,msgs_day,dupes_day,msgs_week,dupes_week,msgs_month,dupes_month,msgs_year,dupes_year,msgs_total,"
            "dupes_total,week_start,month_start,year_start,first_day,last_day\n"
            "FIDO.TEST,1,1,3,2,3,2,3,2,3,2,261224,261224,261224,261224,261225\n"
            "LOCAL.CHAT,0,0,1,0,1,0,1,0,1,0,261224,261224,261224,261224,261224\n"
            "NET.NEWS,1,0,2,0,2,0,2,0,2,0,261224,261224,261224,261224,261225\n");
  EXPECT_EQ(dump(dir, "nodes.dat"),
            "node,received_day,dupes_day,sent_day,received_week,dupes_week,sent_week,received_month,dupes_month,"
            "sent_month,received_year,dupes_year,sent_year,received_total,dupes_total,sent_total,week_start,"
            "month_start,year_start,first_day,last_day\n"
            "2:250/1,1,1,1,4,2,1,4,2,1,4,2,1,4,2,1,261224,261224,261224,261224,261225\n"
            "2:250/2,1,0,1,2,0,4,2,0,4,2,0,4,2,0,4,261224,261224,261224,261224,261225\n");
  const std::string daily = dir.read("rep-J.TXT");
  EXPECT_NE(daily.find("FIDO.TEST                                             A           2          1\r\n"),
            std::string::npos);
  EXPECT_NE(daily.find("LOCAL.CHAT                                            L           1          0\r\n"),
            std::string::npos);
  EXPECT_NE(daily.find("2:250/1                  75.00        3   0.00        0 100.00        1\r\n"),
            std::string::npos);
}

TEST(Import, CrashmailTwoDays) {
  NodeDir dir;
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
  dir.write("crashmail.prefs", sample("crashmail/crashmail.prefs"));
  dir.write("stats", sample("crashmail/crashmail.stats.day1"));
  const RunResult first = import(dir, {"crashmail", "stats", "--config", "crashmail.prefs", "--day", "2026-12-24"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out.rfind("first import: ", 0), 0u) << first.out;
  EXPECT_FALSE(dir.exists("summary.log"));
  EXPECT_TRUE(dir.exists("kelvaron-import.state"));
  dir.write("stats", sample("crashmail/crashmail.stats.day2"));
  const RunResult second = import(dir, {"crashmail", "stats", "--config", "crashmail.prefs", "--day", "2026-12-25"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  const std::string log = dir.read("summary.log");
  EXPECT_NE(log.find("\r\n----------  Fri 25 Dec 26\r\n"), std::string::npos);
  EXPECT_NE(log.find("       FIDO.TEST" + std::string(41, ' ') + "  " + "    1  " + "    1\r\n"), std::string::npos);
  EXPECT_NE(log.find("       NET.NEWS" + std::string(42, ' ') + "  " + "    1  " + "    0\r\n"), std::string::npos);
  EXPECT_EQ(log.find("LOCAL.CHAT"), std::string::npos);  // no traffic that day
  EXPECT_EQ(log.find("BAD"), std::string::npos);
  EXPECT_NE(log.find("\r\n2:250/1" + std::string(19, ' ') + "    1      1\r\n"), std::string::npos);
  ASSERT_EQ(dir.run().exit_code, 0);
  EXPECT_FALSE(dir.exists("summary.log"));
}

// A log kelvaron has not counted yet: of the same day the import adds to
// it; of another day it stops and changes nothing.
TEST(Import, APendingLogTakesTheSameDayOnly) {
  NodeDir dir;
  hpt_second_day(dir);
  const std::vector<std::string> args = {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25"};
  dir.write("summary.log", "----------  Fri 25 Dec 26\r\nh\r\nh\r\nh\r\nh\r\n"
                               "       FIDO.TEST                                               5      0\r\n"
                               "       OTHER                                                   2      0\r\n"
                               "----- x\r\n");
  const RunResult r = import(dir, args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string log = dir.read("summary.log");
  EXPECT_NE(log.find("       FIDO.TEST" + std::string(41, ' ') + "      6      1\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("       OTHER"), std::string::npos);

  NodeDir other;
  hpt_second_day(other);
  other.write("summary.log", "----------  Thu 31 Oct 96\r\n");
  const auto before = other.snapshot();
  const RunResult refused = import(other, args);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "kelvaron-import: summary.log of 1996-10-31 not counted yet: run kelvaron first\n");
  EXPECT_EQ(other.snapshot(), before);
}

TEST(Import, BadInputChangesNothing) {
  struct Case {
    std::string what;
    std::function<void(const NodeDir&)> set_up;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<std::string> hpt = {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25"};
  const std::vector<Case> cases = {
      {"statistics file missing", [](const NodeDir& d) { hpt_second_day(d); d.remove("hpt.sta"); }, hpt,
       "cannot read statistics file: hpt.sta: No such file or directory"},
      {"statistics file truncated in a record",
       [](const NodeDir& d) {
         hpt_second_day(d);
         d.write("hpt.sta", sample("hpt/hpt.sta.day2").substr(0, 100));
       },
       hpt, "damaged hpt statistics file: hpt.sta"},
      {"a foreign statistics file",
       [](const NodeDir& d) {
         hpt_second_day(d);
         d.write("hpt.sta", sample("crashmail/crashmail.stats.day2"));
       },
       hpt, "not an hpt statistics file: hpt.sta"},
      {"a statistics file that is a directory",
       [](const NodeDir& d) {
         hpt_second_day(d);
         d.remove("hpt.sta");
         fs::create_directory(d.at("hpt.sta"));
       },
       hpt, "cannot read statistics file: hpt.sta"},
      {"configuration missing", [](const NodeDir& d) { hpt_second_day(d); d.remove("config"); }, hpt,
       "cannot read fidoconfig: config: No such file or directory"},
      {"configuration including itself",
       [](const NodeDir& d) {
         hpt_second_day(d);
         d.write("config", "include config\n");
       },
       hpt, "cannot read fidoconfig: config: includes nest more than 16 deep"},
      {"state from another tosser",
       [](const NodeDir& d) {
         hpt_second_day(d);
         d.write(kImportStateName, encode_state(state_head("crashmail", recorded_path(d.at("hpt.sta"))), Reading{}));
       },
       hpt, "import state of another statistics file: kelvaron-import.state"},
      {"state of another file",
       [](const NodeDir& d) {
         hpt_second_day(d);
         d.write(kImportStateName, encode_state(state_head("hpt", "/elsewhere/hpt.sta"), Reading{}));
       },
       hpt, "it holds the counters of hpt /elsewhere/hpt.sta"},
      {"damaged state",
       [](const NodeDir& d) {
         hpt_second_day(d);
         const std::string s = d.read(kImportStateName);
         d.write(kImportStateName, s.substr(0, s.size() / 2));
       },
       hpt, "damaged import state: kelvaron-import.state"},
      {"a summary log that is a directory",
       [](const NodeDir& d) {
         hpt_second_day(d);
         fs::create_directory(d.at("summary.log"));
       },
       hpt, "summary.log"},
      {"an area file to write that is a directory",
       [](const NodeDir& d) {
         hpt_second_day(d);
         fs::create_directory(d.at("kelvaron-areas.dat"));
       },
       hpt, "cannot replace: kelvaron-areas.dat: Is a directory"},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    c.set_up(dir);
    const auto before = dir.snapshot();
    expect_one_error_line(import(dir, c.args), c.message, c.what);
    EXPECT_EQ(dir.snapshot(), before) << c.what;
    for (const auto& [name, bytes] : dir.snapshot()) EXPECT_EQ(name.find("kelvaron-tmp"), std::string::npos) << c.what;
  }
}

// A node directory the import may read but not change: a clear error and
// nothing changed (a read-only bind mount; without mount rights, a directory
// without write permission for a user other than root).
TEST(Import, ANodeDirectoryThatCannotBeWrittenChangesNothing) {
  NodeDir dir;
  hpt_second_day(dir);
  const auto before = dir.snapshot();
  const bool bound = ::mount(dir.path().c_str(), dir.path().c_str(), nullptr, MS_BIND, nullptr) == 0;
  const bool mounted =
      bound && ::mount("none", dir.path().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  if (bound && !mounted) ::umount2(dir.path().c_str(), MNT_DETACH);
  if (!mounted && ::geteuid() == 0) GTEST_SKIP() << "cannot make a directory read-only here";
  if (!mounted) fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const RunResult r = import(dir, {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25"});
  if (mounted) {
    ::umount2(dir.path().c_str(), MNT_DETACH);
  } else {
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
  }
  expect_one_error_line(r, mounted ? "Read-only file system" : "Permission denied", "read-only");
  EXPECT_EQ(dir.snapshot(), before);
}

TEST(Import, UsageErrors) {
  NodeDir dir;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"hpt"}, {"fastecho", "x"}, {"hpt", "x", "--day", "tomorrow"}, {"hpt", "x", "--first", "some"},
           {"hpt", "x", "--group", "Local"}, {"hpt", "x", "--group", "Local=1"}, {"hpt", "x", "--group", "Local=L=M"},
           {"hpt", "x", "--group", "=L"}, {"hpt", "x", "--areas-out", ""}, {"hpt", "x", "--day", "1979-12-31"},
           {"hpt", "x", "--day", "2080-01-01"}, {"hpt", "x", "--bogus"},
           {"sbbsecho", "x", "--config", "y"}}) {
    const RunResult r = import(dir, args);
    EXPECT_EQ(r.exit_code, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("Try 'kelvaron-import --help'"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  const RunResult help = import(dir, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: kelvaron-import TOSSER STATSFILE", 0), 0u);
}

TEST(Import, UnmappedGroupsAreNamedOnce) {
  NodeDir dir;
  hpt_second_day(dir);
  const RunResult r = import(dir, {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25"});
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "kelvaron-import: warning: group Local has no letter: its areas get \"?\" (give one with --group "
                   "Local=LETTER)\n");
}


// The fidoconfig is parsed again only when it changed: whatever changes in
// it, in a file it includes or in the group letters given, the second import
// sees, and says again what it warns of; when nothing did, it writes the
// same and warns of nothing.
TEST(Import, AChangedConfigurationIsReadAgain) {
  const std::string config = sample("hpt/config");
  const std::string chat = "EchoArea LOCAL.CHAT /var/spool/fido/msg/localchat -b msg -g Local -dupeCheck move 2:250/2";
  const std::string main_part = config.substr(0, config.find(chat)) + "include areas.cfg\n";
  const std::string warning =
      "kelvaron-import: warning: group Local has no letter: its areas get \"?\" (give one with --group "
      "Local=LETTER)\n";
  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* what;
    std::function<void(const NodeDir&, std::vector<std::string>&)> change;
    AreaLetters letters;
    std::string err;
    std::string out;
  };
  const AreaLetters as_recorded = {{"FIDO.TEST", 'A'}, {"NET.NEWS", 'A'}, {"LOCAL.CHAT", '?'}};
  const std::string day = "summary.log of 2026-12-25: 2 areas, 2 nodes\n";
  const std::vector<Case> cases = {
      {"nothing changed", [](const NodeDir&, std::vector<std::string>&) {}, as_recorded, "", day},
      {"a group changed in the file named",
       [&](const NodeDir& d, std::vector<std::string>&) {
         d.write("config", replaced(main_part, "NET.NEWS /var/spool/fido/msg/netnews -b msg -g A",
                                    "NET.NEWS /var/spool/fido/msg/netnews -b msg -g N"));
       },
       {{"FIDO.TEST", 'A'}, {"NET.NEWS", 'N'}, {"LOCAL.CHAT", '?'}}, warning, day},
      {"an area added in the file included",
       [&](const NodeDir& d, std::vector<std::string>&) {
         d.write("areas.cfg", chat + "\nEchoArea NEW.AREA /x -b msg -g b\n");
       },
       {{"FIDO.TEST", 'A'}, {"NET.NEWS", 'A'}, {"LOCAL.CHAT", '?'}, {"NEW.AREA", 'B'}}, warning, day},
      {"a letter given to the group",
       [](const NodeDir&, std::vector<std::string>& args) { args.insert(args.end(), {"--group", "Local=L"}); },
       {{"FIDO.TEST", 'A'}, {"NET.NEWS", 'A'}, {"LOCAL.CHAT", 'L'}}, "", day},
      {"an area made the bad area",
       [&](const NodeDir& d, std::vector<std::string>&) {
         d.write("config", replaced(main_part, "badarea BAD ", "badarea NET.NEWS "));
       },
       {{"FIDO.TEST", 'A'}, {"LOCAL.CHAT", '?'}}, warning, "summary.log of 2026-12-25: 1 areas, 2 nodes\n"},
      {"the included area made the dupe area",
       [&](const NodeDir& d, std::vector<std::string>&) {
         d.write("config", replaced(main_part, "dupearea DUPE ", "dupearea LOCAL.CHAT "));
       },
       {{"FIDO.TEST", 'A'}, {"NET.NEWS", 'A'}}, "", day},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    dir.write("config", main_part);
    dir.write("areas.cfg", chat + "\n");
    dir.write("hpt.sta", sample("hpt/hpt.sta.day1"));
    std::vector<std::string> args = {"hpt", "hpt.sta", "--config", "config"};
    const RunResult first = import(dir, args);
    ASSERT_EQ(first.exit_code, 0) << c.what << ": " << first.err;
    ASSERT_EQ(dir.read("kelvaron-areas.dat"), area_file_bytes(as_recorded)) << c.what;

    dir.write("hpt.sta", sample("hpt/hpt.sta.day2"));
    c.change(dir, args);
    args.insert(args.end(), {"--day", "2026-12-25"});
    const RunResult second = import(dir, args);
    EXPECT_EQ(second.exit_code, 0) << c.what << ": " << second.err;
    EXPECT_EQ(second.err, c.err) << c.what;
    EXPECT_EQ(second.out, c.out) << c.what;
    EXPECT_EQ(dir.read("kelvaron-areas.dat"), area_file_bytes(c.letters)) << c.what;
  }
}

// Noon (universal time) of a day, as a tosser's time.
std::uint64_t noon_of(int year, int month, int day) {
  return static_cast<std::uint64_t>(days_from_civil(year, month, day)) * 86400 + 43200;
}

// The state an import of `reading` leaves, with the start of the tosser's
// counting it saw.
std::string state_after(const NodeDir& dir, const Reading& reading, std::uint64_t start) {
  StateHead head = state_head("hpt", recorded_path(dir.at("hpt.sta")));
  head.counting_start = start;
  return encode_state(head, reading);
}

// The day after the tosser started its counters again: the file's header
// says so (or the sysop does), and every counter counts whole; without
// that, a counter lower than the last import's refuses the file.
TEST(Import, ATosserThatStartedAgainIsCountedFromZero) {
  const std::string day1 = sample("hpt/hpt.sta.day1");
  const std::string day2 = sample("hpt/hpt.sta.day2");
  const std::uint64_t started = noon_of(2026, 12, 24);
  const std::uint64_t again = noon_of(2026, 12, 30);
  const std::string whole_day1 = "summary.log of 2026-12-31: 3 areas, 2 nodes\n";
  const std::string went_down =
      "kelvaron-import: a counter went down: hpt.sta: area FIDO.TEST link 2:250/1: duplicates 2 at the last import, "
      "1 now (give --restarted if the tosser's counters started again)\n";
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> more_args;
    std::string out;
    std::string err;
    std::uint64_t start_kept;
    std::vector<std::string> areas;  // of the log written
  };
  const std::vector<std::string> day1_areas = {"FIDO.TEST 2/1", "LOCAL.CHAT 1/0", "NET.NEWS 1/0"};
  const std::vector<Case> cases = {
      {"a later start in the header", hpt_started(day1, again), {},
       "hpt statistics started again on 2026-12-30: counted from zero\n" + whole_day1, "", again, day1_areas},
      {"the same start", hpt_started(day1, started), {}, "", went_down, started, {}},
      {"an earlier start (a file put back from a backup)", hpt_started(day1, started - 86400), {}, "", went_down,
       started, {}},
      {"the same start, and --restarted", hpt_started(day1, started), {"--restarted"},
       "hpt statistics started again (--restarted): counted from zero\n" + whole_day1, "", started, day1_areas},
      {"a later start with the counters higher", hpt_started(day2, again), {},
       "hpt statistics started again on 2026-12-30: counted from zero\nsummary.log of 2026-12-31: 3 areas, 2 nodes\n",
       "", again, {"FIDO.TEST 3/2", "LOCAL.CHAT 1/0", "NET.NEWS 2/0"}},
      {"a later start and no area yet", hpt_file(again, {}), {},
       "hpt statistics started again on 2026-12-30: counted from zero\n"
       "no traffic since the last import: no summary.log written\n",
       "", again, {}},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    dir.write("hpt.sta", c.file);
    dir.write(kImportStateName, state_after(dir, read_hpt_statistics(hpt_started(day2, started), "day2"), started));
    const auto before = dir.snapshot();
    std::vector<std::string> args = {"hpt", "hpt.sta", "--day", "2026-12-31"};
    args.insert(args.end(), c.more_args.begin(), c.more_args.end());
    const RunResult r = import(dir, args);
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    if (!c.err.empty()) {
      EXPECT_EQ(r.exit_code, 1) << c.what;
      EXPECT_EQ(dir.snapshot(), before) << c.what;
      continue;
    }
    EXPECT_EQ(decode_state(dir.read(kImportStateName), "state").head.counting_start, c.start_kept) << c.what;
    ASSERT_EQ(dir.exists("summary.log"), !c.areas.empty()) << c.what;
    if (c.areas.empty()) continue;
    // Counted whole: every figure the file holds.
    const std::optional<PendingLog> log = read_pending_log(dir.read("summary.log"));
    ASSERT_TRUE(log) << c.what;
    std::vector<std::string> areas;
    for (const DayArea& a : log->figures.areas) {
      areas.push_back(a.name + " " + std::to_string(a.msgs) + "/" + std::to_string(a.dupes));
    }
    EXPECT_EQ(areas, c.areas) << c.what;
  }
}

// CrashMail's file deleted and written again before any mail came: no first
// date at all where the last import saw some. Its counters start from zero.
TEST(Import, ACrashmailFileBegunAgainWithNoFirstDateYet) {
  std::string fresh = sample("crashmail/crashmail.stats.day1");
  for (std::size_t at = 12, i = 0; i < 5; ++i, at += 136) fresh.replace(at + 120, 8, 8, '\0');
  for (std::size_t at = 12 + 5 * 136 + 4, i = 0; i < 2; ++i, at += 56) fresh.replace(at + 48, 8, 8, '\0');
  NodeDir dir;
  dir.write("stats", fresh);
  StateHead head = state_head("crashmail", recorded_path(dir.at("stats")));
  head.counting_start = 0x6b2d06ed;
  dir.write(kImportStateName,
            encode_state(head, read_crashmail_statistics(sample("crashmail/crashmail.stats.day2"), "day2", {})));
  const RunResult r = import(dir, {"crashmail", "stats", "--day", "2026-12-31"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "crashmail statistics started again on 2026-12-24: counted from zero\n"
                   "summary.log of 2026-12-31: 3 areas, 2 nodes\n");
  EXPECT_EQ(decode_state(dir.read(kImportStateName), "state").head.counting_start, 0u);
}

// A state of an earlier layout still gives the next day's growth: layout 5
// (the end line's check sum by the earlier hash) and layout 4 (that, and no
// start line). The new state keeps the start from then on.
TEST(Import, AStateOfAnEarlierLayout) {
  for (const bool with_start : {true, false}) {
    NodeDir dir;
    hpt_second_day(dir);
    std::string state = dir.read(kImportStateName);
    const std::string start_line = "start 0\n";
    ASSERT_NE(state.find(start_line), std::string::npos);
    if (!with_start) state.erase(state.find(start_line), start_line.size());
    ASSERT_TRUE(state.starts_with("KELVARON-IMPORT-STATE 7\n"));
    state[22] = with_start ? '5' : '4';
    const std::string body = state.substr(0, state.rfind("\nEND "));
    char sum[17];
    std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(LegacyContentHasher::of(body).hash));
    dir.write(kImportStateName, body + "\nEND " + sum + "\n");
    const RunResult r =
        import(dir, {"hpt", "hpt.sta", "--config", "config", "--group", "Local=L", "--day", "2026-12-25"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "summary.log of 2026-12-25: 2 areas, 2 nodes\n") << with_start;
    const std::string next = dir.read(kImportStateName);
    EXPECT_TRUE(next.starts_with("KELVARON-IMPORT-STATE 7\n"));
    EXPECT_EQ(decode_state(next, "state").head.counting_start, 0x6b2d0792u);
  }
}

// A state of the earlier layout (its digests of the areas and the
// configuration made by the earlier hash), left by the first import of day
// 1: a day with no change, and a day of growth, go on as they did before the
// upgrade (the configuration not taken for changed, the area file left as
// it is, nothing warned of again), and the state then has the current
// layout, whose digests the next day finds unchanged.
TEST(Import, AStateOfTheEarlierHashGoesOnAsBefore) {
  const auto node_with_state = [](const NodeDir& dir) {
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
    dir.write("config", sample("hpt/config"));
    dir.write("hpt.sta", sample("hpt/hpt.sta.day1"));
    std::ifstream areas(source_file("tests/e2e/data/earlier-states/hpt.areas.dat"), std::ios::binary);
    dir.write("kelvaron-areas.dat", std::string(std::istreambuf_iterator<char>(areas), {}));
    dir.write(kImportStateName, earlier_state("hpt.import.state", dir, DigestHash::xxh3));
  };
  const auto inode = [](const NodeDir& dir) {
    struct stat st {};
    return ::stat(dir.at("kelvaron-areas.dat").c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const std::vector<std::string> args = {"hpt", "hpt.sta", "--config", "config", "--day"};
  const auto import_day = [&args](const NodeDir& dir, const std::string& day) {
    std::vector<std::string> a = args;
    a.push_back(day);
    return import(dir, a);
  };
  // What the current version gives from its own first import.
  NodeDir fresh;
  fresh.write("config", sample("hpt/config"));
  fresh.write("hpt.sta", sample("hpt/hpt.sta.day1"));
  ASSERT_EQ(import_day(fresh, "2026-12-24").exit_code, 0);
  fresh.write("hpt.sta", sample("hpt/hpt.sta.day2"));
  ASSERT_EQ(import_day(fresh, "2026-12-25").exit_code, 0);
  const std::string day2_log = fresh.read("summary.log");

  for (const bool quiet_day_first : {true, false}) {
    SCOPED_TRACE(quiet_day_first ? "a day with no change, then growth" : "growth");
    NodeDir dir;
    node_with_state(dir);
    const auto area_file = inode(dir);
    if (quiet_day_first) {
      const RunResult same = import_day(dir, "2026-12-24");
      ASSERT_EQ(same.exit_code, 0) << same.err;
      EXPECT_EQ(same.out, "no traffic since the last import: no summary.log written\n");
      EXPECT_EQ(same.err, "");
      EXPECT_EQ(decode_state(dir.read(kImportStateName), "state").digests, DigestHash::xxh3);
    }
    dir.write("hpt.sta", sample("hpt/hpt.sta.day2"));
    const RunResult grown = import_day(dir, "2026-12-25");
    ASSERT_EQ(grown.exit_code, 0) << grown.err;
    EXPECT_EQ(grown.out, "summary.log of 2026-12-25: 2 areas, 2 nodes\n");
    EXPECT_EQ(grown.err, "");
    EXPECT_EQ(dir.read("summary.log"), day2_log);
    EXPECT_EQ(inode(dir), area_file);
    EXPECT_EQ(dir.read("kelvaron-areas.dat"), fresh.read("kelvaron-areas.dat"));
    EXPECT_TRUE(dir.read(kImportStateName).starts_with("KELVARON-IMPORT-STATE 7\n"));
    const StateHead mine = decode_state(dir.read(kImportStateName), "state").head;
    const StateHead current = decode_state(fresh.read(kImportStateName), "state").head;
    EXPECT_EQ(mine.areas, current.areas);
    EXPECT_EQ(mine.config, current.config);
  }
}

// A file cut where a record ends lacks areas: they keep their counters in
// the state, and when they come back only their growth counts. A file with
// no area left is refused.
TEST(Import, AreasAFileNoLongerShowsKeepTheirCounters) {
  NodeDir dir;
  hpt_second_day(dir);
  const std::string day2 = sample("hpt/hpt.sta.day2");
  const std::size_t fido_test_end = 24 + 4 + 9 + 2 * 32;
  dir.write("hpt.sta", day2.substr(0, fido_test_end));
  const std::vector<std::string> args = {"hpt", "hpt.sta", "--day", "2026-12-25"};
  const RunResult cut = import(dir, args);
  ASSERT_EQ(cut.exit_code, 0) << cut.err;
  EXPECT_EQ(cut.out, "summary.log of 2026-12-25: 1 areas, 2 nodes\n");
  ASSERT_EQ(dir.run().exit_code, 0);

  dir.write("hpt.sta", day2);
  const RunResult whole = import(dir, args);
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  EXPECT_EQ(whole.out, "summary.log of 2026-12-25: 1 areas, 2 nodes\n");
  const std::optional<PendingLog> log = read_pending_log(dir.read("summary.log"));
  ASSERT_TRUE(log);
  EXPECT_EQ(log->figures.areas, (DayAreas{{"NET.NEWS", 1, 0}}));

  dir.write("hpt.sta", day2.substr(0, 24));
  const auto before = dir.snapshot();
  expect_one_error_line(import(dir, args),
                        "no area in the statistics file: hpt.sta: the last import counted areas from it", "no area");
  EXPECT_EQ(dir.snapshot(), before);
}

// SBBSecho's file cut short or emptied is never counted.
TEST(Import, AnEchostatsFileCutShortIsRefused) {
  const std::string ini = "[FIDO.TEST]\nTotalImported = 7\nTotalDuplicate = 2\n[NET.NEWS]\nTotalImported = 37\n";
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", "", "no area in the statistics file: echostats.ini"},
      {"cut inside a line", ini.substr(0, ini.size() - 3),
       "damaged SBBSecho echostats.ini file: echostats.ini: it ends inside a line"},
      {"cut inside a value, then ended", ini.substr(0, ini.size() - 2) + "\n",
       "a counter went down: echostats.ini: area NET.NEWS: messages 37 at the last import, 3 now"},
      {"cut before a value, then ended", ini.substr(0, ini.size() - 3) + "\n",
       "damaged SBBSecho echostats.ini file: echostats.ini: line 5: TotalImported is not a count"},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    dir.write("echostats.ini", ini);
    ASSERT_EQ(import(dir, {"sbbsecho", "echostats.ini"}).exit_code, 0) << c.what;
    dir.write("echostats.ini", c.text);
    const auto before = dir.snapshot();
    expect_one_error_line(import(dir, {"sbbsecho", "echostats.ini"}), c.message, c.what);
    EXPECT_EQ(dir.snapshot(), before) << c.what;
  }
}

// Tags the summary log cannot carry are left out, each with one warning;
// the rest of the file is counted, and the state keeps their counters as
// if the file had not shown them.
TEST(Import, AreaNamesTheLogCannotCarryAreLeftOut) {
  const std::uint64_t start = noon_of(2026, 12, 24);
  const auto file = [start](std::uint32_t grown) {
    return hpt_file(start, {{"FIDO.TEST", {{1, 3 + grown, 0, 0}}},
                            {"BAD\rTAG", {{1, 2 + grown, 0, 0}}},
                            {"", {{1, 1 + grown, 0, 0}}},
                            {std::string("EOF\x1a") + "AREA", {{2, 1, 0, 0}}},
                            {"A.LONGER.TAG.WITH\nLF", {{2, 1, 0, 0}}},
                            {"CAF\xc3\x89.NEWS.\x7f.LONGER", {{2, grown, 0, 0}}},
                            {"NET.NEWS", {{2, 1 + grown, 0, 0}}}});
  };
  const std::string warnings =
      "kelvaron-import: warning: area \"BAD\\rTAG\" left out: the summary log cannot carry its name\n"
      "kelvaron-import: warning: area \"\" left out: the summary log cannot carry its name\n"
      "kelvaron-import: warning: area \"EOF\\x1aAREA\" left out: the summary log cannot carry its name\n"
      "kelvaron-import: warning: area \"A.LONGER.TAG.WITH\\nLF\" left out: the summary log cannot carry its name\n";
  NodeDir dir;
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
  dir.write("hpt.sta", file(0));
  const RunResult first = import(dir, {"hpt", "hpt.sta", "--first", "all", "--day", "2026-12-24"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(first.out, "summary.log of 2026-12-24: 2 areas, 2 nodes\n");
  EXPECT_EQ(first.err, warnings);
  std::optional<PendingLog> log = read_pending_log(dir.read("summary.log"));
  ASSERT_TRUE(log);
  EXPECT_EQ(log->figures.areas, (DayAreas{{"FIDO.TEST", 3, 0}, {"NET.NEWS", 1, 0}}));
  EXPECT_EQ(log->figures.nodes, (DayNodes{{"2:250/1", 3, 0, 0}, {"2:250/2", 1, 0, 0}}));
  EXPECT_EQ(area_file_bytes({{"FIDO.TEST", '?'}, {"CAF\xc3\x89.NEWS.\x7f.LONGER", '?'}, {"NET.NEWS", '?'}}),
            dir.read("kelvaron-areas.dat"));
  ASSERT_EQ(dir.run().exit_code, 0);

  dir.write("hpt.sta", file(1));
  const RunResult second = import(dir, {"hpt", "hpt.sta", "--day", "2026-12-25"});
  ASSERT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, warnings);
  log = read_pending_log(dir.read("summary.log"));
  ASSERT_TRUE(log);
  EXPECT_EQ(log->figures.areas,
            (DayAreas{{"FIDO.TEST", 1, 0}, {"CAF\xc3\x89.NEWS.\x7f.LONGER", 1, 0}, {"NET.NEWS", 1, 0}}));
}

// --areas-out may not name, or link to, a file the node or the import needs:
// refused before anything changes.
TEST(Import, TheAreaFileCannotBeAFileOfTheNode) {
  const std::vector<std::string> names = {"kelvaron.cfg",   "confs.dat",   "nodes.dat",
                                          "history.sqlite", "summary.log", "kelvaron-import.state",
                                          "kelvaron.jnl",   "hpt.sta",     "config"};
  struct Case {
    std::string areas_out;
    std::string named;
  };
  std::vector<Case> cases;
  for (const std::string& n : names) cases.push_back({n, n});
  cases.push_back({"./confs.dat", "confs.dat"});
  cases.push_back({"link-to-nodes", "nodes.dat"});
  cases.push_back({"link-to-a-new-log", "summary.log"});
  for (const Case& c : cases) {
    NodeDir dir;
    hpt_second_day(dir);
    for (const std::string& n : {"confs.dat", "nodes.dat", "history.sqlite", "kelvaron.jnl"}) {
      if (n != std::string("kelvaron.jnl") || c.areas_out == n) dir.write(n, "the node's " + n);
    }
    fs::create_symlink("nodes.dat", dir.at("link-to-nodes"));
    fs::create_symlink("summary.log", dir.at("link-to-a-new-log"));
    const auto before = dir.snapshot();
    const RunResult r = import(dir, {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25",
                                     "--areas-out", c.areas_out});
    expect_one_error_line(r, "refused --areas-out: " + c.areas_out + ": it is " + c.named, c.areas_out);
    EXPECT_EQ(dir.snapshot(), before) << c.areas_out;
  }
}

// Warnings about the configuration come on the day it is read anew, not on
// every day it is taken from the state.
TEST(Import, ConfigurationWarningsComeWhenItIsReadAnew) {
  const std::string no_letter =
      "kelvaron-import: warning: group Local has no letter: its areas get \"?\" (give one with --group "
      "Local=LETTER)\n";
  const std::string unknown = "kelvaron-import: warning: --group Regional=R names no group of the tosser's areas: not used\n";
  NodeDir dir;
  dir.write("config", sample("hpt/config"));
  dir.write("hpt.sta", sample("hpt/hpt.sta.day1"));
  struct Step {
    std::vector<std::string> more_args;
    std::string err;
  };
  const std::vector<Step> steps = {
      {{}, no_letter},                          // the first import
      {{}, ""},                                 // the same configuration
      {{"--group", "Regional=R"}, no_letter + unknown},  // other group letters
      {{"--group", "Regional=R"}, ""},
      {{"--group", "Local=L"}, ""},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    std::vector<std::string> args = {"hpt", "hpt.sta", "--config", "config"};
    args.insert(args.end(), steps[i].more_args.begin(), steps[i].more_args.end());
    const RunResult r = import(dir, args);
    ASSERT_EQ(r.exit_code, 0) << i << ": " << r.err;
    EXPECT_EQ(r.err, steps[i].err) << "step " << i;
  }
}
}  // namespace
}  // namespace kelvaron::e2e
