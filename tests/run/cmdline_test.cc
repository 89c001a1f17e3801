// The banner, the help and the option handling, on a RunState in a scratch
// node directory.
#include "run/cmdline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/failure.h"
#include "run/run_state.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// Pins exact console text and exit codes, and checks what the options do to a RunState. The
// fixture moves the process into an empty directory, so bare names such as summary.log resolve
// there, and a test first writes just the files its options should find, then calls
// carry_out_options. Three outcomes are told apart: a normal return with the results in the
// RunState, an ExitRun with an exit code, and a Failure with a message. The current directory
// belongs to the whole process, so these tests cannot run on parallel threads of one process.
const std::string kBlock = "\xe2\x96\x88";

std::string blocks(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kBlock;
  return out;
}

// Runs each test in a fresh empty directory, as the node directory.
class CmdlineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kelvaron-cmdline-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer; tmpl holds
    // the real name only afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Step out first, so that the process is not left standing in a deleted directory.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // The tosser's area file that every report reads: one area of group A.
  static void write_area_file() {
    // The one 1024-byte record starts at byte 54, so the second write lands on byte 285.
    // Everything else stays zero, including the byte that ends the name.
    std::string bytes(54 + 1024, '\0');
    bytes.replace(54, 6, "A.AREA");
    bytes[54 + 231] = 1;
    write("areas.dat", bytes);
  }

  // state_ is built on clock_ and console_, so it must stay declared after them: members are
  // constructed in this order and destroyed in reverse.
  FixedClock clock_{CivilDate{1996, 12, 1, 0}};  // Sunday 1 December 1996
  RecordingConsole console_;
  RunState state_{clock_, console_};

 private:
  fs::path dir_;
  fs::path old_;
};

TEST_F(CmdlineTest, BannerClearsWritesTheFlagAndLeavesLightGrey) {
  show_banner(state_);
  const std::string flag_line =
      "<c9>" + std::string(34, ' ') + blocks(3) + "<c15>" + blocks(3) + "<c12>" + blocks(3) + "\n";
  // The recording console keeps clears and colour changes as tags within the text, so this one
  // comparison also fixes their order. The flag row appears twice, and no newline follows the
  // final colour.
  EXPECT_EQ(console_.text, "<clear>\n<c3>" + std::string(18, ' ') + "Traffic Statistics (Kelvaron) v1.00\n" +
                               std::string(30, ' ') + "OS/2 version\n" +
                               "                           Echomail traffic statistics\n" + flag_line + flag_line +
                               "\n<c7>");
}

TEST_F(CmdlineTest, HelpWritesItsSixteenLinesAndEndsWith100) {
  const std::vector<std::string> lines = {
      "Available options :",
      "/TRI     : forced sort of files \"CONFS.DAT\" and \"NODES.DAT\"",
      "/PURGE   : kill files \"CONFS.DAT\" and \"NODES.DAT\"",
      "/JOUR    : create a daily report without clearing existing values",
      "/SEMAINE : same for a weekly report",
      "/MOIS    : same for a monthly report",
      "/AN      : same for a yearly report",
      "/GENERAL : same for a global (total) report since begining of activity",
      "/DERNIER : create a report with date of last posted msg in each echo area",
      "",
      "/NO:?ABCDEFGHIJKLMNOPQRSTUVWXYZ",
      "group's letters not to include in report",
      "/NO:2:74:101:",
      "node's zones not to include in report",
      "/NO:?ABC2:74:101:",
      "groups and nodes could be excluded simultaneously",
  };
  std::string expected;
  for (const std::string& l : lines) expected += l + "\n";
  // show_help ends by throwing. If it returned, FAIL would leave the test before the text is
  // compared.
  try {
    show_help(state_);
    FAIL() << "show_help returned";
  } catch (const ExitRun& e) {
    EXPECT_EQ(e.code, 100);
  }
  EXPECT_EQ(console_.text, expected);
}

// Options that set excluded or nothing, with no working file at all: none of
// them touches a file, and only "/?" as argument 1 ends the run.
TEST_F(CmdlineTest, ExclusionsAndIgnoredArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string excluded;
    bool help;
  };
  const std::string long_text(300, 'Z');
  // The table shows that matching is exact and case-sensitive, that a later "/NO:" replaces an
  // earlier one, and that a third argument has no effect. The 300 letters are cut to 251, which
  // with the four characters of "/NO:" makes 255.
  const std::vector<Case> cases = {
      {{}, "", false},
      {{"/NO:AB"}, "AB", false},
      {{"/NO:A", "/NO:B"}, "B", false},
      {{"/NO:"}, "", false},
      {{"/NO:?ABC2:74:101:"}, "?ABC2:74:101:", false},
      {{"/no:AB"}, "", false},
      {{"x/NO:AB"}, "", false},
      {{"/NO:AB", "/?"}, "AB", false},
      {{"/?", "/NO:AB"}, "", true},
      {{"/?x"}, "", false},
      {{"/jour", "/tri"}, "", false},
      {{"/JOUR ", " /TRI"}, "", false},
      {{"/X", "/Y", "/?"}, "", false},
      {{"/X", "/Y", "/JOUR"}, "", false},
      {{"/X", "/Y", "/NO:A"}, "", false},
      {{"/NO:" + long_text}, std::string(251, 'Z'), false},
      {{"/X", "/NO:" + long_text}, std::string(251, 'Z'), false},
  };
  for (const Case& c : cases) {
    FixedClock clock{CivilDate{1996, 12, 1, 0}};
    RecordingConsole console;
    RunState s(clock, console);
    s.args = c.args;
    // Stale values are planted so that the checks below prove a reset. It happens even with no
    // arguments, and before "/?" throws.
    s.placeholder = true;
    s.excluded = Exclusions("old");
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    bool help = false;
    try {
      carry_out_options(s);
    } catch (const ExitRun& e) {
      // With no configuration here, a report option that was carried out would end with 10, so
      // this also catches a "/JOUR" that should have been ignored.
      EXPECT_EQ(e.code, 100) << label;
      help = true;
    }
    EXPECT_EQ(help, c.help) << label;
    EXPECT_EQ(console.text.empty(), !c.help) << label;
    EXPECT_FALSE(s.placeholder) << label;
    EXPECT_EQ(s.excluded.text(), c.excluded) << label;
    EXPECT_FALSE(s.confs.loaded) << label;
    EXPECT_FALSE(s.nodes.loaded) << label;
    EXPECT_TRUE(fs::is_empty(".")) << label;
  }
}

