// Proof by fault injection that a run never loses or double-counts a day.
//
// For each scenario the run is traced once without a fault; every
// file-changing system call it makes (an open for writing, write, rename,
// unlink, ftruncate, fsync) is a fault point. At each point the run is
//  1. killed (SIGKILL on entry to the call), then run again: the node
//     directory must end byte for byte as after one uninterrupted run;
//  2. made to fail (ENOSPC or EIO): before the journal is durable the run
//     ends with exit code 1, one line on stderr, configuration, statistics
//     and log unchanged; after it the run completes as if nothing happened.
//     Either way, a run after it ends with the uninterrupted result.
// The run after the fault repeats the command line when the faulty run did
// not commit; after a commit it is the next plain run (a repeated "/PURGE"
// would rightly purge again).
// Faults are injected with strace, which counts invocations per system call
// name, so each point is addressed as "the n-th call of this name".
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "e2e/harness.h"
#include "e2e/history_fixtures.h"
#include "e2e/import_fixtures.h"
#include "e2e/robust_fixtures.h"

namespace kelvaron::e2e {
namespace {

namespace fs = std::filesystem;

const char* const kTracedCalls =
    "trace=open,openat,creat,write,pwrite64,writev,rename,renameat,renameat2,unlink,unlinkat,ftruncate,fsync,"
    "fdatasync";

struct Scenario {
  std::string name;
  Files inputs;
  std::vector<std::string> args;
  bool commits = true;  // the run changes configuration or statistics
  // Another program of the node directory than kelvaron (kelvaron-import),
  // with what its directory needs besides `inputs`. After it committed, the
  // run after it is the same command again, which finds nothing new.
  std::string program;
  std::function<void(const NodeDir&)> prepare = nullptr;
};

RunResult run(const NodeDir& dir, const Scenario& sc, const std::vector<std::string>& args,
              const std::vector<std::string>& wrapper = {}) {
  return sc.program.empty() ? dir.run(args, wrapper) : dir.run_program(sc.program, args, wrapper);
}

// The command line of the run after a faulty one, and its exit code.
std::vector<std::string> rerun_args(const Scenario& sc, bool committed) {
  return committed && sc.program.empty() ? std::vector<std::string>{} : sc.args;
}
int rerun_exit(const Scenario& sc, bool committed, int reference) {
  return committed && sc.program.empty() ? 255 : reference;
}

void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

struct Call {
  std::string name;   // system call name
  int nth = 0;        // its invocation number among calls of that name
  bool changes = false;  // changes a file
  std::string line;   // as traced
};

struct Reference {
  RunResult result;
  Files files;
  std::vector<Call> calls;
  std::vector<std::size_t> points;   // indices into calls of the fault points
  std::size_t journal_rename = 0;    // index of the rename that makes the journal visible
  std::size_t journal_synced = 0;    // index of the directory fsync that makes it durable
  bool found_journal = false;
};

bool strace_usable() {
  NodeDir dir;
  return dir.run({"/?"}, {"strace", "-o", "/dev/null", "-e", "trace=none"}).exit_code != 127 &&
         std::system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") == 0;
}

// strace before the binary; the leak checker of a sanitizer build cannot run
// under ptrace. strace follows only the run's own thread here, and counts
// each thread's calls apart: the run is made to use that one thread, which
// then makes every call, in the order that every number of threads keeps
// for the calls that change the node directory (the crash tests follow
// every thread).
std::vector<std::string> strace(const std::string& out, const std::vector<std::string>& options) {
  std::vector<std::string> w = {"strace", "-E", "ASAN_OPTIONS=detect_leaks=0", "-E", "KELVARON_THREADS=1", "-o", out};
  w.insert(w.end(), options.begin(), options.end());
  return w;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool is_file_changing(const std::string& name, const std::string& line) {
  if (name == "open" || name == "openat") {
    return line.find("O_WRONLY") != std::string::npos || line.find("O_RDWR") != std::string::npos ||
           line.find("O_CREAT") != std::string::npos;
  }
  if (name == "write" || name == "pwrite64" || name == "writev") {
    // Only writes to files count: not the console, nor a sanitizer's pipe.
    // The trace shows each descriptor with its path ("3</dir/file>").
    const std::size_t open = line.find('(');
    const int fd = std::atoi(line.c_str() + open + 1);
    return fd > 2 && line.find("</", open) == line.find('<', open);
  }
  return name == "creat" || name.rfind("rename", 0) == 0 || name.rfind("unlink", 0) == 0 || name == "ftruncate" ||
         name == "fsync" || name == "fdatasync";
}

std::vector<Call> parse_trace(const std::string& text) {
  std::vector<Call> calls;
  std::map<std::string, int> seen;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos || open == 0) continue;
    const std::string name = line.substr(0, open);
    if (!std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; })) {
      continue;
    }
    Call c;
    c.name = name;
    c.nth = ++seen[name];
    c.changes = is_file_changing(name, line);
    c.line = line;
    calls.push_back(c);
  }
  return calls;
}

