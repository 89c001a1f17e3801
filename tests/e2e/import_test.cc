// kelvaron-import against the real files of a small node, then kelvaron
// counting what it wrote; and every bad input ending with nothing changed.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "e2e/harness.h"
#include "e2e/import_fixtures.h"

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
           {"hpt", "x", "--group", "Local"}, {"hpt", "x", "--group", "Local=1"}, {"hpt", "x", "--bogus"},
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
}  // namespace
}  // namespace kelvaron::e2e
