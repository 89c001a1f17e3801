// Files in the way of what the programs write, and node directories whose
// paths hold bytes a line of text cannot carry as they stand.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/history_fixtures.h"
#include "e2e/import_fixtures.h"
#include "e2e/robust_fixtures.h"

namespace kelvaron::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kBounded = {"timeout", "-s", "KILL", "120"};

// A day to count; Monday 6 January 1997 after Tuesday 31 December ends the
// day, the week, the month and the year.
Files a_new_year() {
  Files f = statistics("961230", "961231");
  f["kelvaron.cfg"] = config_with("961231");
  f["areas.bbs"] = areas_bbs();
  f["summary.log"] = a_days_log("Mon 06 Jan 97");
  return f;
}

enum class InTheWay { fifo, directory, link_to_fifo };

const char* name_of(InTheWay k) {
  switch (k) {
    case InTheWay::fifo: return "FIFO";
    case InTheWay::directory: return "directory";
    case InTheWay::link_to_fifo: return "link to a FIFO";
  }
  return "";
}

// Puts a file of that kind where `name` is; a link points to `name`.fifo.
void put_in_the_way(const NodeDir& dir, const std::string& name, InTheWay kind) {
  std::error_code ec;
  fs::remove(dir.at(name), ec);
  switch (kind) {
    case InTheWay::fifo:
      ASSERT_EQ(::mkfifo(dir.at(name).c_str(), 0644), 0);
      break;
    case InTheWay::directory:
      fs::create_directory(dir.at(name));
      break;
    case InTheWay::link_to_fifo:
      ASSERT_EQ(::mkfifo(dir.at(name + ".fifo").c_str(), 0644), 0);
      fs::create_symlink(name + ".fifo", dir.at(name));
      break;
  }
}

bool still_in_the_way(const NodeDir& dir, const std::string& name, InTheWay kind) {
  std::error_code ec;
  switch (kind) {
    case InTheWay::fifo: return fs::is_fifo(fs::symlink_status(dir.at(name), ec));
    case InTheWay::directory: return fs::is_directory(fs::symlink_status(dir.at(name), ec));
    case InTheWay::link_to_fifo:
      return fs::is_symlink(fs::symlink_status(dir.at(name), ec)) && fs::is_fifo(fs::status(dir.at(name), ec));
  }
  return false;
}

struct Target {
  std::string name;  // the case
  std::string program;
  std::vector<std::string> args;
  std::function<void(const NodeDir&)> set_up;
  std::string file;  // what is in the way
};