// The files of a node directory with its own path written as "@DIR@": the
// import's state names the statistics file by its absolute path, which
// differs from one directory to the next (its check sum covers that path
// too: the state is compared without its end line).
// The history is compared by its rows: its pages differ from one run to the
// next (run identities, times of counting, free pages), and opening it
// rolls back what a killed run left in SQLite's own journal, as the next
// reader does.
// The content tables' rows (posters, with their figures), as lines.
std::string content_rows(const std::string& path) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db,
        "SELECT day || ' ' || area || ' ' || poster || ' ' || address || ' ' || msgs || ' ' || text_bytes || ' ' || "
        "quoted_bytes FROM poster_history ORDER BY day, area, poster, address",
        [](void* text, int, char** values, char**) {
          *static_cast<std::string*>(text) += std::string(values[0] ? values[0] : "NULL") + "\n";
          return 0;
        },
        &out, nullptr);
  }
  sqlite3_close(db);
  return out;
}

// A base's position ends with a stamp of its main file (device, inode,
// change times), 0 while the file changed in the last two seconds: it
// differs between two directories, or with how long a run took after the
// files were put there, so the positions are compared without it.
std::string without_file_stamps(const std::string& state) {
  std::string out;
  std::size_t at = 0;
  while (at < state.size()) {
    std::size_t end = state.find('\n', at);
    if (end == std::string::npos) end = state.size();
    std::string line = state.substr(at, end - at);
    if (line.rfind("BASE ", 0) == 0) {
      // BASE kind path next position ...: the fifth word.
      std::size_t word = 0;
      for (int i = 0; i < 4 && word != std::string::npos; ++i) {
        word = line.find(' ', word);
        if (word != std::string::npos) ++word;
      }
      if (word != std::string::npos) {
        const std::size_t word_end = std::min(line.find(' ', word), line.size());
        if (word_end - word >= 16) line.replace(word_end - 16, 16, "(stamp)");
      }
    }
    out += line;
    if (end < state.size()) out += '\n';
    at = end + 1;
  }
  return out;
}

Files files_of(const NodeDir& dir) {
  const bool history = dir.exists("history.sqlite");
  const std::string rows =
      history ? history_rows(dir.at("history.sqlite")) + content_rows(dir.at("history.sqlite")) : "";
  Files files = dir.snapshot();
  if (history) files["history.sqlite"] = rows;
  const std::string path = dir.path();
  const std::string canonical = fs::weakly_canonical(path).string();
  for (auto& [name, bytes] : files) {
    for (const std::string& p : {canonical, path}) {
      for (std::size_t at; (at = bytes.find(p)) != std::string::npos;) bytes.replace(at, p.size(), "@DIR@");
    }
    if (name == kImportStateName || name == "kelvaron-bases.state") {
      if (const std::size_t end = bytes.rfind("\nEND "); end != std::string::npos) bytes.resize(end);
    }
    if (name == "kelvaron-bases.state") bytes = without_file_stamps(bytes);
  }
  return files;
}

void set_up(const NodeDir& dir, const Scenario& sc) {
  put_files(dir, sc.inputs);
  if (sc.prepare) sc.prepare(dir);
}

