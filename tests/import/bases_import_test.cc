// kelvaron-import bases in a node directory, the bases read through a
// reader over messages held in memory: the summary log, the state and the
// area file it leaves, the pending-log rules, and the content it records in
// a history.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "history/database.h"
#include "history/history_days.h"
#include "import/bases_import.h"
#include "import/import_main.h"
#include "import/bases_state.h"
#include "platform/clock.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// A node directory made the current one for the test.
class InNodeDirectory : public testing::Test {
 protected:
  void SetUp() override {
    back_ = fs::current_path();
    dir_ = fs::path(testing::TempDir()) / ("bases_import_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
    std::ofstream("areas.lst") << "FIDO.TEST Jam /b/fidotest -g A\nLOCAL.CHAT Msg /b/localchat -g L\nBAD Jam /b/bad bad\n";
  }
  void TearDown() override {
    fs::current_path(back_);
    fs::remove_all(dir_);
  }

  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  int import(std::vector<std::string> extra, const char* day = "2026-12-24") {
    std::vector<std::string> args = {"bases", "list", "areas.lst", "--address", "2:250/17", "--link", "2:250/1",
                                     "--link", "2:250/2", "--day", day};
    args.insert(args.end(), extra.begin(), extra.end());
    const FixedClock clock(CivilDate{2026, 12, 24, 4});
    return bases_import_main(args, clock, [this](const BaseArea& base, const std::optional<BaseMark>& since,
                                                 const MessageSink& sink, BaseFolder&) {
      static const std::vector<BaseMessage> none;
      const auto held = bases_.find(base.path);
      const std::vector<BaseMessage>& all = held == bases_.end() ? none : held->second;
      const std::size_t from = since ? since->position : 0;
      for (std::size_t i = from; i < all.size(); ++i) sink(all[i]);
      return BasePass{BaseMark{all.size(), "same"}, !since};
    });
  }

  void add(const std::string& path, const std::string& from, const std::string& kludge, const std::string& text,
           const std::string& origin = "2:5020/100", int arrived_day = 24) {
    BaseMessage m;
    m.from = from;
    m.subject = "Hello";
    m.written = BaseTime{2026, 12, 23, 20, 41, 36};
    m.kludges = {"MSGID: " + origin + " " + std::to_string(++serial_), kludge};
    m.text = text;
    m.arrived = BaseTime{2026, 12, arrived_day, 5, 0, 0};
    bases_[path].push_back(m);
  }

  static std::vector<std::string> query(const char* sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open("history.sqlite", &db) != SQLITE_OK) return rows;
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

  std::map<std::string, std::vector<BaseMessage>> bases_;
  int serial_ = 0;

 private:
  fs::path back_, dir_;
};

TEST_F(InNodeDirectory, DaysOfTrafficBecomeSummaryLogs) {
  add("/b/fidotest", "Anna Berg", "PATH: 5020/100 250/1 17", "Hi\r--- GoldED+\r");
  // A first import records where the bases stand.
  ASSERT_EQ(import({}), 0);
  EXPECT_FALSE(fs::exists("summary.log"));
  EXPECT_TRUE(fs::exists(kBasesStateName));
  EXPECT_EQ(fs::file_size("kelvaron-areas.dat"), 54u + 2 * 1024u);

  add("/b/fidotest", "Jon Smit", "PATH: 250/5 1 17", " AB> Hi\rYes\r");
  add("/b/localchat", "Ole Dahl", "PATH: 250/3 2", "Hello local\r");
  add("/b/bad", "Anna Berg", "PATH: 5020/100 250/3 2 17",
      "AREA:FIDO.TEST\rPKTORIG:2:250/2.0\rERROR:Duplicate message\rHi\r");
  ASSERT_EQ(import({}), 0);
  const std::string log = read("summary.log");
  EXPECT_NE(log.find("Thu 24 Dec 26"), std::string::npos) << log;
  EXPECT_NE(log.find("FIDO.TEST"), std::string::npos) << log;
  EXPECT_NE(log.find("LOCAL.CHAT"), std::string::npos) << log;
  EXPECT_NE(log.find("2:250/2"), std::string::npos) << log;

  // The same day again: the log takes the new traffic as well.
  add("/b/fidotest", "Lisa Nord", "PATH: 250/17", "Merry\r", "2:250/17.1");
  ASSERT_EQ(import({}), 0);
  EXPECT_NE(read("summary.log").find("2:250/17.1"), std::string::npos);
  // Another day while the log is not counted: refused, nothing changed.
  add("/b/fidotest", "Jon Smit", "PATH: 250/5 1 17", "Again\r");
  const std::string state = read(kBasesStateName);
  EXPECT_EQ(import({}, "2026-12-25"), 1);
  EXPECT_EQ(read(kBasesStateName), state);
}

TEST_F(InNodeDirectory, RefusesWhatItCannotCount) {
  EXPECT_EQ(import({"--first", "some"}), 2);
  EXPECT_EQ(import({"--areas-out", ""}), 2);
  EXPECT_EQ(import({}, "2100-01-01"), 2);
  std::ofstream("kelvaron.cfg") << "FIC=rep\r\n";
  EXPECT_EQ(import({"--areas-out", "kelvaron.cfg"}), 1);
  EXPECT_EQ(import({"--areas-out", "areas.lst"}), 1);
  EXPECT_EQ(import({"--areas-out", "/b/fidotest.jhr"}), 1);
  // A file in a *.MSG base's directory would be read as one of its messages.
  const std::string areas = read("areas.lst");
  fs::create_directories("msgbase");
  std::ofstream("areas.lst", std::ios::app) << "LOCAL.MSG Msg msgbase\n";
  for (const char* in_base : {"msgbase/1.msg", "msgbase/areas.dat", "./msgbase/../msgbase/5.msg"}) {
    EXPECT_EQ(import({"--areas-out", in_base}), 1) << in_base;
    EXPECT_FALSE(fs::exists(in_base)) << in_base;
  }
  std::ofstream("areas.lst") << areas;
  EXPECT_FALSE(fs::exists(kBasesStateName));
  EXPECT_EQ(bases_import_main({"bases", "hudson", "x"}, FixedClock(CivilDate{}), nullptr), 2);
  // The state of another source, or of a statistics file; and the other
  // way round.
  ASSERT_EQ(import({}), 0);
  std::ofstream("other.lst") << "FIDO.TEST Jam /b/fidotest\n";
  const FixedClock clock(CivilDate{2026, 12, 24, 4});
  std::ofstream("hpt.sta") << "vk";
  EXPECT_EQ(import_main({"hpt", "hpt.sta"}, clock), 1);
  EXPECT_EQ(bases_import_main({"bases", "list", "other.lst", "--address", "2:250/17"}, clock), 1);
  fs::remove(kBasesStateName);
  std::ofstream("kelvaron-import.state") << "x";
  EXPECT_EQ(import({}), 1);
}

// The area file is none of the bases' files under any name: their own, a
// link either way, a second (hard) name, a link to a *.MSG base's
// directory; a file that only shares a directory with the bases is no
// base's.
TEST_F(InNodeDirectory, TheAreaFileIsNoBaseFileUnderAnyName) {
  struct Case {
    const char* what;
    std::function<void()> make;  // run in a fresh node directory that holds the bases
    std::string areas_out;
    std::string refusal;         // the end of the error line; empty when the area file may go there
  };
  const auto jam_link = [](const char* file, const char* to) {
    fs::remove(std::string("echo/") + file);
    fs::create_symlink(to, std::string("echo/") + file);
  };
  const std::vector<Case> cases = {
      {"a base's file by its name", [] {}, "echo/fido.jdx", "it is echo/fido.jdx, which the area file would replace"},
      {"a Squish base's file", [] {}, "echo/sq.sqi", "it is echo/sq.sqi, which the area file would replace"},
      {"a last-read file not made yet", [] {}, "echo/fido.jlr", "it is echo/fido.jlr, which the area file would replace"},
      {"a link to a base's file", [] { fs::create_symlink("echo/fido.jhr", "link"); }, "link",
       "it is echo/fido.jhr, which the area file would replace"},
      {"a base's file that links to it", [&] { jam_link("fido.jdt", "../areas.dat"); std::ofstream("areas.dat") << "x"; },
       "areas.dat", "it is echo/fido.jdt, which the area file would replace"},
      {"a base's link to it not made yet", [&] { jam_link("fido.jlr", "../areas.dat"); }, "areas.dat",
       "it is echo/fido.jlr, which the area file would replace"},
      {"a second name of a base's file", [] { fs::create_hard_link("echo/sq.sqd", "areas.dat"); }, "areas.dat",
       "it is echo/sq.sqd, which the area file would replace"},
      {"in a *.MSG base's directory through a link",
       [] {
         fs::create_directory("msg");
         fs::create_directory_symlink("../msg", "echo/mail");
       },
       "msg/areas.dat", "it is in echo/mail, the directory of a *.MSG base"},
      {"beside the bases", [] {}, "echo/areas.dat", ""},
      {"beside a link in the bases' directory", [&] { jam_link("notes", "../areas.dat"); }, "echo/fido.dat", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all("echo");
    for (const char* n : {"msg", "link", "areas.dat", kBasesStateName}) fs::remove_all(n);
    fs::create_directory("echo");
    for (const char* f : {"echo/fido.jhr", "echo/fido.jdt", "echo/fido.jdx", "echo/sq.sqd", "echo/sq.sqi"}) {
      std::ofstream(f) << "base";
    }
    std::ofstream("areas.lst") << "FIDO.TEST Jam echo/fido\nLOCAL.SQ Squish echo/sq\nLOCAL.MAIL Msg echo/mail\n";
    c.make();
    testing::internal::CaptureStderr();
    const int code = import({"--areas-out", c.areas_out});
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.refusal.empty()) {
      EXPECT_EQ(code, 0) << c.what << ": " << err;
      continue;
    }
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_EQ(err, "kelvaron-import: refused --areas-out: " + c.areas_out + ": " + c.refusal + "\n") << c.what;
    EXPECT_FALSE(fs::exists(kBasesStateName)) << c.what;
  }
}

// A hub's *.MSG directories are looked up many at a time: of those that are
// the area file's directory, the first in the areas' order is said.
TEST_F(InNodeDirectory, TheFirstMsgDirectoryThatHoldsTheAreaFileIsSaid) {
  fs::create_directory("msg");
  fs::create_directory("echo");
  std::ofstream list("areas.lst");
  for (int a = 0; a < 700; ++a) {
    const std::string dir = "echo/m" + std::to_string(a);
    if (a == 333 || a == 650) {
      fs::create_directory_symlink("../msg", dir);
    } else {
      fs::create_directory(dir);
    }
    list << "AREA." << a << " Msg " << dir << "\n";
  }
  list.close();
  testing::internal::CaptureStderr();
  EXPECT_EQ(import({"--areas-out", "msg/areas.dat"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "kelvaron-import: refused --areas-out: msg/areas.dat: it is in echo/m333, the directory of a *.MSG base\n");
  EXPECT_FALSE(fs::exists(kBasesStateName));
}

TEST_F(InNodeDirectory, ContentGoesIntoTheHistory) {
  HistoryDb::create("history.sqlite");
  add("/b/fidotest", "Anna Berg", "PATH: 5020/100 250/1 17", "Hi\r--- GoldED+/LNX 1.1.5\r");
  add("/b/fidotest", "Jon Smit", "PATH: 250/5 1 17", " AB> Hi\rYes\r--- Msged/LNX 6.3\r");
  ASSERT_EQ(import({"--first", "all"}), 0);
  EXPECT_EQ(query("SELECT poster || ' ' || msgs || ' ' || text_bytes || ' ' || quoted_bytes FROM poster_history "
                  "ORDER BY poster"),
            (std::vector<std::string>{"Anna Berg 1 3 0", "Jon Smit 1 12 8"}));
}

TEST_F(InNodeDirectory, BackfillGivesTheHistoryTheEarlierDays) {
  add("/b/fidotest", "Anna Berg", "PATH: 5020/100 250/1 17", "Hi\r", "2:5020/100", 22);
  add("/b/fidotest", "Jon Smit", "PATH: 250/5 1 17", "Yes\r", "2:250/5", 23);
  add("/b/localchat", "Ole Dahl", "PATH: 250/3 2", "Hello\r", "2:250/3", 23);
  add("/b/fidotest", "Lisa Nord", "PATH: 250/17", "Merry\r", "2:250/17.1", 24);
  // Without a history, or once the bases were imported, there is nothing
  // to give the earlier days to.
  EXPECT_EQ(import({"--backfill"}), 1);
  EXPECT_FALSE(fs::exists(kBasesStateName));
  HistoryDb::create("history.sqlite");
  // A day counted from the tosser's log before keeps its traffic.
  query("INSERT INTO areas (name) VALUES ('FIDO.TEST'); INSERT INTO area_days VALUES (20261222, 1, 9, 0)");
  ASSERT_EQ(import({"--backfill"}), 0);
  EXPECT_EQ(query("SELECT day || ' ' || area || ' ' || msgs FROM area_history ORDER BY day, area"),
            (std::vector<std::string>{"2026-12-22 FIDO.TEST 9", "2026-12-23 FIDO.TEST 1", "2026-12-23 LOCAL.CHAT 1"}));
  EXPECT_EQ(query("SELECT day || ' ' || poster FROM poster_history ORDER BY day, poster"),
            (std::vector<std::string>{"2026-12-22 Anna Berg", "2026-12-23 Jon Smit", "2026-12-23 Ole Dahl",
                                      "2026-12-24 Lisa Nord"}));
  // The import's own day is the summary log's, for kelvaron to count.
  const std::string log = read("summary.log");
  EXPECT_NE(log.find("2:250/17.1"), std::string::npos) << log;
  EXPECT_EQ(log.find("LOCAL.CHAT"), std::string::npos) << log;
  EXPECT_EQ(import({"--backfill"}), 1);
}

TEST(HistoryDays, EncodingRoundTrips) {
  HistoryDays d;
  d.counted_at = "2026-12-24 05:00:00";
  d.traffic = {NamedTraffic{20261222, {{"FIDO.TEST", 3, 1}}, {{"2:250/1", 2, 1, 4}}}};
  PostedMessage p;
  p.area = "FIDO.TEST";
  p.poster = "Anna Berg";
  d.content = {ContentDay{20261222, "", {p}}};
  const std::string bytes = encode_history_days(d);
  const std::optional<HistoryDays> back = decode_history_days(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->traffic, d.traffic);
  ASSERT_EQ(back->content.size(), 1u);
  EXPECT_EQ(back->content[0].messages[0].poster, "Anna Berg");
  EXPECT_FALSE(decode_history_days(bytes.substr(0, bytes.size() - 1)));
  std::string flipped = bytes;
  flipped[30] = static_cast<char>(flipped[30] ^ 1);
  EXPECT_FALSE(decode_history_days(flipped));
}

}  // namespace
}  // namespace kelvaron
