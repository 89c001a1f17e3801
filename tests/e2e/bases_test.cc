// The import of message bases end to end: the real bases that hpt (JAM,
// Squish, *.MSG) and CrashMail (JAM, *.MSG) tossed on two days, and real
// tosses by CrashMail over three days, imported each day and counted by
// kelvaron, the reports and the history checked against what was sent.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/history_fixtures.h"
#include "e2e/import_fixtures.h"
#include "import/bases_state.h"
#include "import/day_log.h"

namespace kelvaron::e2e {
namespace {

namespace fs = std::filesystem;

// The tossers' configurations here, the bases beside the readers' tests.
const std::string kBasesData = std::string(KELVARON_SOURCE_DIR) + "/tests/e2e/data/bases";
const std::string kBases = std::string(KELVARON_SOURCE_DIR) + "/tests/bases/data";

// A summary log's figures as text: "AREA msgs/dupes" and
// "NODE received/dupes/sent", sorted.
std::vector<std::string> log_figures(const std::string& log) {
  const std::optional<PendingLog> p = read_pending_log(log);
  std::vector<std::string> out;
  if (!p) return {"no date line"};
  for (const DayArea& a : p->figures.areas) out.push_back(a.name + " " + std::to_string(a.msgs) + "/" + std::to_string(a.dupes));
  for (const DayNode& n : p->figures.nodes) {
    out.push_back(n.address + " " + std::to_string(n.received) + "/" + std::to_string(n.dupes) + "/" +
                  std::to_string(n.sent));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> query(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return {"cannot open"};
  sqlite3_exec(
      db, sql,
      [](void* out, int, char** values, char**) {
        static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "NULL");
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(db);
  return rows;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces every `from` in `text` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

struct SampleSet {
  std::string name;    // folder under tests/e2e/data/bases
  std::string source;  // fidoconfig or crashmail
  std::string config;  // its file
  bool keeps_seen_by;  // hpt keeps SEEN-BY: sent is known
};

void PrintTo(const SampleSet& s, std::ostream* os) { *os << s.name; }

class Samples : public testing::TestWithParam<SampleSet> {};

// The bases as the tosser left them after `day` (1 or 2), at msg/.
void bases_of_day(const NodeDir& dir, const SampleSet& s, int day) {
  fs::remove_all(dir.at("msg"));
  fs::copy(kBases + "/" + s.name + "/day" + std::to_string(day), dir.at("msg"), fs::copy_options::recursive);
}

TEST_P(Samples, TwoDaysOfTheRealBases) {
  const SampleSet& s = GetParam();
  NodeDir dir;
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
  dir.write("config", replaced(file_text(kBasesData + "/" + s.name + "/" + s.config), "/var/spool/fido/msg",
                               dir.path() + "/msg"));
  init_history(dir);
  const std::vector<std::string> import_args = {"bases", s.source, "config"};

  bases_of_day(dir, s, 1);
  std::vector<std::string> day1 = import_args;
  day1.insert(day1.end(), {"--first", "all", "--day", "2026-12-24"});
  const RunResult i1 = import(dir, day1);
  ASSERT_EQ(i1.exit_code, 0) << i1.out << i1.err;
  // Day 1: from the uplink Anna's and Jon's FIDO.TEST messages and Jon's
  // news, from the downlink Ole's chat and Søren's greetings, from the
  // point Lisa's reply; the unknown area's message in BAD counts for
  // nothing. hpt passed them on to the links of their areas (SEEN-BY);
  // CrashMail keeps no SEEN-BY.
  std::vector<std::string> want1 = {"FIDO.TEST 4/0", "LOCAL.CHAT 1/0", "NET.NEWS 1/0"};
  if (s.keeps_seen_by) {
    want1.insert(want1.end(), {"2:250/1 3/0/2", "2:250/17.1 1/0/0", "2:250/2 2/0/4"});
  } else {
    want1.insert(want1.end(), {"2:250/1 3/0/0", "2:250/17.1 1/0/0", "2:250/2 2/0/0"});
  }
  std::sort(want1.begin(), want1.end());
  EXPECT_EQ(log_figures(dir.read("summary.log")), want1);
  ASSERT_EQ(dir.run().exit_code, 0);
  // Again the same day, nothing new: no log.
  const RunResult again = import(dir, {"bases", s.source, "config", "--day", "2026-12-24"});
  ASSERT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "no traffic since the last import: no summary.log written\n");
  ASSERT_FALSE(dir.exists("summary.log"));

  // Day 2: the duplicate from the downlink (hpt's dupe area, CrashMail's
  // BAD), Jon's reply and Anna's news from the uplink, Ole's party, Lisa's
  // greetings.
  bases_of_day(dir, s, 2);
  std::vector<std::string> day2 = import_args;
  day2.insert(day2.end(), {"--day", "2026-12-25"});
  const RunResult i2 = import(dir, day2);
  ASSERT_EQ(i2.exit_code, 0) << i2.out << i2.err;
  std::vector<std::string> want2 = {"FIDO.TEST 2/1", "LOCAL.CHAT 1/0", "NET.NEWS 1/0"};
  if (s.keeps_seen_by) {
    want2.insert(want2.end(), {"2:250/1 2/0/1", "2:250/17.1 1/0/0", "2:250/2 1/1/3"});
  } else {
    want2.insert(want2.end(), {"2:250/1 2/0/0", "2:250/17.1 1/0/0", "2:250/2 1/1/0"});
  }
  std::sort(want2.begin(), want2.end());
  EXPECT_EQ(log_figures(dir.read("summary.log")), want2);
  ASSERT_EQ(dir.run().exit_code, 0);
  // Nothing new: no log.
  const RunResult i3 = import(dir, {"bases", s.source, "config", "--day", "2026-12-26"});
  ASSERT_EQ(i3.exit_code, 0) << i3.err;
  EXPECT_FALSE(dir.exists("summary.log"));

  const std::string confs = dir.run_program(KELVARON_DUMP_BINARY, {"confs.dat"}).out;
  EXPECT_NE(confs.find("\nFIDO.TEST,2,1,"), std::string::npos) << confs;
  EXPECT_EQ(confs.find("BAD"), std::string::npos) << confs;
  EXPECT_EQ(confs.find("ALT.UNKNOWN"), std::string::npos) << confs;

  // The content of both days, decoded as the samples' README does.
  const std::string history = dir.at("history.sqlite");
  EXPECT_EQ(query(history, "SELECT poster || ' ' || address || ' ' || sum(msgs) || ' ' || (sum(quoted_bytes) > 0) FROM "
                           "poster_history GROUP BY poster, address ORDER BY poster"),
            (std::vector<std::string>{"Anna Berg 2:5020/100 2 0", "Jon Smit 2:250/5 3 1", "Lisa Nord 2:250/17.1 2 0",
                                      "Ole Dahl 2:250/3 2 0", "S\xC3\xB8ren Holm 2:250/4 1 0"}));
  EXPECT_EQ(query(history, "SELECT software || ' ' || sum(msgs) FROM software_history GROUP BY software ORDER BY software"),
            (std::vector<std::string>{"Blue Wave/DOS v2.30 2", "CrashWrite II/Linux 1.7 1",
                                      "GoldED 3.00.Beta5+ 1", "GoldED+/LNX 1.1.5-b20240309 2",
                                      "Hotdoged/2.13.5/Win32 2", "Msged/LNX 6.3 2"}));
}

// A first import with --backfill: the days before the import's, by arrival
// (hpt's JAM keeps it) or by the date written (CrashMail's *.MSG keeps no
// arrival), go to the history only; the import's day is its log.
TEST(Backfill, EarlierDaysOfTheBasesGoToTheHistory) {
  struct Case {
    SampleSet set;
    std::vector<std::string> history;  // day area msgs dupes, before the import's day
    std::vector<std::string> log;
  };
  const std::vector<Case> cases = {
      {{"hpt-jam", "fidoconfig", "config", true},
       {"2026-12-24 FIDO.TEST 4 0", "2026-12-24 LOCAL.CHAT 1 0", "2026-12-24 NET.NEWS 1 0"},
       {"2:250/1 2/0/1", "2:250/17.1 1/0/0", "2:250/2 1/1/3", "FIDO.TEST 2/1", "LOCAL.CHAT 1/0", "NET.NEWS 1/0"}},
      {{"crashmail-msg", "crashmail", "crashmail.prefs", false},
       {"2026-12-23 FIDO.TEST 2 1", "2026-12-23 NET.NEWS 1 0", "2026-12-24 FIDO.TEST 3 0", "2026-12-24 LOCAL.CHAT 2 0",
        "2026-12-24 NET.NEWS 1 0"},
       {"2:250/17.1 1/0/0", "FIDO.TEST 1/0"}},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
    dir.write("config", replaced(file_text(kBasesData + "/" + c.set.name + "/" + c.set.config), "/var/spool/fido/msg",
                                 dir.path() + "/msg"));
    init_history(dir);
    bases_of_day(dir, c.set, 2);
    const RunResult r = import(dir, {"bases", c.set.source, "config", "--backfill", "--day", "2026-12-25"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(query(dir.at("history.sqlite"), "SELECT day || ' ' || area || ' ' || msgs || ' ' || dupes FROM "
                                              "area_history ORDER BY day, area"),
              c.history)
        << c.set.name;
    EXPECT_EQ(log_figures(dir.read("summary.log")), c.log) << c.set.name;
    // kelvaron counts the log as the import's day, after the earlier ones;
    // its statistics files know nothing of those.
    ASSERT_EQ(dir.run().exit_code, 0);
    EXPECT_EQ(query(dir.at("history.sqlite"), "SELECT max(day) FROM area_history"),
              std::vector<std::string>{"2026-12-25"});
    const std::string confs = dir.run_program(KELVARON_DUMP_BINARY, {"confs.dat"}).out;
    for (const std::string area : {"FIDO.TEST", "LOCAL.CHAT", "NET.NEWS"}) {
      const bool in_log = std::any_of(c.log.begin(), c.log.end(), [&](const std::string& l) { return l.starts_with(area + " "); });
      EXPECT_EQ(confs.find("\n" + area + ",") != std::string::npos, in_log) << c.set.name << " " << area << confs;
    }
  }
}

// A base gone for one import (a share not mounted, the tosser making it
// again) and back the next day: it counts what is new, never again what
// was counted before it went. The same figures as two days in a row.
TEST_P(Samples, ABaseGoneForAnImportCountsOnlyWhatIsNewWhenBack) {
  const SampleSet& s = GetParam();
  const auto day_two = [&s](bool gone_between) {
    NodeDir dir;
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
    dir.write("config", replaced(file_text(kBasesData + "/" + s.name + "/" + s.config), "/var/spool/fido/msg",
                                 dir.path() + "/msg"));
    bases_of_day(dir, s, 1);
    EXPECT_EQ(import(dir, {"bases", s.source, "config", "--first", "all", "--day", "2026-12-24"}).exit_code, 0);
    EXPECT_EQ(dir.run().exit_code, 0);
    if (gone_between) {
      for (const auto& e : fs::directory_iterator(dir.at("msg"))) {
        if (e.path().stem() == "netnews") fs::remove_all(e.path());
      }
      const RunResult r = import(dir, {"bases", s.source, "config", "--day", "2026-12-25"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_FALSE(dir.exists("summary.log"));
    }
    bases_of_day(dir, s, 2);
    const RunResult r = import(dir, {"bases", s.source, "config", "--day", "2026-12-25"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return log_figures(dir.read("summary.log"));
  };
  EXPECT_EQ(day_two(true), day_two(false));
}

// A base of a sample set, as the tosser left it on day 1.
std::string dir_of_set(const SampleSet& s, const std::string& base) { return kBases + "/" + s.name + "/day1/" + base; }

// A state of the earlier version (its check sum, area file digest, message
// keys and base positions of the earlier hash), left by the import of day
// 1: a day with no change, a day of growth, and a day after the base was
// packed (renumbered, where its kind is a folder of files), counted as the
// current version counts them from its own state of day 1; the state then
// has the current version.
TEST_P(Samples, AStateOfTheEarlierVersionCountsAsBefore) {
  const SampleSet& s = GetParam();
  const auto node = [&s](const NodeDir& dir) {
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
    dir.write("config", replaced(file_text(kBasesData + "/" + s.name + "/" + s.config), "/var/spool/fido/msg",
                                 dir.path() + "/msg"));
    bases_of_day(dir, s, 1);
  };
  const auto earlier = [&](const NodeDir& dir) {
    node(dir);
    dir.write("kelvaron-areas.dat", file_text(std::string(KELVARON_SOURCE_DIR) + "/tests/e2e/data/earlier-states/" +
                                              (s.source == "crashmail" ? "crashmail" : "hpt") + ".areas.dat"));
    dir.write(kBasesStateName, earlier_state(s.name + ".bases.state", dir, DigestHash::legacy));
  };
  const auto current = [&](const NodeDir& dir) {
    node(dir);
    ASSERT_EQ(import(dir, {"bases", s.source, "config", "--first", "all", "--day", "2026-12-24"}).exit_code, 0);
    dir.remove("summary.log");  // as the earlier version's was
  };
  const auto day = [&s](const NodeDir& dir, const char* d) {
    const RunResult r = import(dir, {"bases", s.source, "config", "--day", d});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r;
  };
  // The *.MSG folder of FIDO.TEST without its first message, renumbered 1,
  // 2... as a pack leaves it: the one counted last is numbered as another
  // message was.
  const auto packed = [](const NodeDir& dir) {
    const std::string area = dir.at("msg/fidotest");
    fs::remove(area + "/1.msg");
    std::vector<int> numbers;
    for (const auto& e : fs::directory_iterator(area)) {
      if (e.path().extension() == ".msg") numbers.push_back(std::stoi(e.path().stem().string()));
    }
    std::sort(numbers.begin(), numbers.end());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      fs::rename(area + "/" + std::to_string(numbers[i]) + ".msg", area + "/" + std::to_string(i + 1) + ".msg");
    }
  };
  struct Step {
    const char* what;
    bool quiet_day_first;
    bool pack;
  };
  for (const Step& step : {Step{"growth", false, false}, Step{"no change, then growth", true, false},
                           Step{"no change, then growth in a packed base", true, true}}) {
    if (step.pack && !fs::is_directory(dir_of_set(s, "fidotest"))) continue;  // JAM, Squish: not a folder
    SCOPED_TRACE(step.what);
    std::vector<std::string> figures[2];
    for (const bool upgraded : {true, false}) {
      NodeDir dir;
      if (upgraded) {
        earlier(dir);
      } else {
        current(dir);
      }
      if (step.quiet_day_first) {
        EXPECT_EQ(day(dir, "2026-12-24").out, "no traffic since the last import: no summary.log written\n");
        EXPECT_TRUE(dir.read(kBasesStateName).starts_with("KELVARON-BASES-STATE 2\n"));
      }
      const std::string areas = dir.read("kelvaron-areas.dat");
      bases_of_day(dir, s, 2);
      if (step.pack) packed(dir);
      EXPECT_EQ(day(dir, "2026-12-25").out.rfind("summary.log of 2026-12-25: ", 0), 0u);
      EXPECT_EQ(dir.read("kelvaron-areas.dat"), areas);
      figures[upgraded ? 0 : 1] = log_figures(dir.read("summary.log"));
      EXPECT_TRUE(dir.read(kBasesStateName).starts_with("KELVARON-BASES-STATE 2\n"));
    }
    EXPECT_EQ(figures[0], figures[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Bases, Samples,
                         testing::Values(SampleSet{"hpt-jam", "fidoconfig", "config", true},
                                         SampleSet{"hpt-squish", "fidoconfig", "config", true},
                                         SampleSet{"hpt-msg", "fidoconfig", "config", true},
                                         SampleSet{"crashmail-jam", "crashmail", "crashmail.prefs", false},
                                         SampleSet{"crashmail-msg", "crashmail", "crashmail.prefs", false}),
                         [](const testing::TestParamInfo<SampleSet>& i) {
                           std::string n = i.param.name;
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

// A *.MSG area renumbered (and purged) between two imports, as a
// renumbering tool leaves it: its messages are read again, and only those
// not counted yet count.
TEST(RenumberedBase, CountsOnlyWhatWasNotCounted) {
  struct Case {
    const char* name;
    std::vector<int> kept;  // of day 2's FIDO.TEST messages 1 3 4 5 6 7, numbered 1, 2... in this order
  };
  for (const Case& c : std::vector<Case>{{"renumbered", {1, 3, 4, 5, 6, 7}},
                                         {"purged, the last one counted kept", {4, 5, 6, 7}},
                                         {"purged up to the last one counted", {6, 7}}}) {
    const SampleSet s{"hpt-msg", "fidoconfig", "config", true};
    NodeDir dir;
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
    dir.write("config", replaced(file_text(kBasesData + "/hpt-msg/config"), "/var/spool/fido/msg", dir.path() + "/msg"));
    bases_of_day(dir, s, 1);
    ASSERT_EQ(import(dir, {"bases", "fidoconfig", "config", "--first", "all", "--day", "2026-12-24"}).exit_code, 0);
    ASSERT_EQ(dir.run().exit_code, 0);
    bases_of_day(dir, s, 2);
    const std::string area = dir.at("msg/fidotest");
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      fs::rename(area + "/" + std::to_string(c.kept[i]) + ".msg", area + "/new" + std::to_string(i + 1));
    }
    for (const auto& e : fs::directory_iterator(area)) {
      if (e.path().extension() == ".msg") fs::remove(e.path());
    }
    for (std::size_t i = 0; i < c.kept.size(); ++i) {
      fs::rename(area + "/new" + std::to_string(i + 1), area + "/" + std::to_string(i + 1) + ".msg");
    }
    const RunResult r = import(dir, {"bases", "fidoconfig", "config", "--day", "2026-12-25"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log_figures(dir.read("summary.log")),
              (std::vector<std::string>{"2:250/1 2/0/1", "2:250/17.1 1/0/0", "2:250/2 1/1/3", "FIDO.TEST 2/1",
                                        "LOCAL.CHAT 1/0", "NET.NEWS 1/0"}))
        << c.name;
  }
}

namespace real_toss {

bool have_crashmail() {
  return std::system("command -v crashmail >/dev/null 2>&1 && command -v crashwrite >/dev/null 2>&1") == 0;
}

// A CrashMail node 2:250/17 with links 2:250/1, 2:250/2 and its point
// 2:250/17.1, its areas in JAM or *.MSG bases, as on the node the samples
// come from.
class TossingNode {
 public:
  explicit TossingNode(const std::string& type) {
    for (const char* d : {"inb", "outb", "tmp", "pkt", "data", "msg/bad", "msg/netmail", "msg/fidotest", "msg/netnews",
                          "msg/localchat"}) {
      fs::create_directories(dir.at(d));
    }
    const std::string p = dir.path();
    const auto area = [&](const char* tag, const char* base) {
      return "AREA \"" + std::string(tag) + "\" 2:250/17.0 " + type + " \"" + p + "/msg/" + base + "\"\n";
    };
    dir.write("crashmail.prefs",
              "SYSOP \"Lab Sysop\"\nLOGFILE \"" + p + "/crashmail.log\"\nLOGLEVEL 6\nDUPEFILE \"" + p +
                  "/data/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + p + "/inb\"\nOUTBOUND \"" + p +
                  "/outb\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" + p + "/tmp\"\nPACKETDIR \"" + p +
                  "/pkt\"\nGROUPNAME A \"FidoNet\"\nGROUPNAME L \"Local\"\n"
                  "AKA 2:250/17.0\nDOMAIN \"FidoNet\"\nNODE 2:250/1.0 \"\" \"\"\nDEFAULTGROUP A\n"
                  "NODE 2:250/2.0 \"\" \"\"\nDEFAULTGROUP A\nNODE 2:250/17.1 \"\" \"\"\nDEFAULTGROUP A\n"
                  "NETMAIL \"NETMAIL\" 2:250/17.0 " + type + " \"" + p + "/msg/netmail\"\n" + area("BAD", "bad") +
                  area("FIDO.TEST", "fidotest") + "EXPORT %2:250/1.0 2:250/2.0 2:250/17.1\nGROUP A\n" +
                  area("NET.NEWS", "netnews") + "EXPORT %2:250/1.0 2:250/2.0 2:250/17.1\nGROUP A\n" +
                  area("LOCAL.CHAT", "localchat") + "EXPORT 2:250/2.0\nGROUP L\n");
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
  }

  struct Message {
    std::string link;    // the packet's sender
    std::string author;  // bytes as sent
    std::string from;    // the author's address
    std::string area;
    std::string subject;
    std::string text;    // lines ending in "\n", kludges ("\x01...") first
    std::string path;    // the PATH the packet carries; empty for a point's message
    unsigned serial;     // the MSGID's serial
  };

  // A packet with one message; returns its path.
  std::string packet(const Message& m) {
    const std::string work = "w" + std::to_string(++made_);
    fs::create_directories(dir.at(work));
    dir.write(work + ".txt", m.text);
    const RunResult r = dir.run_program(
        "crashwrite", {"DIR", work, "FROMNAME", m.author, "FROMADDR", m.from, "TONAME", "All", "TOADDR", "2:250/17",
                       "AREA", m.area, "SUBJECT", m.subject, "TEXT", work + ".txt", "PKTFROMADDR", m.link,
                       "PKTTOADDR", "2:250/17", "ORIGIN", "A test system"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const auto& e : fs::directory_iterator(dir.at(work))) {
      const std::string path = fs::relative(e.path(), dir.path()).string();
      std::string bytes = dir.read(path);
      // The MSGID's serial comes from the clock: each message gets its own
      // (a duplicate that of its original).
      const std::size_t id = bytes.find("\x01MSGID: ");
      const std::size_t serial = id == std::string::npos ? id : bytes.find(' ', id + 8);
      if (serial != std::string::npos && serial + 9 <= bytes.size()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", m.serial);
        bytes.replace(serial + 1, 8, hex);
      }
      // The route: SEEN-BY and PATH after the Origin line, as the link's
      // tosser adds them.
      if (!m.path.empty() && bytes.size() > 3) {
        bytes.insert(bytes.size() - 3, "SEEN-BY: 250/17 " + m.path.substr(m.path.rfind(' ') + 1) + "\r\x01PATH: " +
                                           m.path + "\r");
      }
      dir.write(path, bytes);
      return e.path().string();
    }
    ADD_FAILURE() << "crashwrite made no packet";
    return "";
  }

  void toss(const std::vector<Message>& messages) {
    for (const Message& m : messages) {
      char name[32];
      std::snprintf(name, sizeof name, "inb/%08x.pkt", static_cast<unsigned>(++tossed_));
      fs::copy_file(packet(m), dir.at(name));
    }
    const RunResult r = dir.run_program("crashmail", {"SETTINGS", "crashmail.prefs", "TOSS", "NOSECURITY"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  NodeDir dir;

 private:
  int made_ = 0;
  int tossed_ = 0;
};

class RealToss : public testing::TestWithParam<std::string> {};

TEST_P(RealToss, ThreeDaysOfCrashmailBases) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed";
  TossingNode node(GetParam());
  NodeDir& dir = node.dir;
  init_history(dir);
  const auto import_day = [&](const char* day, bool first) {
    std::vector<std::string> args = {"bases", "crashmail", "crashmail.prefs", "--day", day};
    if (first) args.insert(args.end(), {"--first", "all"});
    const RunResult r = import(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::vector<std::string> figures = dir.exists("summary.log") ? log_figures(dir.read("summary.log"))
                                                                       : std::vector<std::string>{};
    EXPECT_EQ(dir.run().exit_code, figures.empty() ? 255 : 0);  // 255: no log, a quiet day
    return figures;
  };
  using M = TossingNode::Message;
  const M christmas{"2:250/1", "Anna Berg", "2:5020/100", "FIDO.TEST", "Christmas test", "Merry Christmas\n",
                    "5020/100 250/1", 0x676a1001};
  M dupe = christmas;
  dupe.link = "2:250/2";
  dupe.path = "5020/100 250/3 2";

  // Day 1: two FIDO.TEST messages from the uplink (a reply quoting two
  // lines), one from the downlink in Latin-1, a chat from the downlink, and
  // a message to an area the node does not carry.
  node.toss({christmas,
             {"2:250/1", "Jon Smit", "2:250/5", "FIDO.TEST", "Re: Christmas test",
              " AB> Merry Christmas\n AB> to all\nThanks, same to you\n", "250/5 1", 0x676a3051},
             {"2:250/2", "S\xF8ren Holm", "2:250/4", "FIDO.TEST", "Greetings", "\x01" "CHRS: LATIN-1 2\nHej fra S\xF8ren\n",
              "250/4 2", 0x676a1e9f},
             {"2:250/2", "Ole Dahl", "2:250/3", "LOCAL.CHAT", "Hello local", "Hello\n", "250/3 2", 0x676a0c43},
             {"2:250/1", "Anna Berg", "2:5020/100", "ALT.UNKNOWN", "Wrong area?", "Oops\n", "5020/100 250/1",
              0x676a56e8}});
  EXPECT_EQ(import_day("2026-12-24", true),
            (std::vector<std::string>{"2:250/1 2/0/0", "2:250/2 2/0/0", "FIDO.TEST 3/0", "LOCAL.CHAT 1/0"}));

  // Day 2: the first message again from the downlink (a duplicate, into
  // BAD), news from the uplink, the point's greetings.
  node.toss({dupe,
             {"2:250/1", "Jon Smit", "2:250/5", "NET.NEWS", "Net 250 news", "News of the net\n", "250/5 1", 0x676a4ab4},
             {"2:250/17.1", "Lisa Nord", "2:250/17.1", "FIDO.TEST", "Merry Christmas", "To all\n", "", 0x676b4b3c}});
  EXPECT_EQ(import_day("2026-12-25", false),
            (std::vector<std::string>{"2:250/1 1/0/0", "2:250/17.1 1/0/0", "2:250/2 0/1/0", "FIDO.TEST 1/1",
                                      "NET.NEWS 1/0"}));

  // Day 3: one message in each of the two other areas, and one written on
  // the node itself (counted for its area, received from no node); nothing
  // read twice.
  node.toss({{"2:250/2", "Ole Dahl", "2:250/3", "LOCAL.CHAT", "Christmas party", "Party at 8\n", "250/3 2", 0x676b0a5a},
             {"2:250/1", "Anna Berg", "2:5020/100", "NET.NEWS", "Holiday hours", "Closed on the 26th\n",
              "5020/100 250/1", 0x676a7a30},
             {"2:250/17", "Node Sysop", "2:250/17", "NET.NEWS", "Node news", "All is well\n", "", 0x676c0001}});
  EXPECT_EQ(import_day("2026-12-26", false),
            (std::vector<std::string>{"2:250/1 1/0/0", "2:250/2 1/0/0", "LOCAL.CHAT 1/0", "NET.NEWS 2/0"}));
  // The daily report of day 2, written when day 3 was counted.
  const std::string report = dir.read("rep-J.TXT");
  for (const char* line : {"Day is December 25, 2026", "FIDO.TEST                                             A           1          1\r\n",
                           "NET.NEWS                                              A           1          0\r\n",
                           "Total of the day                                                  2          1\r\n",
                           "2:250/2                   0.00        0               0 100.00        1\r\n",
                           "2:250/17.1               50.00        1               0   0.00        0\r\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << report;
  }
  EXPECT_TRUE(import_day("2026-12-27", false).empty());

  // The statistics' totals, and the daily report of day 2.
  const std::string confs = dir.run_program(KELVARON_DUMP_BINARY, {"confs.dat"}).out;
  EXPECT_NE(confs.find("\nFIDO.TEST,"), std::string::npos) << confs;
  EXPECT_EQ(confs.find("BAD"), std::string::npos) << confs;
  EXPECT_EQ(confs.find("ALT.UNKNOWN"), std::string::npos) << confs;
  const std::string history = dir.at("history.sqlite");
  EXPECT_EQ(query(history, "SELECT area || ' ' || sum(msgs) || ' ' || sum(dupes) FROM area_history GROUP BY area "
                           "ORDER BY area"),
            (std::vector<std::string>{"FIDO.TEST 4 1", "LOCAL.CHAT 2 0", "NET.NEWS 3 0"}));
  EXPECT_EQ(query(history, "SELECT node || ' ' || sum(received) || ' ' || sum(dupes) FROM node_history GROUP BY node "
                           "ORDER BY node"),
            (std::vector<std::string>{"2:250/1 4 0", "2:250/17.1 1 0", "2:250/2 3 1"}));
  // The content: posters with their addresses (UTF-8), quoting, subjects.
  EXPECT_EQ(query(history, "SELECT poster || ' ' || address || ' ' || sum(msgs) || ' ' || sum(quoted_bytes) FROM "
                           "poster_history GROUP BY poster, address ORDER BY poster"),
            (std::vector<std::string>{"Anna Berg 2:5020/100 2 0", "Jon Smit 2:250/5 2 33", "Lisa Nord 2:250/17.1 1 0",
                                      "Node Sysop 2:250/17 1 0", "Ole Dahl 2:250/3 2 0",
                                      "S\xC3\xB8ren Holm 2:250/4 1 0"}));
  EXPECT_EQ(query(history, "SELECT sum(msgs) FROM hour_history"), std::vector<std::string>{"9"});

  // The same through kelvaron-history's commands.
  const auto lines = [&](const std::vector<std::string>& args) {
    const RunResult r = history_tool(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    if (!out.empty()) std::sort(out.begin() + 1, out.end());  // the header first, ties in any order
    return out;
  };
  EXPECT_EQ(lines({"posters", "--csv", "--days", "30"}),
            (std::vector<std::string>{"poster,address,msgs,text_bytes,quoted_bytes", "Anna Berg,2:5020/100,2,35,0",
                                      "Jon Smit,2:250/5,2,69,33", "Lisa Nord,2:250/17.1,1,7,0",
                                      "Node Sysop,2:250/17,1,12,0", "Ole Dahl,2:250/3,2,17,0", "S\xC3\xB8ren Holm,2:250/4,1,14,0"}));
  EXPECT_EQ(lines({"subjects", "--csv", "--days", "30", "--area", "FIDO.TEST"}),
            (std::vector<std::string>{"subject,msgs", "Christmas test,2", "Greetings,1", "Merry Christmas,1"}));
  // Those with two messages or more: Anna, Jon, Ole.
  EXPECT_EQ(lines({"quoters", "--csv", "--days", "30", "--min", "2"}).size(), 4u);
  EXPECT_EQ(lines({"software", "--csv", "--days", "30"}),
            (std::vector<std::string>{"software,msgs", "CrashWrite II/Linux 1.7,9"}));
  std::size_t by_weekday = 0;
  for (const std::string& l : lines({"weekdays", "--csv", "--days", "30"})) {
    if (const std::size_t comma = l.find(','); comma != std::string::npos && l[comma + 1] != 'm') {
      by_weekday += std::stoul(l.substr(comma + 1));
    }
  }
  EXPECT_EQ(by_weekday, 9u);
  EXPECT_EQ(query(history, "SELECT software || ' ' || sum(msgs) FROM software_history GROUP BY software"),
            std::vector<std::string>{"CrashWrite II/Linux 1.7 9"});
}

// A base put back from an older copy (a backup restored) after the import
// read further: the messages of the copy were counted when they came, and
// those the tosser adds to it afterwards count once, on their own day.
TEST_P(RealToss, ABaseRestoredFromAnOlderCopyCountsOnlyTheNewMessages) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed";
  TossingNode node(GetParam());
  NodeDir& dir = node.dir;
  const auto import_day = [&](const char* day, bool first) {
    std::vector<std::string> args = {"bases", "crashmail", "crashmail.prefs", "--day", day};
    if (first) args.insert(args.end(), {"--first", "all"});
    const RunResult r = import(dir, args);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    std::vector<std::string> figures = dir.exists("summary.log") ? log_figures(dir.read("summary.log"))
                                                                 : std::vector<std::string>{};
    EXPECT_EQ(dir.run().exit_code, figures.empty() ? 255 : 0);
    return figures;
  };
  using M = TossingNode::Message;
  const auto from_uplink = [](const char* area, const char* subject, unsigned serial) {
    return M{"2:250/1", "Anna Berg", "2:5020/100", area, subject, std::string(subject) + "\n", "5020/100 250/1", serial};
  };
  node.toss({from_uplink("FIDO.TEST", "One", 0x676a0001), from_uplink("FIDO.TEST", "Two", 0x676a0002),
             from_uplink("NET.NEWS", "News one", 0x676a0003)});
  EXPECT_EQ(import_day("2026-12-24", true), (std::vector<std::string>{"2:250/1 3/0/0", "FIDO.TEST 2/0", "NET.NEWS 1/0"}));
  fs::copy(dir.at("msg"), dir.at("msg-copy"), fs::copy_options::recursive);

  node.toss({from_uplink("FIDO.TEST", "Three", 0x676a0004), from_uplink("FIDO.TEST", "Four", 0x676a0005),
             from_uplink("FIDO.TEST", "Five", 0x676a0006), from_uplink("NET.NEWS", "News two", 0x676a0007)});
  EXPECT_EQ(import_day("2026-12-25", false), (std::vector<std::string>{"2:250/1 4/0/0", "FIDO.TEST 3/0", "NET.NEWS 1/0"}));

  // The copy of day 1 put back, then day 3's toss: its messages only.
  fs::remove_all(dir.at("msg"));
  fs::rename(dir.at("msg-copy"), dir.at("msg"));
  node.toss({from_uplink("FIDO.TEST", "Six", 0x676a0008), from_uplink("NET.NEWS", "News three", 0x676a0009)});
  EXPECT_EQ(import_day("2026-12-26", false), (std::vector<std::string>{"2:250/1 2/0/0", "FIDO.TEST 1/0", "NET.NEWS 1/0"}));
  EXPECT_TRUE(import_day("2026-12-27", false).empty());
}

INSTANTIATE_TEST_SUITE_P(Bases, RealToss, testing::Values("JAM", "MSG"));

}  // namespace real_toss

}  // namespace
}  // namespace kelvaron::e2e
