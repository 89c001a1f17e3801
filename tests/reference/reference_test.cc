// Runs the program on a generated node directory of the small benchmark size
// and checks every file it leaves against the plain reference run
// (reference.h): statistics files, configuration and reports, byte for byte.
#include "reference/reference.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "../../bench/hub_gen.h"
#include "platform/console.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;
using reference::Files;

constexpr CivilDate kToday{1997, 1, 6, 1};  // the clock, for the placeholder log

struct Scenario {
  const char* name;
  std::vector<std::string> args;
  bool keep_log = true;
  std::optional<std::string> config_day;  // third line of kelvaron.cfg; "" drops it
  // A second run on the next day, over what the first one left, with a log
  // dated by this line.
  std::optional<std::string> next_date_line;
  // Areas and nodes in each file and in the log, when not the small size's:
  // enough to make reports that are written in several pieces.
  std::size_t records = 0;
};

void size_of(const Scenario& sc, bench::GenParams& p) {
  bench::named_size("small", p);
  if (sc.records != 0) p.areas = p.log_areas = p.nodes = p.log_nodes = sc.records;
}

Files generated_dir(const Scenario& sc) {
  bench::GenParams p;
  size_of(sc, p);
  p.seed = 11;
  const bench::GenFiles g = bench::generate(p);
  Files f{{"confs.dat", g.confs}, {"nodes.dat", g.nodes}, {p.area_file, g.area_file}, {"kelvaron.cfg", g.config}};
  if (sc.keep_log) f["summary.log"] = g.summary;
  if (sc.config_day) {
    f["kelvaron.cfg"] = "FIC=" + p.prefix + "\r\nFMAIL=" + p.area_file + "\r\n";
    if (!sc.config_day->empty()) f["kelvaron.cfg"] += *sc.config_day + "\r\n";
  }
  return f;
}

std::string next_log(const Scenario& sc, const std::string& date_line) {
  bench::GenParams p;
  size_of(sc, p);
  p.seed = 11;
  p.date_line = date_line;
  return bench::generate(p).summary;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program's run, in process, in a temporary node directory.
struct ProgramRun {
  int exit_code = -1;
  Files files;
};

ProgramRun run_program(const Files& input, const std::vector<std::string>& args) {
  std::string tmpl = (fs::temp_directory_path() / "kelvaron-ref-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path dir(tmpl);
  for (const auto& [name, bytes] : input) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  ProgramRun r;
  try {
    FixedClock clock(kToday);
    RecordingConsole console;
    RunState s(clock, console);
    s.args = args;
    r.exit_code = run_kelvaron(s);
  } catch (...) {
    fs::current_path(back);
    fs::remove_all(dir);
    throw;
  }
  fs::current_path(back);
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) r.files[e.path().filename().string()] = slurp(e.path());
  }
  fs::remove_all(dir);
  return r;
}

// Line 4 of the program's report files: the credits line, ours to word.
std::string credits_of(const Files& files) {
  for (const auto& [name, bytes] : files) {
    if (name.size() < 6 || name.substr(name.size() - 4) != ".TXT") continue;
    std::size_t at = 0;
    for (int line = 0; line < 3 && at != std::string::npos; ++line) {
      at = bytes.find("\r\n", at);
      if (at != std::string::npos) at += 2;
    }
    if (at == std::string::npos) continue;
    return bytes.substr(at, bytes.find("\r\n", at) - at);
  }
  return "";
}

// Where two file images first differ, told in records or lines.
std::string first_difference(const std::string& name, const std::string& want, const std::string& got) {
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  std::string where = "byte " + std::to_string(i);
  if (name == "confs.dat") where += " (record " + std::to_string(i / AreaRecord::kSize) + ", offset " +
                                    std::to_string(i % AreaRecord::kSize) + ")";
  if (name == "nodes.dat") where += " (record " + std::to_string(i / NodeRecord::kSize) + ", offset " +
                                    std::to_string(i % NodeRecord::kSize) + ")";
  if (name.size() > 4 && name.substr(name.size() - 4) == ".TXT") {
    const std::size_t line_start = want.rfind("\r\n", i == 0 ? 0 : i - 1);
    const std::size_t from = line_start == std::string::npos ? 0 : line_start + 2;
    auto line_at = [from](const std::string& s) { return s.substr(from, s.find("\r\n", from) - from); };
    where += "\n  expected line: \"" + line_at(want) + "\"\n  actual line:   \"" + line_at(got) + "\"";
  }
  return where + " (sizes " + std::to_string(want.size()) + " / " + std::to_string(got.size()) + ")";
}

