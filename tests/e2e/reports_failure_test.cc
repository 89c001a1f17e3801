// A new day whose reports cannot be written, or whose area file is missing,
// ends the run with a general error and leaves the node directory as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kelvaron::e2e {
namespace {

const std::string kLog = crlf({"----------  Tue 15 Oct 96", "", "", "", ""});

TEST(ReportsFailure, ReportOrAreaFileErrorsChangeNothing) {
  struct Case {
    const char* name;
    std::string config;
    bool area_file;
    std::string err_part;
    std::string confs = "";
    bool daily_report_is_directory = false;
  };
  // The area file is read beside the statistics files, but a failure to
  // read it is told only where the reports need it: after the statistics
  // files are read and the reports' files checked.
  const std::vector<Case> cases = {
      {"report directory missing", crlf({"FIC=missing/rep", "FMAIL=areas.dat", "961014"}), true, "missing/rep-J.TXT"},
      {"area file missing", crlf({"FIC=rep", "FMAIL=areas.dat", "961014"}), false, "areas.dat"},
      {"report directory and area file missing", crlf({"FIC=missing/rep", "FMAIL=areas.dat", "961014"}), false,
       "cannot read area file: areas.dat"},
      {"report that is a directory, area file missing", crlf({"FIC=rep", "FMAIL=areas.dat", "961014"}), false,
       "rep-J.TXT", "", true},
      {"damaged statistics file, area file missing", crlf({"FIC=rep", "FMAIL=areas.dat", "961014"}), false,
       "damaged statistics file: confs.dat", std::string(125, 'x')},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    dir.write("kelvaron.cfg", c.config);
    if (c.area_file) dir.write("areas.dat", area_file({{"AREA", 1}}));
    dir.write("summary.log", kLog);
    dir.write("confs.dat", c.confs);
    if (c.daily_report_is_directory) std::filesystem::create_directory(dir.at("rep-J.TXT"));
    dir.write("nodes.dat", "");
    const auto before = dir.snapshot();
    const RunResult r = dir.run();
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.err.rfind("kelvaron: ", 0), 0u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.err_part), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(dir.snapshot(), before) << c.name;
  }
}

// Every report option needs an area file it can read, the last-posted
// report without exclusions too (which looks up no group letter).
TEST(ReportsFailure, ReportOptionsFailOnAMissingOrUnreadableAreaFile) {
  const std::vector<std::vector<std::string>> options = {{"/DERNIER"}, {"/DERNIER", "/NO:A"}, {"/GENERAL"}, {"/JOUR"}};
  for (const std::vector<std::string>& args : options) {
    for (const bool as_directory : {false, true}) {
      SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : "") + (as_directory ? ", a directory" : ", missing"));
      NodeDir dir;
      dir.write("kelvaron.cfg", crlf({"FIC=rep", "FMAIL=areas.dat", "961015"}));
      dir.write("confs.dat", "");
      dir.write("nodes.dat", "");
      if (as_directory) std::filesystem::create_directory(dir.at("areas.dat"));
      const auto before = dir.snapshot();
      const RunResult r = dir.run(args);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.err.rfind("kelvaron: ", 0), 0u) << r.err;
      EXPECT_NE(r.err.find("areas.dat"), std::string::npos) << r.err;
      EXPECT_EQ(dir.snapshot(), before);
    }
  }
}

TEST(ReportsFailure, SameDayNeedsNoAreaFile) {
  NodeDir dir;
  dir.write("kelvaron.cfg", crlf({"FIC=rep", "FMAIL=areas.dat", "961015"}));
  dir.write("summary.log", kLog);
  const RunResult r = dir.run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(dir.exists("rep-J.TXT"));
}

}  // namespace
}  // namespace kelvaron::e2e
