// A real toss: CrashMail tosses packets made with crashwrite on two days,
// kelvaron-import turns its statistics into each day's log, kelvaron counts
// them; and a daily report posted with kelvaron-post comes back out of the
// tosser's message base as it was written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/import_fixtures.h"

namespace kelvaron::e2e {
namespace {

namespace fs = std::filesystem;

bool have_crashmail() { return std::system("command -v crashmail >/dev/null 2>&1 && command -v crashwrite >/dev/null 2>&1") == 0; }

// A CrashMail node 2:250/17 with links 2:250/1 and 2:250/2, as on the node
// the sample files come from, plus a local area for the reports.
class CrashmailNode {
 public:
  CrashmailNode() {
    for (const char* d : {"inb", "outb", "tmp", "pkt", "data", "msg/bad", "msg/netmail", "msg/fidotest", "msg/netnews",
                          "msg/localchat", "msg/reports"}) {
      fs::create_directories(dir.at(d));
    }
    const std::string p = dir.path();
    dir.write("crashmail.prefs",
              "SYSOP \"Lab Sysop\"\nLOGFILE \"" + p + "/crashmail.log\"\nLOGLEVEL 6\nDUPEFILE \"" + p +
                  "/data/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + p + "/inb\"\nOUTBOUND \"" + p +
                  "/outb\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" + p + "/tmp\"\nPACKETDIR \"" + p +
                  "/pkt\"\nSTATSFILE \"" + p + "/data/stats\"\nGROUPNAME A \"FidoNet\"\nGROUPNAME L \"Local\"\n"
                  "AKA 2:250/17.0\nDOMAIN \"FidoNet\"\nNODE 2:250/1.0 \"\" \"\"\nDEFAULTGROUP A\n"
                  "NODE 2:250/2.0 \"\" \"\"\nDEFAULTGROUP A\n"
                  "NETMAIL \"NETMAIL\" 2:250/17.0 MSG \"" + p + "/msg/netmail\"\n"
                  "AREA \"BAD\" 2:250/17.0 MSG \"" + p + "/msg/bad\"\n"
                  "AREA \"FIDO.TEST\" 2:250/17.0 MSG \"" + p + "/msg/fidotest\"\nEXPORT %2:250/1.0 2:250/2.0\nGROUP A\n"
                  "AREA \"NET.NEWS\" 2:250/17.0 MSG \"" + p + "/msg/netnews\"\nEXPORT %2:250/1.0 2:250/2.0\nGROUP A\n"
                  "AREA \"LOCAL.CHAT\" 2:250/17.0 MSG \"" + p + "/msg/localchat\"\nEXPORT 2:250/2.0\nGROUP L\n"
                  "AREA \"KELVARON.REPORTS\" 2:250/17.0 MSG \"" + p + "/msg/reports\"\nGROUP L\n");
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
  }

  // A packet from `from` with one message in `area`; returns its path.
  std::string packet(const std::string& from, const std::string& area, const std::string& text) {
    const std::string work = "w" + std::to_string(++made_);
    fs::create_directories(dir.at(work));
    dir.write(work + ".txt", text + "\n");
    const RunResult r = dir.run_program("crashwrite", {"DIR", work, "FROMNAME", "Tester", "FROMADDR", from, "TONAME",
                                                       "All", "TOADDR", "2:250/17", "AREA", area, "SUBJECT", text,
                                                       "TEXT", work + ".txt", "PKTFROMADDR", from, "PKTTOADDR",
                                                       "2:250/17"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const auto& e : fs::directory_iterator(dir.at(work))) {
      // The MSGID's serial comes from the clock: messages written within one
      // second would be taken for duplicates. Each gets a serial of its own.
      const std::string path = fs::relative(e.path(), dir.path()).string();
      std::string bytes = dir.read(path);
      const std::size_t id = bytes.find("\x01MSGID: ");
      const std::size_t serial = id == std::string::npos ? id : bytes.find(' ', id + 8);
      if (serial != std::string::npos && serial + 9 <= bytes.size()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(0x10000000 + made_));
        bytes.replace(serial + 1, 8, hex);
        dir.write(path, bytes);
      }
      return e.path().string();
    }
    ADD_FAILURE() << "crashwrite made no packet";
    return "";
  }