Reference reference_run(const Scenario& sc) {
  Reference ref;
  NodeDir dir;
  NodeDir traces;
  set_up(dir, sc);
  const std::string trace = traces.at("trace");
  ref.result = run(dir, sc, sc.args, strace(trace, {"-y", "-e", kTracedCalls}));
  ref.files = files_of(dir);
  ref.calls = parse_trace(read_text(trace));
  for (std::size_t i = 0; i < ref.calls.size(); ++i) {
    const Call& c = ref.calls[i];
    if (!c.changes) continue;
    ref.points.push_back(i);
    if (!ref.found_journal && c.name.rfind("rename", 0) == 0 &&
        c.line.find("kelvaron.jnl.kelvaron-tmp\", ") != std::string::npos &&
        c.line.find("kelvaron.jnl\")") != std::string::npos) {
      ref.found_journal = true;
      ref.journal_rename = i;
      ref.journal_synced = i;
      for (std::size_t j = i + 1; j < ref.calls.size(); ++j) {
        if (ref.calls[j].name == "fsync") {
          ref.journal_synced = j;
          break;
        }
      }
    }
  }
  return ref;
}

// The path a traced call's first descriptor stands for ("3</dir/file>"), or
// nothing.
std::string descriptor_path(const std::string& line) {
  const std::size_t open = line.find('(');
  const std::size_t lt = line.find('<', open);
  if (open == std::string::npos || lt == std::string::npos || line.find(',', open) < lt) return "";
  const std::size_t gt = line.find('>', lt);
  return gt == std::string::npos ? "" : line.substr(lt + 1, gt - lt - 1);
}

// The quoted strings of a traced call, in order.
std::vector<std::string> quoted(const std::string& line) {
  std::vector<std::string> out;
  for (std::size_t at = line.find('"'); at != std::string::npos;) {
    const std::size_t end = line.find('"', at + 1);
    if (end == std::string::npos) break;
    out.push_back(line.substr(at + 1, end - at - 1));
    at = line.find('"', end + 1);
  }
  return out;
}

bool names_file(const std::string& absolute, const std::string& name) {
  return absolute == name || (absolute.size() > name.size() &&
                              absolute.compare(absolute.size() - name.size() - 1, std::string::npos, "/" + name) == 0);
}

// Every temporary renamed over its target must have been synced after its
// last write: the temporaries renamed without, or nothing.
std::string unsynced_renames(const std::vector<Call>& calls) {
  std::string out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name.rfind("rename", 0) != 0) continue;
    const std::vector<std::string> names = quoted(calls[i].line);
    if (names.empty() || names[0].find(".kelvaron-tmp") == std::string::npos) continue;
    bool written = false, synced = false;
    for (std::size_t j = 0; j < i; ++j) {
      const Call& c = calls[j];
      if (!names_file(descriptor_path(c.line), names[0])) continue;
      if (c.name == "write" || c.name == "pwrite64" || c.name == "writev") {
        written = true;
        synced = false;
      } else if (c.name == "fsync" || c.name == "fdatasync") {
        synced = true;
      }
    }
    if (!written || !synced) out += " " + names[0] + (written ? " not synced;" : " never written;");
  }
  return out;
}

bool is_report(const std::string& name) { return name.rfind("rep-", 0) == 0; }

class FaultInjection : public ::testing::TestWithParam<Scenario> {};

