// Whole-program cases found in review: file names taken from the
// configuration that cannot name a file, and statistics files that cannot be
// opened for writing. Each is disabled until the program handles it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kelvaron::e2e {
namespace {

// The files of a directory with their sizes: short enough to print when a
// comparison fails.
std::map<std::string, std::size_t> sizes(const NodeDir& dir) {
  std::map<std::string, std::size_t> out;
  for (const auto& [name, bytes] : dir.snapshot()) out[name] = bytes.size();
  return out;
}

const std::string kNewDayLog = crlf({"----------  Tue 15 Oct 96", "", "", "", ""});

// A configuration value holding a NUL byte names no file: the report or the
// area file cannot be created or opened, which is a general error. Cut at
// the NUL, the name would send every report to "ab" and read "areas.dat" in
// place of the area file named.
TEST(ReviewFileNames, NulByteInAPathFromTheConfigurationIsAGeneralError) {
  struct Case {
    const char* name;
    std::string config;
    std::string wrong_file;  // the file the cut name would write, if any
  };
  const std::vector<Case> cases = {
      {"report prefix", crlf({std::string("FIC=ab\0cd", 9), "FMAIL=areas.dat", "961014"}), "ab"},
      {"area file", crlf({"FIC=rep", std::string("FMAIL=areas.dat\0x", 17), "961014"}), ""},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    dir.write("kelvaron.cfg", c.config);
    dir.write("areas.dat", area_file({{"AREA", 1}}));
    dir.write("summary.log", kNewDayLog);
    dir.write("confs.dat", "");
    dir.write("nodes.dat", "");
    const auto before = dir.snapshot();
    const RunResult r = dir.run();
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.err.rfind("kelvaron: ", 0), 0u) << c.name << ": " << r.err;
    EXPECT_TRUE(dir.snapshot() == before) << c.name << ": files now " << testing::PrintToString(sizes(dir));
    if (!c.wrong_file.empty()) EXPECT_FALSE(dir.exists(c.wrong_file)) << c.name;
  }
}

// The same through a requested report without a log: no report under a cut
// name, no statistics files created, a general error instead of 255.
TEST(ReviewFileNames, NulByteInTheReportPrefixOfARequestedReport) {
  NodeDir dir;
  dir.write("kelvaron.cfg", crlf({std::string("FIC=ab\0cd", 9), "FMAIL=areas.dat", "961014"}));
  dir.write("areas.dat", area_file({{"AREA", 1}}));
  const auto before = dir.snapshot();
  const RunResult r = dir.run({"/GENERAL"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err.rfind("kelvaron: ", 0), 0u) << r.err;
  EXPECT_TRUE(dir.snapshot() == before) << "files now " << testing::PrintToString(sizes(dir));
}

// The statistics files are opened for reading and writing. One that exists
// but cannot be opened so (here: no write permission) is never replaced: the
// run stops with a general error before changing any file (a commit by
// rename would otherwise replace it). Root may write any file, so as root
// the run is made as user nobody.
TEST(ReviewStatistics, ReadOnlyStatisticsFileIsRefusedNotReplaced) {
  std::vector<std::string> as_nobody;
  if (::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to leave root";
    as_nobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  for (const char* name : {"confs.dat", "nodes.dat"}) {
    NodeDir dir;
    dir.write("kelvaron.cfg", crlf({"FIC=rep", "FMAIL=areas.dat", "961015"}));
    dir.write("areas.dat", area_file({{"AREA", 1}}));
    dir.write("summary.log",
              crlf({"----------  Tue 15 Oct 96", "", "", "", "",
                    "       AREA                                                   3      0", "----- ",
                    "Received", "", "2:250/17                      4      0", ""}));
    dir.write("confs.dat", "");
    dir.write("nodes.dat", "");
    ASSERT_EQ(::chmod(dir.at(name).c_str(), 0444), 0);
    if (!as_nobody.empty()) {
      ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
      }
    }
    const auto before = dir.snapshot();
    const RunResult r = dir.run({}, as_nobody);
    EXPECT_EQ(r.exit_code, 1) << name << ": " << r.err;
    EXPECT_NE(r.err.find(name), std::string::npos) << name << ": " << r.err;
    EXPECT_TRUE(dir.snapshot() == before) << name << ": files now " << testing::PrintToString(sizes(dir));
  }
}

}  // namespace
}  // namespace kelvaron::e2e
