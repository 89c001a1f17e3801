/*
 * Replays power losses against real runs of the node's programs and checks that running them again
 * ends in the same files as an uninterrupted run. `scenarios` supplies the starting directories
 * and command lines; `record` runs one of them under the preloaded recorder and keeps the
 * directory before, the operations and the files after. `check_scenario` turns that recording into
 * crash states, and `recover` writes a state to disk, runs the program again and compares.
 * Separately, `calls_not_recorded` holds the recorder's log against an strace of the same run,
 * because a call the recorder misses would be missing from the crash states too.
 */
#include "crash/crash_scenarios.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "e2e/history_fixtures.h"
#include "e2e/import_fixtures.h"
#include "e2e/robust_fixtures.h"

namespace kelvaron::crash {

namespace {

namespace fs = std::filesystem;
using e2e::Files;
using e2e::NodeDir;
using e2e::RunResult;

// Names relative to the node directory, so the same constants serve as keys of `Files`, of
// `Image::entries` and in the paths of recorded operations.
constexpr const char* kLog = "summary.log";
constexpr const char* kJournal = "kelvaron.jnl";
constexpr const char* kHistory = "history.sqlite";

std::string program_path(Program p) {
  switch (p) {
    case Program::kelvaron: return e2e::binary_path();
    case Program::import: return e2e::kImport;
    case Program::history_init: return e2e::kHistoryTool;
  }
  return "";
}

// Runs the scenario's program in `dir` through `env`. The wrapper follows env's own assignment, so
// it may hold more assignments (`LD_PRELOAD=...`, as `record` passes) or a command that starts the
// program (`strace ...`, as `calls_not_recorded` passes).
RunResult run(const NodeDir& dir, const Scenario& sc, const std::vector<std::string>& args,
              const std::vector<std::string>& wrapper = {}) {
  // A sanitizer's runtime would refuse to start after the preloaded recorder.
  std::vector<std::string> w = {"env", "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
  w.insert(w.end(), wrapper.begin(), wrapper.end());
  return dir.run_program(program_path(sc.program), args, w);
}

// The files of the node directory as two results must agree on: the history
// by its rows (its pages differ from run to run), the import's state without
// its end line.
Files files_of(const NodeDir& dir) {
  Files files = dir.snapshot();
  // The rows replace the file's bytes under the same key, so the comparison in `recover` needs no
  // special case for the history.
  if (files.count(kHistory)) files[kHistory] = e2e::history_rows(dir.at(kHistory));
  if (const auto it = files.find(kImportStateName); it != files.end()) {
    // The last "\nEND " is the one cut at, and its newline goes with it; a state file without such
    // a line is compared whole.
    if (const std::size_t end = it->second.rfind("\nEND "); end != std::string::npos) it->second.resize(end);
  }
  return files;
}

std::string integrity(const std::string& path) {
  sqlite3* db = nullptr;
  std::string result;
  // Opening read-only keeps the check from creating a database where there is none.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        result += text == nullptr ? "" : text;
      }
      sqlite3_finalize(s);
    } else {
      // The message belongs to the connection, so it is copied before the close below.
      result = sqlite3_errmsg(db);
    }
  } else {
    result = "cannot open";
  }
  // Reached after a failed open too, since SQLite usually hands out a handle even then and it has
  // to be released.
  sqlite3_close(db);
  return result;
}

// The content of a regular file in the image. A missing name, a directory or a symlink and an
// empty file all give the empty string, so a caller that must tell them apart has to look at
// `entries` itself.
std::string file_in(const Image& img, const std::string& name) {
  const auto it = img.entries.find(name);
  if (it == img.entries.end() || it->second.kind != Image::Kind::file) return {};
  const auto c = img.contents.find(it->second.node);
  return c == img.contents.end() ? std::string() : c->second;
}

// What one uninterrupted run left behind, the yardstick for its crash states. `before` and `ops`
// go together: replaying `ops` makes sense only on the directory they were recorded from.
struct Recording {
  Image before;
  std::vector<Op> ops;
  RunResult result;
  Files after;
  std::string final_journal;  // the last journal the run committed with; empty for none
};