// One fault point, both ways; returns what went wrong, or nothing.
std::string try_point(const Scenario& sc, const Reference& ref, std::size_t index) {
  const Call& c = ref.calls[index];
  const std::string where = c.name + " #" + std::to_string(c.nth) + " (" + c.line.substr(0, 100) + ")";
  std::string problems;

  {  // Killed at the call, then run again.
    NodeDir dir;
    set_up(dir, sc);
    const RunResult killed = run(
        dir, sc, sc.args,
        strace("/dev/null", {"-e", "trace=" + c.name, "-e",
                             "inject=" + c.name + ":signal=KILL:when=" + std::to_string(c.nth)}));
    if (killed.exit_code != 128 + 9) problems += " kill: not killed (exit " + std::to_string(killed.exit_code) + ");";
    const bool committed = ref.found_journal && index > ref.journal_rename;
    const RunResult again = run(dir, sc, rerun_args(sc, committed));
    const int want = rerun_exit(sc, committed, ref.result.exit_code);
    if (again.exit_code != want) {
      problems += " kill: rerun exit " + std::to_string(again.exit_code) + ", want " + std::to_string(want) + " " +
                  again.err + ";";
    }
    const std::string diff = snapshot_differences(files_of(dir), ref.files);
    if (!diff.empty()) problems += " kill: after rerun" + diff;
  }

  {  // The call fails.
    const bool disk_call = c.name == "write" || c.name == "pwrite64" || c.name == "writev" || c.name == "open" ||
                           c.name == "openat" || c.name == "creat" || c.name == "ftruncate";
    const std::string err = disk_call ? "ENOSPC" : "EIO";
    NodeDir dir;
    set_up(dir, sc);
    const Files inputs = files_of(dir);
    const RunResult failed =
        run(dir, sc, sc.args,
            strace("/dev/null", {"-e", "trace=" + c.name, "-e",
                                 "inject=" + c.name + ":error=" + err + ":when=" + std::to_string(c.nth)}));
    const Files after = files_of(dir);
    const bool committed = ref.found_journal && index > ref.journal_synced;
    if (committed) {
      if (failed.exit_code != ref.result.exit_code || failed.err != ref.result.err) {
        problems += " " + err + ": after the commit point exit " + std::to_string(failed.exit_code) + " " + failed.err;
      }
      const std::string diff = snapshot_differences(after, ref.files);
      if (!diff.empty()) problems += " " + err + ": after the commit point" + diff;
    } else {
      const std::string prefix = sc.program.empty() ? "kelvaron: " : "kelvaron-import: ";
      const bool one_line = failed.err.rfind(prefix, 0) == 0 && failed.err.back() == '\n' &&
                            std::count(failed.err.begin(), failed.err.end(), '\n') == 1;
      if (failed.exit_code != 1 || !one_line) {
        problems += " " + err + ": exit " + std::to_string(failed.exit_code) + " stderr [" + failed.err + "];";
      }
      // Only report files may have been written, with their final content.
      Files allowed = inputs;
      for (const auto& [name, bytes] : after) {
        if (is_report(name) && ref.files.count(name)) allowed[name] = ref.files.at(name);
      }
      const std::string diff = snapshot_differences(after, allowed);
      if (!diff.empty()) problems += " " + err + ": not unchanged:" + diff;
    }
    const RunResult again = run(dir, sc, rerun_args(sc, committed));
    const int want = rerun_exit(sc, committed, ref.result.exit_code);
    if (again.exit_code != want) problems += " " + err + ": rerun exit " + std::to_string(again.exit_code) + ";";
    const std::string diff = snapshot_differences(files_of(dir), ref.files);
    if (!diff.empty()) problems += " " + err + ": after rerun" + diff;
  }
  return problems.empty() ? "" : where + ":" + problems;
}

TEST_P(FaultInjection, EveryFaultPointKeepsTheDayWholeAndCountedOnce) {
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here";
  const Scenario& sc = GetParam();
  const Reference ref = reference_run(sc);
  if (sc.program.empty()) {
    ASSERT_EQ(ref.result.err, "");
  } else {
    ASSERT_EQ(ref.result.exit_code, 0) << ref.result.err;  // its warnings may stand on stderr
  }
  ASSERT_FALSE(ref.points.empty());
  // No temporary or journal outlives a run.
  for (const auto& [name, bytes] : ref.files) {
    EXPECT_EQ(name.find("kelvaron-tmp"), std::string::npos) << name;
    EXPECT_NE(name, "kelvaron.jnl");
  }
  EXPECT_EQ(ref.found_journal, sc.commits);
  // Every temporary reaches the disk before it takes its target's place.
  EXPECT_EQ(unsynced_renames(ref.calls), "");
  // After a committed run of kelvaron there is no log left, so the next
  // plain run ends with 255.
  if (sc.program.empty()) ASSERT_FALSE(ref.files.count("summary.log"));

  std::vector<std::string> problems(ref.points.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned n = std::max(2u, std::min(6u, std::thread::hardware_concurrency() / 2));
  for (unsigned w = 0; w < n; ++w) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < ref.points.size();) problems[i] = try_point(sc, ref, ref.points[i]);
    });
  }
  for (std::thread& t : workers) t.join();
  for (const std::string& p : problems) EXPECT_EQ(p, "");
  RecordProperty("fault_points", static_cast<int>(ref.points.size()));
  std::cout << "[ fault points ] " << sc.name << ": " << ref.points.size() << " (each killed and failed)\n";
}