std::vector<Target> targets() {
  const auto new_year = [](const NodeDir& d) { put_files(d, a_new_year()); };
  const auto with_history = [](const NodeDir& d) {
    put_files(d, a_new_year());
    init_history(d);
    ASSERT_EQ(d.run({}, kBounded).exit_code, 0);  // a day in the history
  };
  const std::vector<std::string> hpt = {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25"};
  return {
      {"area statistics", "kelvaron", {}, new_year, "confs.dat"},
      {"node statistics", "kelvaron", {}, new_year, "nodes.dat"},
      {"daily report", "kelvaron", {}, new_year, "rep-J.TXT"},
      // Checked with the others: the daily report is not written either.
      {"weekly report", "kelvaron", {}, new_year, "rep-S.TXT"},
      {"yearly report", "kelvaron", {}, new_year, "rep-A.TXT"},
      {"requested total report", "kelvaron", {"/GENERAL"}, new_year, "rep-T.TXT"},
      {"requested last-posted report", "kelvaron", {"/DERNIER"}, new_year, "rep-D.TXT"},
      {"history's page", kHistoryTool, {"html", "page.html"}, with_history, "page.html"},
      {"history made", kHistoryTool, {"init"}, new_year, "history.sqlite"},
      {"import's area file", kImport, hpt, hpt_second_day, "kelvaron-areas.dat"},
      {"import's state", kImport, hpt, hpt_second_day, std::string(kImportStateName)},
      {"import's summary log", kImport, hpt, hpt_second_day, "summary.log"},
  };
}

// Whatever stands where a program writes a file, and is no regular file, is
// never replaced nor written to: the program stops with one line naming it,
// and nothing changed.
TEST(Targets, NoProgramReplacesWhatIsNoRegularFile) {
  for (const Target& t : targets()) {
    for (const InTheWay kind : {InTheWay::fifo, InTheWay::directory, InTheWay::link_to_fifo}) {
      const std::string what = t.name + " as a " + name_of(kind);
      NodeDir dir;
      t.set_up(dir);
      put_in_the_way(dir, t.file, kind);
      const Files before = dir.snapshot();
      const RunResult r =
          t.program == "kelvaron" ? dir.run(t.args, kBounded) : dir.run_program(t.program, t.args, kBounded);
      EXPECT_EQ(r.exit_code, 1) << what << ": " << r.err;
      const std::string program = fs::path(t.program).filename().string();
      EXPECT_EQ(r.err.rfind(program + ": ", 0), 0u) << what << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
      EXPECT_NE(r.err.find(t.file), std::string::npos) << what << ": " << r.err;
      EXPECT_EQ(dir.snapshot(), before) << what;
      EXPECT_TRUE(still_in_the_way(dir, t.file, kind)) << what;
    }
  }
}

// A file of SQLite's own beside the history that is no file is named, by a
// run and by a reader, and nothing changes.
TEST(Targets, SQLitesFilesBesideTheHistoryAreNamedWhenInTheWay) {
  for (const std::string companion : {"history.sqlite-journal", "history.sqlite-wal", "history.sqlite-shm"}) {
    NodeDir dir;
    put_files(dir, a_new_year());
    init_history(dir);
    fs::create_directory(dir.at(companion));
    const Files before = dir.snapshot();
    const RunResult run = dir.run({}, kBounded);
    EXPECT_EQ(run.exit_code, 1) << companion;
    EXPECT_EQ(run.err, "kelvaron: cannot use history: " + companion + ": Is a directory\n");
    EXPECT_EQ(dir.snapshot(), before) << companion;
    const RunResult read = history_tool(dir, {"top"});
    EXPECT_EQ(read.exit_code, 1) << companion;
    EXPECT_EQ(read.err, "kelvaron-history: cannot use history: " + companion + ": Is a directory\n");
  }
}

// The files of a node directory as two runs must agree on: the history by
// its rows.
Files outcome(const std::string& node) {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(node)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), node).string();
    if (rel == "history.sqlite") {
      files[rel] = history_rows(e.path().string());
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      files[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

// A node directory below `dir` named `name`, with a history holding a day,
// the next day's log, and its statistics files as links (by their absolute
// paths) into a directory of its own with that name too.
std::string awkward_node(const NodeDir& dir, const std::string& name) {
  const std::string node = dir.at("node " + name);
  fs::create_directories(node + "/stats " + name);
  const std::vector<std::string> in_node = {"env", "-C", node};
  for (const auto& [file, bytes] : a_new_year()) {
    const bool linked = file == "confs.dat" || file == "nodes.dat";
    std::ofstream(linked ? node + "/stats " + name + "/" + file : node + "/" + file, std::ios::binary) << bytes;
    if (linked) fs::create_symlink(node + "/stats " + name + "/" + file, node + "/" + file);
  }
  EXPECT_EQ(dir.run_program(kHistoryTool, {"init"}, in_node).exit_code, 0);
  return node;
}

// Killed past its commit point, at the first rename that carries out the
// journal, a run in such a directory is finished by the next run: the
// day's statistics reach the files the links point to, and the history
// holds the day once.
TEST(Targets, AKilledRunInADirectoryOfAnyNameIsFinished) {
  if (std::system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  const std::vector<std::pair<std::string, std::string>> names = {
      {"space", "a b"},        {"tab", "a\tb"},           {"newline", "a\nb"},
      {"backslash", "a\\b"},   {"escape-like", "a\\x20b"}, {"above 127", "caf\xc3\xa9\xff"},
  };
  for (const auto& [what, name] : names) {
    // The uninterrupted run, traced: the rename after the one that makes
    // the journal visible is the first of its steps.
    NodeDir reference_dir;
    const std::string reference = awkward_node(reference_dir, name);
    const std::string trace = reference_dir.at("trace");
    ASSERT_EQ(reference_dir.run({}, {"strace", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace, "-e", "trace=rename", "env", "-C", reference}).exit_code, 0)
        << what;
    std::ifstream traced(trace);
    int renames = 0, journal = 0;
    for (std::string line; std::getline(traced, line);) {
      if (line.rfind("rename(", 0) != 0) continue;
      ++renames;
      if (line.find(", \"kelvaron.jnl\")") != std::string::npos) journal = renames;
    }
    traced.close();
    fs::remove(trace);
    ASSERT_GT(journal, 0) << what;
    ASSERT_GT(renames, journal) << what;

    NodeDir dir;
    const std::string node = awkward_node(dir, name);
    const RunResult killed =
        dir.run({}, {"strace", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e", "trace=rename", "-e",
                     "inject=rename:signal=KILL:when=" + std::to_string(journal + 1), "env", "-C", node});
    EXPECT_EQ(killed.exit_code, 128 + 9) << what << ": " << killed.err;
    EXPECT_TRUE(fs::exists(node + "/kelvaron.jnl")) << what;
    const RunResult again = dir.run({}, {"env", "-C", node});
    EXPECT_EQ(again.exit_code, 255) << what << ": " << again.err;
    EXPECT_EQ(again.err, "") << what;
    EXPECT_EQ(outcome(node), outcome(reference)) << what;
    EXPECT_TRUE(fs::is_symlink(node + "/confs.dat")) << what;
  }
}

}  // namespace
}  // namespace kelvaron::e2e