// Prepares and runs the scenario once under the recorder. A run that does not exit with 0 throws,
// because its result could not serve as the one a recovery has to reach.
Recording record(const Scenario& sc, const NodeDir& dir) {
  // The log lives in a directory of its own, so that it shows up neither in the snapshots nor in
  // the files compared.
  const NodeDir logs;
  if (sc.prepare) sc.prepare(dir);
  Recording rec;
  // Taken after `prepare` and before the run: the fixture's files belong to the starting state,
  // and only the program's changes become operations.
  rec.before = snapshot(dir.path());
  const std::string log = logs.at("operations");
  rec.result = run(dir, sc, sc.args, {"LD_PRELOAD=" + std::string(KELVARON_FS_RECORDER), "KELVARON_FS_LOG=" + log});
  if (rec.result.exit_code != 0) {
    throw std::runtime_error(sc.name + ": the recorded run ended with " + std::to_string(rec.result.exit_code) +
                             ": " + rec.result.err);
  }
  rec.after = files_of(dir);
  rec.ops = read_log(log, dir.path(), rec.before);
  // Searched from the end, so the last rename onto the journal's name counts and earlier ones are
  // passed over.
  for (std::size_t i = rec.ops.size(); i-- > 0;) {
    if (rec.ops[i].kind == OpKind::rename && rec.ops[i].to == kJournal) {
      // Every operation up to and including the rename is kept and none is cut (`SIZE_MAX` matches
      // no index), so the replay shows the journal as it stood right after the rename, even if the
      // run removed or changed it later. For a rename at index 7 the point is 8, with 8 kept
      // flags.
      CrashState upto{i + 1, std::vector<bool>(i + 1, true), SIZE_MAX, 0, {}};
      rec.final_journal = file_in(replay(rec.before, rec.ops, upto), kJournal);
      break;
    }
  }
  return rec;
}

// The run after the crash and its checks; what went wrong, or nothing.
std::string recover(const Scenario& sc, const Recording& rec, const Image& state, const NodeDir& dir) {
  // Empties the directory first, so one `dir` can serve state after state with nothing left over
  // from the one before.
  materialize(state, dir.path());
  std::string problems;
  if (sc.program == Program::history_init) {
    // Once the history is there, init has nothing left to do.
    if (!state.entries.count(kHistory)) {
      const RunResult again = run(dir, sc, sc.args);
      if (again.exit_code != 0) problems += " init again: exit " + std::to_string(again.exit_code) + " " + again.err;
    }
  } else if (sc.program == Program::import) {
    // Runs again even where the state already holds the whole import, so repeating a finished
    // import must exit with 0 and leave the result as it was.
    const RunResult again = run(dir, sc, sc.args);
    if (again.exit_code != 0) problems += " import again: exit " + std::to_string(again.exit_code) + " " + again.err;
  } else {
    // The day was committed when its journal, or the log's deletion, reached
    // the disk: the next run is then a plain one, which finds no log. Before
    // that the same command runs again, on the same log.
    const bool log_before = rec.before.entries.count(kLog) != 0;
    // A journal from an earlier commit or one cut short differs from the final bytes and does not
    // count as committed. The test for an empty `final_journal` matters because `file_in` gives an
    // empty string for a missing journal as well, and the two would otherwise compare equal.
    const bool committed = (log_before && !state.entries.count(kLog)) ||
                           (!rec.final_journal.empty() && file_in(state, kJournal) == rec.final_journal);
    const RunResult again = run(dir, sc, committed ? std::vector<std::string>{} : sc.args);
    // A plain run without a log is expected to end with 255. Otherwise the code is that of the
    // recorded run, which is 0, since `record` throws on anything else.
    const int want = committed ? 255 : rec.result.exit_code;
    if (again.exit_code != want || !again.err.empty()) {
      problems += std::string(committed ? " plain run" : " same run") + " again: exit " +
                  std::to_string(again.exit_code) + " (want " + std::to_string(want) + ") " + again.err;
    }
  }
  // Compared whichever branch ran, even when init was not run again: the directory must then
  // already match the uninterrupted result.
  const std::string diff = e2e::snapshot_differences(files_of(dir), rec.after);
  if (!diff.empty()) problems += " not the uninterrupted result:" + diff;
  for (const char* stats : {"confs.dat", "nodes.dat"}) {
    if (!dir.exists(stats)) continue;
    const RunResult check = dir.run_program(KELVARON_DUMP_BINARY, {"--check", stats});
    if (check.exit_code != 0) problems += " kelvaron-dump --check " + std::string(stats) + ": " + check.out;
  }
  if (dir.exists(kHistory)) {
    const std::string ok = integrity(dir.at(kHistory));
    if (ok != "ok") problems += " history integrity_check: " + ok;
  }
  return problems;
}