TEST_F(CmdlineTest, ReportOptionWithoutLogRunsOnThePlaceholderOfToday) {
  write_area_file();
  write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n961130\r\n");
  state_.args = {"/JOUR"};
  carry_out_options(state_);
  EXPECT_EQ(state_.today, "961201");
  // The day is padded to two columns, hence two spaces before the 1.
  EXPECT_EQ(state_.line, "----------  Sun  1 Dec 96");
  EXPECT_EQ(state_.last_day, "961130");
  // The placeholder lasts only as long as the option: the flag is down again afterwards, while
  // today and line keep their values.
  EXPECT_FALSE(state_.placeholder);
  EXPECT_FALSE(state_.summary_open);
  EXPECT_FALSE(state_.stats_open);
  EXPECT_FALSE(state_.delete_summary);
  EXPECT_FALSE(fs::exists("summary.log"));
}

TEST_F(CmdlineTest, ReportOptionLeavesARealLogInPlace) {
  write_area_file();
  const std::string log = "x\r\n----------  Tue 15 Oct 96\r\n";
  write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n");
  write("summary.log", log);
  state_.args = {"/GENERAL"};
  carry_out_options(state_);
  // The date comes from the log's line, 15 October, not from the clock, which says 1 December.
  EXPECT_EQ(state_.today, "961015");
  EXPECT_FALSE(state_.placeholder);
  EXPECT_FALSE(state_.delete_summary);
}

TEST_F(CmdlineTest, StartUpFailureInsideAReportOptionEndsTheRun) {
  // No configuration: 10, and the later option is not carried out.
  state_.args = {"/DERNIER", "/JOUR"};
  try {
    carry_out_options(state_);
    FAIL() << "carry_out_options returned";
  } catch (const ExitRun& e) {
    EXPECT_EQ(e.code, 10);
  }
  EXPECT_FALSE(state_.confs.loaded);

  // A log without a date line: 20.
  write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n");
  write("summary.log", "no date line\r\n");
  // A second RunState keeps anything the first failure left in state_ out of this case; the
  // directory is shared.
  FixedClock clock{CivilDate{1996, 12, 1, 0}};
  RecordingConsole console;
  RunState s(clock, console);
  s.args = {"/MOIS"};
  try {
    carry_out_options(s);
    FAIL() << "carry_out_options returned";
  } catch (const ExitRun& e) {
    EXPECT_EQ(e.code, 20);
  }
}

TEST_F(CmdlineTest, UnreadableLogIsAFailureNotAPlaceholder) {
  write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n");
  // A directory under the log's name exists but cannot be read as a file, unlike a missing log,
  // which would bring in the placeholder.
  fs::create_directory("summary.log");
  state_.args = {"/JOUR"};
  try {
    carry_out_options(state_);
    FAIL() << "carry_out_options returned";
  } catch (const Failure& f) {
    // rfind from position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(std::string(f.what()).rfind("cannot open summary log: summary.log: ", 0), 0u) << f.what();
  }
  EXPECT_FALSE(state_.placeholder);
}

TEST_F(CmdlineTest, SortThenPurgeStagesTheDeletionOfBothFiles) {
  AreaRecord b, a;
  b.name.set("B.AREA");
  a.name.set("A.AREA");
  AreaStatsFile confs;
  // B goes in before A so that the sort has something to reorder. No configuration is written, so
  // these options must work without one.
  confs.append(b);
  confs.append(a);
  write("confs.dat", confs.encode());
  state_.args = {"/TRI"};
  carry_out_options(state_);
  ASSERT_TRUE(state_.confs.exists);
  ASSERT_EQ(state_.confs.file.size(), 2u);
  EXPECT_EQ(state_.confs.file[0].name.get(), "A.AREA");
  EXPECT_TRUE(state_.nodes.exists);  // created empty
  EXPECT_FALSE(state_.stats_open);

  FixedClock clock{CivilDate{1996, 12, 1, 0}};
  RecordingConsole console;
  RunState s(clock, console);
  // Arguments are taken in order, so the sort meets files already purged. Unlike the sort above,
  // which made an empty nodes file, it must not bring either back.
  s.args = {"/PURGE", "/TRI"};
  carry_out_options(s);
  EXPECT_FALSE(s.confs.exists);
  EXPECT_FALSE(s.nodes.exists);
}

}  // namespace
}  // namespace kelvaron