// A run killed after its commit point leaves the log it counted; the tosser
// then puts the next day's log in its place. The next run finishes the
// commit without deleting that log, which it did not read, and counts it:
// the node directory ends as after the two runs without a fault.
class KilledCommit : public ::testing::TestWithParam<Scenario> {};

TEST_P(KilledCommit, DeletesNoLogItDidNotRead) {
  const Scenario& sc = GetParam();
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here";
  const Reference ref = reference_run(sc);
  ASSERT_TRUE(ref.found_journal);
  const std::string next_log = a_days_log("Wed 08 Jan 97");

  NodeDir plain;
  set_up(plain, sc);
  ASSERT_EQ(run(plain, sc, sc.args).exit_code, ref.result.exit_code);
  plain.write("summary.log", next_log);
  const RunResult next = run(plain, sc, {});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  const Files want = files_of(plain);

  std::size_t tried = 0;
  for (const std::size_t index : ref.points) {
    if (index <= ref.journal_rename) continue;
    const Call& c = ref.calls[index];
    SCOPED_TRACE(c.name + " #" + std::to_string(c.nth) + " (" + c.line.substr(0, 100) + ")");
    NodeDir dir;
    set_up(dir, sc);
    const RunResult killed = run(dir, sc, sc.args,
                                 strace("/dev/null", {"-e", "trace=" + c.name, "-e",
                                                      "inject=" + c.name + ":signal=KILL:when=" + std::to_string(c.nth)}));
    ASSERT_EQ(killed.exit_code, 128 + 9);
    if (!dir.exists("summary.log")) continue;  // deleted already: nothing to mistake
    ++tried;
    dir.write("summary.log", next_log);
    const RunResult again = run(dir, sc, {});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(snapshot_differences(files_of(dir), want), "");
  }
  EXPECT_GT(tried, 0u);
}

