// The exit codes of a plain run and the files each one leaves behind.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace kelvaron::e2e {
namespace {

const std::string kConfig = crlf({"FIC=rep", "FMAIL=areas.dat"});

// The date line stands second, behind a line of other text, so a run has to find it and cannot
// take the first line for it.
std::string log_of(const std::string& date_line) {
  return crlf({"preamble", date_line, "h1", "h2", "h3", "h4"});
}

TEST(RunExitCodes, NoSummaryLogEndsWith255AndTouchesNothing) {
  NodeDir dir;
  dir.write("kelvaron.cfg", kConfig);
  const RunResult r = dir.run();
  EXPECT_EQ(r.exit_code, 255);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{{"kelvaron.cfg", kConfig}}));
}

TEST(RunExitCodes, BadConfigurationEndsWith10AndCreatesNothing) {
  // The name "missing" is also a switch: the loop below writes no kelvaron.cfg for it. The other
  // cases write their text as it stands.
  const std::vector<std::pair<const char*, std::string>> configs = {
      {"missing", ""},
      {"empty", " "},
      {"lower-case key", crlf({"fic=rep", "FMAIL=a"})},
      {"space before key", crlf({" FIC=rep", "FMAIL=a"})},
      {"lines swapped", crlf({"FMAIL=a", "FIC=rep"})},
      {"first line only", crlf({"FIC=rep"})},
  };
  for (const auto& [name, cfg] : configs) {
    NodeDir dir;
    // With kConfig this same log ends with 0, so the 10 expected here comes from the configuration
    // and not from the log.
    const std::string log = log_of("----------  Tue 15 Oct 96");
    dir.write("summary.log", log);
    if (std::string(name) != "missing") dir.write("kelvaron.cfg", cfg);
    // The snapshot holds the log too, so the comparison after the run also shows that a refused
    // configuration does not consume it.
    const auto before = dir.snapshot();
    const RunResult r = dir.run();
    EXPECT_EQ(r.exit_code, 10) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(dir.snapshot(), before) << name;
  }
}

TEST(RunExitCodes, NoDateLineEndsWith20KeepsTheLogAndCreatesEmptyStatistics) {
  // The marker in the second log has nine dashes. A date line starts with ten, so neither log has
  // one.
  for (const std::string& log : {std::string(), crlf({"no date", "--------- short marker"})}) {
    NodeDir dir;
    dir.write("kelvaron.cfg", kConfig);
    dir.write("summary.log", log);
    const RunResult r = dir.run();
    EXPECT_EQ(r.exit_code, 20);
    EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{
                                  {"kelvaron.cfg", kConfig}, {"summary.log", log}, {"confs.dat", ""}, {"nodes.dat", ""}}));
  }
}

TEST(RunExitCodes, FirstRunRecordsTheDayAndConsumesTheLog) {
  NodeDir dir;
  dir.write("kelvaron.cfg", kConfig);
  dir.write("summary.log", log_of("----------  Tue 15 Oct 96"));
  const RunResult r = dir.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(dir.exists("summary.log"));
  // Tue 15 Oct 96 becomes 961015, two digits each for year, month and day, added as a third line
  // below the two settings.
  EXPECT_EQ(dir.read("kelvaron.cfg"), crlf({"FIC=rep", "FMAIL=areas.dat", "961015"}));
  EXPECT_FALSE(dir.exists("kelvaron.jnl"));
}

TEST(RunExitCodes, SameOrEarlierDayLeavesTheConfigurationAsItWas) {
  // Against the recorded 961015 these are the same day, the day before, and a line with the ten
  // dashes but no date. The last one still ends with 0, not with 20.
  for (const char* date_line : {"----------  Tue 15 Oct 96", "----------  Mon 14 Oct 96", "---------- x"}) {
    NodeDir dir;
    // The extra fourth line shows that nothing behind the recorded day is cut off.
    const std::string cfg = crlf({"FIC=rep", "FMAIL=areas.dat", "961015", "a fourth line"});
    dir.write("kelvaron.cfg", cfg);
    dir.write("summary.log", log_of(date_line));
    const RunResult r = dir.run();
    EXPECT_EQ(r.exit_code, 0) << date_line;
    EXPECT_EQ(dir.read("kelvaron.cfg"), cfg) << date_line;
    EXPECT_FALSE(dir.exists("summary.log"));
  }
}

TEST(RunExitCodes, DamagedStatisticsFileIsAGeneralErrorAndChangesNothing) {
  NodeDir dir;
  dir.write("kelvaron.cfg", kConfig);
  dir.write("summary.log", log_of("----------  Tue 15 Oct 96"));
  // One byte short of a single record of 126 bytes.
  dir.write("confs.dat", std::string(125, 'x'));
  const auto before = dir.snapshot();
  const RunResult r = dir.run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kelvaron: damaged statistics file: confs.dat: size 125 is not a multiple of 126 bytes\n");
  EXPECT_EQ(dir.snapshot(), before);
}

}  // namespace
}  // namespace kelvaron::e2e