  // Puts packets into the inbound and tosses them.
  void toss(const std::vector<std::string>& packets) {
    // The tosser takes packets by their names: eight hex digits and ".pkt".
    for (const std::string& p : packets) {
      char name[32];
      std::snprintf(name, sizeof name, "inb/%08x.pkt", static_cast<unsigned>(++tossed_));
      fs::copy_file(p, dir.at(name));
    }
    const RunResult r = dir.run_program("crashmail", {"SETTINGS", "crashmail.prefs", "TOSS", "NOSECURITY"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  }

  NodeDir dir;

 private:
  int made_ = 0;
  int tossed_ = 0;
};

// The text lines of a *.msg file: after its 190-byte header, up to the
// tearline, without the kludge lines.
std::vector<std::string> message_lines(const std::string& bytes) {
  std::vector<std::string> out;
  std::string body = bytes.substr(190);
  if (const std::size_t nul = body.find('\0'); nul != std::string::npos) body.resize(nul);
  std::size_t at = 0;
  while (at <= body.size()) {
    const std::size_t end = std::min(body.find('\r', at), body.size());
    const std::string line = body.substr(at, end - at);
    if (line.starts_with("--- ")) break;
    if (!line.starts_with("\x01")) out.push_back(line);
    at = end + 1;
  }
  return out;
}

std::vector<std::string> report_lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

TEST(RealToss, CrashmailTwoDaysThenAPostedReport) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed";
  CrashmailNode node;
  NodeDir& dir = node.dir;
  const std::vector<std::string> import_args = {"crashmail", "data/stats", "--config", "crashmail.prefs"};

  // Day 1: from 2:250/1 two messages in FIDO.TEST and one in NET.NEWS, then
  // the first FIDO.TEST message again (a duplicate); from 2:250/2 one in
  // LOCAL.CHAT.
  const std::string first = node.packet("2:250/1", "FIDO.TEST", "first test");
  node.toss({first, node.packet("2:250/1", "FIDO.TEST", "second test"), node.packet("2:250/1", "NET.NEWS", "news"),
             node.packet("2:250/2", "LOCAL.CHAT", "chat")});
  node.toss({first});
  std::vector<std::string> day1 = import_args;
  day1.insert(day1.end(), {"--first", "all", "--day", "2026-12-24"});
  const RunResult i1 = import(dir, day1);
  ASSERT_EQ(i1.exit_code, 0) << i1.err;
  ASSERT_TRUE(dir.exists("summary.log")) << i1.out << dir.read("crashmail.log");
  ASSERT_EQ(dir.run().exit_code, 0);

  // Day 2: one more NET.NEWS message from 2:250/1 and the duplicate again;
  // from 2:250/2 one more FIDO.TEST message.
  node.toss({node.packet("2:250/1", "NET.NEWS", "more news"), first, node.packet("2:250/2", "FIDO.TEST", "third")});
  std::vector<std::string> day2 = import_args;
  day2.insert(day2.end(), {"--day", "2026-12-25"});
  const RunResult i2 = import(dir, day2);
  ASSERT_EQ(i2.exit_code, 0) << i2.err;
  ASSERT_EQ(dir.run().exit_code, 0);

  const std::string confs = dir.run_program(KELVARON_DUMP_BINARY, {"confs.dat"}).out;
  EXPECT_NE(confs.find("\nFIDO.TEST,1,1,3,2,3,2,3,2,3,2,"), std::string::npos) << confs;
  EXPECT_NE(confs.find("\nLOCAL.CHAT,0,0,1,0,1,0,1,0,1,0,"), std::string::npos) << confs;
  EXPECT_NE(confs.find("\nNET.NEWS,1,0,2,0,2,0,2,0,2,0,"), std::string::npos) << confs;
  EXPECT_EQ(confs.find("BAD"), std::string::npos);
  const std::string nodes = dir.run_program(KELVARON_DUMP_BINARY, {"nodes.dat"}).out;
  // received, dupes, sent: of the day, then of the week, month, year, total.
  EXPECT_NE(nodes.find("\n2:250/1,1,1,1,4,2,1,4,2,1,4,2,1,4,2,1,"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find("\n2:250/2,1,0,1,2,0,4,2,0,4,2,0,4,2,0,4,"), std::string::npos) << nodes;

  // The daily report of day 1, written when day 2 was counted.
  const std::string report = dir.read("rep-J.TXT");
  EXPECT_NE(report.find("Day is December 24, 2026"), std::string::npos);
  EXPECT_NE(report.find("FIDO.TEST                                             A           2          1\r\n"),
            std::string::npos);
  EXPECT_NE(report.find("Total of the day                                                  4          1\r\n"),
            std::string::npos);

  // Posted into a local area, read back from the message base.
  fs::create_directories(dir.at("post"));
  const RunResult posted = dir.run_program(KELVARON_POST_BINARY, {"--config", "crashmail.prefs", "--area",
                                                                  "KELVARON.REPORTS", "--from-address", "2:250/17",
                                                                  "--outbound", "post", "rep-J.TXT"});
  ASSERT_EQ(posted.exit_code, 0) << posted.err;
  const RunResult tossed =
      dir.run_program("crashmail", {"SETTINGS", "crashmail.prefs", "TOSSDIR", "post", "NOSECURITY"});
  ASSERT_EQ(tossed.exit_code, 0) << tossed.out << tossed.err;
  std::vector<std::string> messages;
  for (const auto& e : fs::directory_iterator(dir.at("msg/reports"))) messages.push_back(e.path().string());
  ASSERT_FALSE(messages.empty());
  std::string newest;
  for (const std::string& m : messages) {
    if (m.ends_with(".msg") && (newest.empty() || fs::last_write_time(m) >= fs::last_write_time(newest))) newest = m;
  }
  std::vector<std::string> want = report_lines(report);
  std::vector<std::string> got = message_lines(dir.read(fs::relative(newest, dir.path()).string()));
  while (!want.empty() && want.back().empty()) want.pop_back();
  while (!got.empty() && got.back().empty()) got.pop_back();
  EXPECT_EQ(got, want);
}

// The statistics file deleted between two tosses: CrashMail starts a new
// one whose first dates are later than any the import saw, so the next day
// counts every counter whole (FIDO.TEST 4, not the 1 it grew beyond the old
// 3; LOCAL.CHAT 1, not nothing).
TEST(RealToss, CrashmailStatisticsDeletedBetweenTwoTosses) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed";
  CrashmailNode node;
  NodeDir& dir = node.dir;
  const std::vector<std::string> import_args = {"crashmail", "data/stats", "--config", "crashmail.prefs"};
  node.toss({node.packet("2:250/1", "FIDO.TEST", "one"), node.packet("2:250/1", "FIDO.TEST", "two"),
             node.packet("2:250/1", "FIDO.TEST", "three"), node.packet("2:250/2", "LOCAL.CHAT", "chat")});
  const std::time_t first_toss = std::time(nullptr);
  std::vector<std::string> day1 = import_args;
  day1.insert(day1.end(), {"--day", "2026-12-24"});
  ASSERT_EQ(import(dir, day1).exit_code, 0);

  dir.remove("data/stats");
  // The new file's first dates must fall after the old ones: a second later.
  while (std::time(nullptr) <= first_toss) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> packets;
  for (const char* text : {"four", "five", "six", "seven"}) packets.push_back(node.packet("2:250/1", "FIDO.TEST", text));
  packets.push_back(node.packet("2:250/2", "LOCAL.CHAT", "more chat"));
  node.toss(packets);
  std::vector<std::string> day2 = import_args;
  day2.insert(day2.end(), {"--day", "2026-12-25"});
  const RunResult r = import(dir, day2);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  EXPECT_EQ(r.out, "crashmail statistics started again on " + std::string(today) +
                       ": counted from zero\nsummary.log of 2026-12-25: 2 areas, 2 nodes\n");
  const std::string log = dir.read("summary.log");
  EXPECT_NE(log.find("       FIDO.TEST" + std::string(41, ' ') + "      4      0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("       LOCAL.CHAT" + std::string(40, ' ') + "      1      0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n2:250/1" + std::string(19, ' ') + "    4      0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\n2:250/2" + std::string(19, ' ') + "    1      0\r\n"), std::string::npos) << log;

  // Without a restart the file shows, the day after counts growth again.
  node.toss({node.packet("2:250/1", "FIDO.TEST", "eight")});
  std::vector<std::string> day3 = import_args;
  day3.insert(day3.end(), {"--day", "2026-12-25"});
  const RunResult r3 = import(dir, day3);
  ASSERT_EQ(r3.exit_code, 0) << r3.err;
  EXPECT_EQ(r3.out, "summary.log of 2026-12-25: 2 areas, 2 nodes\n");
  EXPECT_NE(dir.read("summary.log").find("       FIDO.TEST" + std::string(41, ' ') + "      5      0\r\n"),
            std::string::npos);
}

// An area taken out of the tosser and put back: CrashMail begins its
// record again, with a first date later than any the import kept, so its
// counter below the old one is its new count, not a fault.
TEST(RealToss, CrashmailAreaRemovedAndAddedAgain) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed";
  CrashmailNode node;
  NodeDir& dir = node.dir;
  const std::vector<std::string> import_args = {"crashmail", "data/stats", "--config", "crashmail.prefs", "--day",
                                                "2026-12-24"};
  const auto next_second = [](std::time_t after) {
    while (std::time(nullptr) <= after) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  node.toss({node.packet("2:250/1", "FIDO.TEST", "one"), node.packet("2:250/1", "FIDO.TEST", "two"),
             node.packet("2:250/1", "FIDO.TEST", "three"), node.packet("2:250/1", "NET.NEWS", "news")});
  const std::time_t first_toss = std::time(nullptr);
  ASSERT_EQ(import(dir, import_args).exit_code, 0);

  const std::string prefs = dir.read("crashmail.prefs");
  const std::size_t area = prefs.find("AREA \"FIDO.TEST\"");
  const std::size_t next = prefs.find("AREA ", area + 1);
  ASSERT_NE(next, std::string::npos);
  dir.write("crashmail.prefs", prefs.substr(0, area) + prefs.substr(next));
  node.toss({node.packet("2:250/1", "NET.NEWS", "more news")});
  const RunResult without = import(dir, import_args);
  ASSERT_EQ(without.exit_code, 0) << without.err;
  EXPECT_EQ(dir.read("summary.log").find("FIDO.TEST"), std::string::npos);

  dir.write("crashmail.prefs", prefs);
  next_second(first_toss);
  node.toss({node.packet("2:250/1", "FIDO.TEST", "back again")});
  const RunResult back = import(dir, import_args);
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_EQ(back.out, "summary.log of 2026-12-24: 2 areas, 2 nodes\n");
  const std::string log = dir.read("summary.log");
  EXPECT_NE(log.find("       FIDO.TEST" + std::string(41, ' ') + "      1      0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("       NET.NEWS" + std::string(42, ' ') + "      1      0\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace kelvaron::e2e