std::vector<Scenario> scenarios() {
  const std::string areas = areas_bbs();
  Files day = statistics("961216", "961230");
  day["kelvaron.cfg"] = config_with("961230");
  day["areas.bbs"] = areas;
  day["summary.log"] = a_days_log("Tue 31 Dec 96");

  Files new_year = statistics("961230", "961231");
  new_year["kelvaron.cfg"] = config_with("961231");
  new_year["areas.bbs"] = areas;
  new_year["summary.log"] = a_days_log("Mon 06 Jan 97");

  Files first = {{"kelvaron.cfg", config_with("")}, {"areas.bbs", areas}, {"summary.log", a_days_log("Tue 31 Dec 96")}};

  // Records out of order, and no log.
  Files unsorted = {
      {"kelvaron.cfg", config_with("961231")},
      {"areas.bbs", areas},
      {"confs.dat", encode(std::vector<AreaRecord>{conf_rec("ZOO", 1, "961201", "961231"),
                                                 conf_rec("BOOKS", 2, "961201", "961231"),
                                                 conf_rec("CARS", 3, "961201", "961230")})},
      {"nodes.dat", encode(std::vector<NodeRecord>{node_rec("2:250/17.1", 1, "961201", "961231"),
                                                 node_rec("2:250/17", 2, "961201", "961231"),
                                                 node_rec("1:1/1", 3, "961201", "961230")})}};

  Files no_log = statistics("961216", "961231");
  no_log["kelvaron.cfg"] = config_with("961231");
  no_log["areas.bbs"] = areas;

  const std::vector<std::string> hpt = {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25"};
  Files pending;  // a log of the same day, not counted yet
  pending["summary.log"] = "----------  Fri 25 Dec 26\r\nh\r\nh\r\nh\r\nh\r\n"
                           "       FIDO.TEST                                               5      0\r\n----- x\r\n";
  // A history that holds an earlier day already.
  const auto with_history = [](const NodeDir& d) {
    init_history(d);
    sqlite3* db = nullptr;
    sqlite3_open(d.at("history.sqlite").c_str(), &db);
    sqlite3_exec(db,
                 "INSERT INTO areas (name) VALUES ('FIDO.TEST'), ('OS2.PROG');"
                 "INSERT INTO nodes (address) VALUES ('2:250/17');"
                 "INSERT INTO area_days VALUES (19961230, 1, 7, 2), (19961230, 2, 11, 3);"
                 "INSERT INTO node_days VALUES (19961230, 1, 9, 1, 10);"
                 "INSERT INTO logs VALUES ('earlier', 19961230, 100, '0123456789abcdef', '2026-12-24 00:00:00');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    keep_totals_of_rows(d.at("history.sqlite"));
  };
  // Message bases: hpt's bases of the samples after their first day,
  // imported and counted; the second day's bases in their place.
  const auto bases_second_day = [](bool history, const std::string& set) {
    return [history, set](const NodeDir& d) {
      const std::string data = std::string(KELVARON_SOURCE_DIR) + "/tests/bases/data/" + set;
      std::ifstream in(std::string(KELVARON_SOURCE_DIR) + "/tests/e2e/data/bases/" + set + "/config", std::ios::binary);
      std::ostringstream config;
      config << in.rdbuf();
      std::string text = config.str();
      for (std::size_t at; (at = text.find("/var/spool/fido/msg")) != std::string::npos;) {
        text.replace(at, 19, d.path() + "/msg");
      }
      d.write("config", text);
      d.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n");
      if (history) init_history(d);
      fs::copy(data + "/day1", d.at("msg"), fs::copy_options::recursive);
      d.run_program(kImport, {"bases", "fidoconfig", "config", "--first", "all", "--day", "2026-12-24"});
      d.run();
      fs::remove_all(d.at("msg"));
      fs::copy(data + "/day2", d.at("msg"), fs::copy_options::recursive);
    };
  };
  const std::vector<std::string> bases = {"bases", "fidoconfig", "config", "--day", "2026-12-25"};
  return {
      {"import_bases_a_day", {}, bases, true, kImport, bases_second_day(false, "hpt-msg")},
      {"import_bases_with_history", {}, bases, true, kImport, bases_second_day(true, "hpt-jam")},
      {"history_ordinary_day", day, {}, true, "", with_history},
      {"history_new_day_all_four_reports", new_year, {}, true, "", with_history},
      {"history_purge_option_with_log", day, {"/PURGE"}, true, "", with_history},
      {"import_a_day", {}, hpt, true, kImport, hpt_second_day},
      {"import_into_a_pending_log", pending, hpt, true, kImport, hpt_second_day},
      {"import_first_counters",
       {},
       {"hpt", "hpt.sta", "--config", "config"},
       true,
       kImport,
       [](const NodeDir& d) {
         hpt_second_day(d);
         d.remove(kImportStateName);
       }},
      {"first_run", first, {}},
      {"ordinary_day", day, {}},
      {"new_day_all_four_reports", new_year, {}},
      {"sort_option", unsorted, {"/TRI"}},
      {"purge_option_with_log", day, {"/PURGE"}},
      {"report_option_without_log", no_log, {"/JOUR"}, false},
  };
}

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultInjection, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// The scenarios of kelvaron that count a log.
std::vector<Scenario> counting_scenarios() {
  std::vector<Scenario> out = scenarios();
  std::erase_if(out, [](const Scenario& sc) { return !sc.program.empty() || !sc.commits || !sc.inputs.count("summary.log"); });
  return out;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, KilledCommit, ::testing::ValuesIn(counting_scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

}  // namespace
}  // namespace kelvaron::e2e