// The node directory before its day's run, with or without a history that
// holds an earlier day.
std::function<void(const NodeDir&)> node(const Files& files, bool history) {
  // Captures by value, because the function is called long after the locals of `scenarios` are
  // gone.
  return [files, history](const NodeDir& d) {
    e2e::put_files(d, files);
    if (!history) return;
    e2e::init_history(d);
    sqlite3* db = nullptr;
    sqlite3_open(d.at(kHistory).c_str(), &db);
    // The earlier day is 30 December 1996, before the dates of the logs the kelvaron scenarios
    // process, so their run adds to a history that already has rows.
    sqlite3_exec(db,
                 "INSERT INTO areas (name) VALUES ('FIDO.TEST'), ('OS2.PROG');"
                 "INSERT INTO nodes (address) VALUES ('2:250/17');"
                 "INSERT INTO area_days VALUES (19961230, 1, 7, 2), (19961230, 2, 11, 3);"
                 "INSERT INTO node_days VALUES (19961230, 1, 9, 1, 10);"
                 "INSERT INTO logs VALUES ('earlier', 19961230, 100, '0123456789abcdef', '2026-12-24 00:00:00');",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  };
}

// The operations a state lost, for the message of one that did not recover.
std::string lost(const std::vector<Op>& ops, const CrashState& s) {
  std::string out;
  for (std::size_t i = 0; i < s.point; ++i) {
    // Syncs are left out of the message because losing one changes nothing in the directory by
    // itself.
    if (!s.kept[i] && !ops[i].is_sync()) out += (out.empty() ? " (lost: " : ", ") + ops[i].describe();
  }
  // `torn` is `SIZE_MAX` in a state without a cut write, so this holds only when there is one.
  if (s.torn < s.point) out += (out.empty() ? " (" : "; ") + ops[s.torn].describe() + " cut short";
  return out.empty() ? out : out + ")";
}

}  // namespace