void expect_same_dir(const Files& want, const Files& got) {
  std::vector<std::string> want_names, got_names;
  for (const auto& [name, bytes] : want) want_names.push_back(name);
  for (const auto& [name, bytes] : got) got_names.push_back(name);
  EXPECT_EQ(want_names, got_names) << "files left in the node directory";
  for (const auto& [name, bytes] : want) {
    const auto it = got.find(name);
    if (it == got.end()) continue;
    EXPECT_TRUE(bytes == it->second) << name << " differs from the reference at "
                                     << first_difference(name, bytes, it->second);
  }
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class ReferenceTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(ReferenceTest, ProgramLeavesWhatThePlainAlgorithmsLeave) {
  const Scenario& sc = GetParam();
  Files input = generated_dir(sc);
  for (int day = 0; day < (sc.next_date_line ? 2 : 1); ++day) {
    SCOPED_TRACE(day == 0 ? "first run" : "second run");
    const ProgramRun got = run_program(input, sc.args);
    const reference::Outcome want = reference::run(input, sc.args, kToday, credits_of(got.files));
    EXPECT_EQ(want.exit_code, got.exit_code);
    expect_same_dir(want.files, got.files);
    if (testing::Test::HasFailure()) return;
    input = got.files;
    if (sc.next_date_line) input["summary.log"] = next_log(sc, *sc.next_date_line);
  }
}

const Scenario kScenarios[] = {
    {"NewDayWithAllFourReports", {}, true, std::nullopt, std::nullopt},
    {"OrdinaryDay", {}, true, "970106", std::nullopt},
    {"FirstRun", {}, true, "", std::nullopt},
    {"NewDayWithExclusions", {"/NO:AB?2:"}, true, std::nullopt, std::nullopt},
    {"ForcedReportsBeforeTheNewDay", {"/SEMAINE", "/MOIS"}, true, std::nullopt, std::nullopt},
    {"TwoDaysInARow", {}, true, std::nullopt, "----------  Tue 07 Jan 97"},
    {"SortOption", {"/TRI"}, false, std::nullopt, std::nullopt},
    {"TotalReport", {"/GENERAL"}, false, std::nullopt, std::nullopt},
    {"TotalReportWithExclusions", {"/GENERAL", "/NO:CDE1:"}, false, std::nullopt, std::nullopt},
    {"LastPostedDateReport", {"/DERNIER"}, false, std::nullopt, std::nullopt},
    // Reports of more than one piece (several hundred KiB).
    {"NewDayWithLargeReports", {}, true, std::nullopt, std::nullopt, 4000},
    {"LargeTotalReportWithExclusions", {"/GENERAL", "/NO:CDE1:"}, false, std::nullopt, std::nullopt, 4000},
    {"LargeLastPostedDateReport", {"/DERNIER"}, false, std::nullopt, std::nullopt, 4000},
};

INSTANTIATE_TEST_SUITE_P(SmallHub, ReferenceTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& i) { return std::string(i.param.name); });

// The same run with one thread and with several leaves the same bytes, on a
// directory large enough for every part that is spread over threads to be
// (reports in many blocks, records encoded ahead, both files read and
// sorted at once).
TEST(Threads, OneThreadAndSeveralLeaveTheSameFiles) {
  const Scenario cases[] = {
      {"NewDayWithAllFourReports", {}, true, std::nullopt, std::nullopt, 12000},
      {"OrdinaryDay", {}, true, "970106", std::nullopt, 12000},
      {"NewDayWithExclusions", {"/NO:AB?2:"}, true, std::nullopt, std::nullopt, 12000},
      {"TotalReportAndSort", {"/GENERAL", "/TRI"}, false, std::nullopt, std::nullopt, 12000},
      {"LastPostedDateReport", {"/DERNIER"}, false, std::nullopt, std::nullopt, 12000},
  };
  const char* const old = ::getenv("KELVARON_THREADS");
  const std::optional<std::string> kept = old ? std::optional<std::string>(old) : std::nullopt;
  for (const Scenario& sc : cases) {
    SCOPED_TRACE(sc.name);
    const Files input = generated_dir(sc);
    ::setenv("KELVARON_THREADS", "1", 1);
    const ProgramRun one = run_program(input, sc.args);
    ::setenv("KELVARON_THREADS", "8", 1);
    const ProgramRun several = run_program(input, sc.args);
    EXPECT_EQ(one.exit_code, several.exit_code);
    expect_same_dir(one.files, several.files);
  }
  if (kept) ::setenv("KELVARON_THREADS", kept->c_str(), 1);
  else ::unsetenv("KELVARON_THREADS");
}

}  // namespace
}  // namespace kelvaron