// Builds the starting directories and command lines. The four kelvaron cases come once without and
// once with a history; the linked files, the two imports and init follow once each, which makes
// twelve scenarios.
std::vector<Scenario> scenarios() {
  using e2e::a_days_log;
  using e2e::areas_bbs;
  using e2e::config_with;
  Files day = e2e::statistics("961216", "961230");
  day["kelvaron.cfg"] = config_with("961230");
  day["areas.bbs"] = areas_bbs();
  day[kLog] = a_days_log("Tue 31 Dec 96");

  // Monday 6 January 1997 after Tuesday 31 December: the daily, weekly,
  // monthly and yearly reports, here in a directory of their own.
  Files new_year = e2e::statistics("961230", "961231");
  new_year["kelvaron.cfg"] = config_with("961231", "reports/stats");
  new_year["areas.bbs"] = areas_bbs();
  new_year["reports/.keep"] = "";
  new_year[kLog] = a_days_log("Mon 06 Jan 97");

  Files unsorted = {
      {"kelvaron.cfg", config_with("961231")},
      {"areas.bbs", areas_bbs()},
      {"confs.dat", e2e::encode(std::vector<AreaRecord>{e2e::conf_rec("ZOO", 1, "961201", "961231"),
                                                      e2e::conf_rec("BOOKS", 2, "961201", "961231"),
                                                      e2e::conf_rec("CARS", 3, "961201", "961230")})},
      {"nodes.dat", e2e::encode(std::vector<NodeRecord>{e2e::node_rec("2:250/17.1", 1, "961201", "961231"),
                                                      e2e::node_rec("2:250/17", 2, "961201", "961231"),
                                                      e2e::node_rec("1:1/1", 3, "961201", "961230")})},
      {kLog, a_days_log("Tue 31 Dec 96")}};

  std::vector<Scenario> out;
  for (const bool history : {false, true}) {
    const std::string with = history ? "history_" : "";
    out.push_back({with + "ordinary_day", Program::kelvaron, {}, node(day, history)});
    out.push_back({with + "new_day_all_four_reports", Program::kelvaron, {}, node(new_year, history)});
    out.push_back({with + "purge", Program::kelvaron, {"/PURGE"}, node(day, history)});
    out.push_back({with + "sort", Program::kelvaron, {"/TRI"}, node(unsorted, history)});
  }
  // The statistics files as links to files in a directory of their own: the
  // commit replaces the files the links point to.
  out.push_back({"linked_statistics", Program::kelvaron, {}, [day](const NodeDir& d) {
                   // A copy, because the captured `day` is const inside the lambda and `prepare`
                   // may be called again for another directory.
                   Files files = day;
                   for (const char* name : {"confs.dat", "nodes.dat"}) {
                     files[std::string("data/") + name] = files[name];
                     files.erase(name);
                   }
                   e2e::put_files(d, files);
                   for (const char* name : {"confs.dat", "nodes.dat"}) {
                     // The target is relative, so it resolves from the directory the link is in
                     // and holds wherever that directory lies.
                     fs::create_symlink(std::string("data/") + name, d.at(name));
                   }
                 }});
  const std::vector<std::string> hpt = {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25"};
  out.push_back({"import_a_day", Program::import, hpt, [](const NodeDir& d) { e2e::hpt_second_day(d); }});
  out.push_back({"import_into_a_pending_log", Program::import, hpt, [](const NodeDir& d) {
                   // The waiting log bears the same date as the `--day` of the import, 25 December
                   // 2026.
                   d.write(kLog,
                           "----------  Fri 25 Dec 26\r\nh\r\nh\r\nh\r\nh\r\n"
                           "       FIDO.TEST                                               5      0\r\n----- x\r\n");
                   e2e::hpt_second_day(d);
                 }});
  // Prepared without a history, since creating it is the run under test.
  out.push_back({"history_init", Program::history_init, {"init"}, node(day, false)});
  return out;
}

namespace {

// The calls of an strace log (-f -y) that changed something under `root`, by kind.
std::map<std::string, long long> traced_changes(const std::string& trace, const std::string& root) {
  std::map<std::string, long long> count;
  std::istringstream in(trace);
  // Relative names count as inside `root`. The slash after `root` keeps a sibling out: with root
  // `/tmp/a`, `/tmp/a/x` is under it and `/tmp/ab/x` is not.
  const auto under = [&root](const std::string& path) {
    return !path.empty() && (path[0] != '/' || path == root || path.rfind(root + "/", 0) == 0);
  };
  // A call that another thread's call interrupted comes in two lines, its
  // start ("<unfinished ...>") and its end ("<... NAME resumed>"), joined
  // here by the thread's id.
  std::map<std::string, std::string> unfinished;
  constexpr std::string_view kUnfinished = " <unfinished ...>";
  for (std::string line; std::getline(in, line);) {
    const std::string tid = line.substr(0, line.find(' '));
    if (line.size() >= kUnfinished.size() &&
        line.compare(line.size() - kUnfinished.size(), kUnfinished.size(), kUnfinished) == 0) {
      unfinished[tid] = line.substr(0, line.size() - kUnfinished.size());
      continue;
    }
    if (const std::size_t resumed = line.find(" resumed>"); resumed != std::string::npos && unfinished.count(tid)) {
      // The 9 is the length of " resumed>". For example, `12 fsync(3</d/f> <unfinished ...>` and
      // `12 <... fsync resumed>) = 0` join to `12 fsync(3</d/f>) = 0`.
      line = unfinished[tid] + line.substr(resumed + 9);
      unfinished.erase(tid);
    }
    const std::size_t open = line.find('(');
    const std::size_t result = line.rfind(" = ");
    // A result that starts with a minus is a failed call, which changed nothing; lines without a
    // call or a result are passed over as well.
    if (open == std::string::npos || result == std::string::npos || line[result + 3] == '-') continue;
    const std::size_t space = line.rfind(' ', open);
    // In `12 write(3` the name runs from after the space to the parenthesis. Without a space,
    // `npos + 1` wraps to 0 and the name starts the line.
    const std::string name = line.substr(space == std::string::npos ? 0 : space + 1, open - (space + 1));
    // The path of the descriptor (3</dir/file>) or the first quoted name.
    const std::size_t lt = line.find('<', open);
    const std::string fd_path = lt == std::string::npos ? "" : line.substr(lt + 1, line.find('>', lt) - lt - 1);
    const std::size_t q = line.find('"', open);
    // For a rename or a hard link this is the source, for a symlink the target text, since those
    // come first among the arguments.
    const std::string named = q == std::string::npos ? "" : line.substr(q + 1, line.find('"', q + 1) - q - 1);
    if (name == "write" || name == "pwrite64" || name == "writev" || name == "pwritev" || name == "pwritev2") {
      // Only absolute descriptor paths count. strace shows a pipe or socket as something like
      // `pipe:[123]`, which `under` would take for a relative name inside the directory.
      if (fd_path.empty() || fd_path[0] != '/' || !under(fd_path)) continue;
      ++count["writes"];
      // Adds the call's result, not the length asked for, so a short write counts with what was
      // really written.
      count["bytes written"] += std::stoll(line.substr(result + 3));
    } else if (name == "fsync" || name == "fdatasync") {
      if (!fd_path.empty() && fd_path[0] == '/' && under(fd_path)) ++count["syncs"];
    } else if (name.rfind("rename", 0) == 0 && under(named)) {
      ++count["renames"];
    } else if ((name == "unlinkat" && line.find("AT_REMOVEDIR") != std::string::npos) || name == "rmdir") {
      // Tested before the `unlink` prefix below, which would otherwise count an `unlinkat` that
      // removes a directory as a removed file.
      if (under(named)) ++count["rmdirs"];
    } else if (name.rfind("unlink", 0) == 0 && under(named)) {
      ++count["unlinks"];
    } else if (name.rfind("mkdir", 0) == 0 && under(named)) {
      ++count["mkdirs"];
    } else if ((name.rfind("link", 0) == 0 || name.rfind("symlink", 0) == 0) && under(named)) {
      ++count["links"];
    }
  }
  return count;
}

// Counts the recorder's operations under the same keys as `traced_changes`; the two maps are
// compared by these strings, so a new kind needs the same name in both.
std::map<std::string, long long> recorded_changes(const std::vector<Op>& ops) {
  std::map<std::string, long long> count;
  for (const Op& op : ops) {
    switch (op.kind) {
      case OpKind::write:
        ++count["writes"];
        count["bytes written"] += static_cast<long long>(op.size);
        break;
      case OpKind::sync_file:
      case OpKind::sync_dir: ++count["syncs"]; break;
      case OpKind::rename: ++count["renames"]; break;
      case OpKind::rmdir: ++count["rmdirs"]; break;
      case OpKind::unlink: ++count["unlinks"]; break;
      case OpKind::mkdir: ++count["mkdirs"]; break;
      case OpKind::link:
      case OpKind::symlink: ++count["links"]; break;
      // Creations, truncations, growth, `sync_all` and hints stay uncounted because the strace
      // filter in `calls_not_recorded` does not ask for their calls.
      default: break;
    }
  }
  return count;
}

}  // namespace

// Traces a trivial command to find out whether strace is installed and allowed to trace here;
// either lack gives a nonzero exit.
bool strace_usable() {
  const NodeDir probe;
  return probe.run_program("strace", {"-o", "/dev/null", "true"}).exit_code == 0;
}

// Has the recorder and strace watch the same single run and returns how their counts differ, or an
// empty string when they agree. Counts are compared by kind, not call by call.
std::string calls_not_recorded(const Scenario& sc) {
  const NodeDir dir;
  const NodeDir logs;
  if (sc.prepare) sc.prepare(dir);
  const Image before = snapshot(dir.path());
  const std::string log = logs.at("operations");
  const std::string trace = logs.at("trace");
  // `-E` sets the variables for the traced program only, so strace itself runs without the
  // recorder. The trace is written beside the log, outside the directory being watched.
  const RunResult r = run(dir, sc, sc.args,
                          {"strace", "-f", "-qq", "-y", "-o", trace, "-e",
                           "trace=write,pwrite64,writev,pwritev,pwritev2,rename,renameat,renameat2,unlink,unlinkat,"
                           "rmdir,mkdir,mkdirat,link,linkat,symlink,symlinkat,fsync,fdatasync",
                           "-E", "LD_PRELOAD=" + std::string(KELVARON_FS_RECORDER), "-E", "KELVARON_FS_LOG=" + log});
  if (r.exit_code != 0) return "the run ended with " + std::to_string(r.exit_code) + ": " + r.err;
  std::ifstream in(trace, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // strace prints descriptor paths with symlinks resolved, so the root has to be resolved too, or
  // a temporary directory reached through a link would match nothing.
  const auto traced = traced_changes(text.str(), fs::weakly_canonical(dir.path()).string());
  const auto recorded = recorded_changes(read_log(log, dir.path(), before));
  std::string out;
  std::set<std::string> kinds;
  // The union of both key sets, so that a kind seen by one side only is compared with 0 and
  // reported.
  for (const auto& [k, n] : traced) kinds.insert(k);
  for (const auto& [k, n] : recorded) kinds.insert(k);
  for (const std::string& k : kinds) {
    const long long t = traced.count(k) ? traced.at(k) : 0;
    const long long c = recorded.count(k) ? recorded.at(k) : 0;
    if (t != c) out += " " + k + ": " + std::to_string(t) + " traced, " + std::to_string(c) + " recorded;";
  }
  // Two empty maps would agree, so a trace without any change is reported as a failure of the
  // check itself.
  if (traced.empty()) out += " strace saw nothing change;";
  return out;
}

std::vector<Op> recorded_operations(const Scenario& sc) {
  const NodeDir dir;
  return record(sc, dir).ops;
}

// Records the scenario once, then tries the chosen crash states one after another in the same
// directory. `states` in the outcome is the number generated, before any are dropped or skipped,
// and `checked` the number actually tried.
Outcome check_scenario(const Scenario& sc, const CheckOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const NodeDir dir;
  const Recording rec = record(sc, dir);
  Outcome outcome;
  outcome.operations = rec.ops.size();
  std::vector<CrashState> states = crash_states(rec.before, rec.ops, options.bounds);
  outcome.states = states.size();
  // With syncs left out, the states of a crash before the first of them are
  // those of the whole model: only the later ones are checked.
  if (options.bounds.ignore_sync) {
    std::size_t first = rec.ops.size();
    for (std::size_t j = 0; j < rec.ops.size() && first == rec.ops.size(); ++j) {
      if (rec.ops[j].is_sync() && options.bounds.ignore_sync(rec.ops, j)) first = j;
    }
    // A state with `point` equal to `first` ends just before that sync, hence `<=`. If no sync is
    // left out, `first` stays at the number of operations and every state is dropped.
    states.erase(std::remove_if(states.begin(), states.end(), [first](const CrashState& s) { return s.point <= first; }),
                 states.end());
  }
  // A bounded check takes states spread evenly over the run.
  const std::size_t take = options.max_states == 0 ? states.size() : std::min(options.max_states, states.size());
  for (std::size_t k = 0; k < take; ++k) {
    // With 10 states and 4 to take, the indexes are 0, 2, 5 and 7; the integer division keeps them
    // below the size and, as `take` is the smaller number, distinct.
    const CrashState& s = states[take == states.size() ? k : k * states.size() / take];
    const std::string problems = recover(sc, rec, replay(rec.before, rec.ops, s), dir);
    ++outcome.checked;
    if (problems.empty()) {
      ++outcome.recovered;
    } else {
      // Names the scenario, how the state was chosen and what it lost, so the failure can be
      // followed without running it again.
      outcome.failures.push_back(sc.name + ", " + s.label + lost(rec.ops, s) + ":" + problems);
      if (options.stop_at_first_failure) break;
    }
  }
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return outcome;
}

}  // namespace kelvaron::crash
