// Power loss at every point of a run: each crash state that a file system
// may leave (see crash_model.h) is recovered by the next run to the result
// of one uninterrupted run. A bounded number of states per scenario here;
// bench/crash_states checks all of them.
#include <gtest/gtest.h>

#include <iostream>

#include "crash/crash_scenarios.h"

namespace kelvaron::crash {

// Tests the crash check from both sides. CrashStates expects a bounded number of states of each
// scenario to recover, while CrashStatesCatch ignores one sync and expects a state that fails,
// which shows that the check notices a missing sync. Both depend on a complete record, which the
// Recorder test compares with what strace sees. The LeftOut predicates find their sync by its path
// or its neighbours in the recorded operations, so reordering the program's syncs and renames can
// leave a predicate with nothing to match, and its test then fails.
void PrintTo(const Scenario& sc, std::ostream* os) { *os << sc.name; }

namespace {

constexpr std::size_t kStatesPerScenario = 60;

class CrashStates : public ::testing::TestWithParam<Scenario> {};

TEST_P(CrashStates, EveryStateRecoversToTheDayBeforeOrAfter) {
  CheckOptions options;
  options.max_states = kStatesPerScenario;
  const Outcome o = check_scenario(GetParam(), options);
  // A run with nothing recorded would have no state that could fail, and would otherwise pass.
  EXPECT_GT(o.operations, 0U);
  // The limit is a ceiling: a scenario with 25 states checks all 25, one with 400 checks 60.
  EXPECT_EQ(o.checked, std::min(o.states, kStatesPerScenario));
  for (const std::string& f : o.failures) ADD_FAILURE() << f;
  std::cout << "[ crash states ] " << GetParam().name << ": " << o.operations << " operations, " << o.recovered
            << " of " << o.checked << " checked states recovered (" << o.states << " in all)\n";
}

// The scenario's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, CrashStates, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& p) { return p.param.name; });

// Returns a copy, since the list lives only as long as the loop. An unknown name throws, so a
// misspelled entry fails its test.
Scenario named(const std::string& name) {
  for (const Scenario& sc : scenarios()) {
    if (sc.name == name) return sc;
  }
  throw std::runtime_error("no scenario " + name);
}

// The recorder sees every change strace sees, SQLite's included.
TEST(Recorder, SeesEveryCallThatChangesTheNodeDirectory) {
  if (!strace_usable()) GTEST_SKIP() << "strace cannot trace here";
  for (const char* name : {"history_new_day_all_four_reports", "import_into_a_pending_log", "history_init"}) {
    EXPECT_EQ(calls_not_recorded(named(name)), "") << name;
  }
}

// The path the file that `ops[j]` syncs was created at; empty for a file
// that was there before the run.
std::string created_as(const std::vector<Op>& ops, std::size_t j) {
  // Looks only before `j` and gives the name at creation, so a temporary is still found by its
  // temporary name if it is renamed later.
  for (std::size_t i = 0; i < j; ++i) {
    if (ops[i].kind == OpKind::create && ops[i].node == ops[j].node) return ops[i].path;
  }
  return "";
}

// The check must fail when a sync the commit needs is left out.
struct LeftOut {
  const char* name;
  const char* what;
  const char* scenario;
  // Says whether the operation at the given index is the sync to leave out. It gets the whole list
  // because most syncs are told apart by what comes just before or after them.
  std::function<bool(const std::vector<Op>&, std::size_t)> sync;
};

void PrintTo(const LeftOut& l, std::ostream* os) { *os << l.what; }

class CrashStatesCatch : public ::testing::TestWithParam<LeftOut> {};

TEST_P(CrashStatesCatch, AStateThatDoesNotRecover) {
  CheckOptions options;
  options.bounds.ignore_sync = GetParam().sync;
  // max_states stays 0, so no state is skipped that might be the failing one; the first failure is
  // proof enough and ends the search.
  options.stop_at_first_failure = true;
  const Outcome o = check_scenario(named(GetParam().scenario), options);
  EXPECT_FALSE(o.failures.empty()) << GetParam().what << ": all " << o.checked << " states recovered";
  if (!o.failures.empty()) std::cout << "[ caught ] " << GetParam().what << ": " << o.failures.front() << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    LeftOutSyncs, CrashStatesCatch,
    ::testing::Values(
        LeftOut{"report_fsync", "the fsync of a report's temporary before its rename", "ordinary_day",
                [](const std::vector<Op>& ops, std::size_t j) {
                  return ops[j].kind == OpKind::sync_file && created_as(ops, j) == "rep-J.TXT.kelvaron-tmp";
                }},
        LeftOut{"report_directory_fsync", "the fsync of the reports' directory after the last report's rename",
                "new_day_all_four_reports",
                [](const std::vector<Op>& ops, std::size_t j) {
                  // With the rename at index 41, only a directory sync at index 42 matches; `j >
                  // 0` guards the look back.
                  return ops[j].kind == OpKind::sync_dir && j > 0 && ops[j - 1].kind == OpKind::rename &&
                         ops[j - 1].to == "reports/stats-A.TXT";
                }},
        LeftOut{"temporary_fsync", "the fsync of confs.dat's temporary before its rename", "ordinary_day",
                [](const std::vector<Op>& ops, std::size_t j) {
                  return ops[j].kind == OpKind::sync_file && created_as(ops, j) == "confs.dat.kelvaron-tmp";
                }},
        LeftOut{"temporaries_directory_fsync", "the directory's fsync before the journal's rename", "ordinary_day",
                [](const std::vector<Op>& ops, std::size_t j) {
                  // Looks ahead, as this sync must come before the rename; the bound on `j + 1`
                  // guards the last operation.
                  return ops[j].kind == OpKind::sync_dir && j + 1 < ops.size() &&
                         ops[j + 1].kind == OpKind::rename && ops[j + 1].to == "kelvaron.jnl";
                }},
        LeftOut{"journal_directory_fsync", "the directory's fsync after the journal's rename", "ordinary_day",
                [](const std::vector<Op>& ops, std::size_t j) {
                  return ops[j].kind == OpKind::sync_dir && j > 0 && ops[j - 1].kind == OpKind::rename &&
                         ops[j - 1].to == "kelvaron.jnl";
                }},
        LeftOut{"linked_directory_fsync", "the fsync of a linked file's directory after the renames",
                "linked_statistics",
                [](const std::vector<Op>& ops, std::size_t j) {
                  // Picks the last sync of "data" only: with syncs at 12 and 30, index 12 finds
                  // the later one and is refused, and 30 is taken.
                  if (ops[j].kind != OpKind::sync_dir || ops[j].path != "data") return false;
                  for (std::size_t k = j + 1; k < ops.size(); ++k) {
                    if (ops[k].kind == OpKind::sync_dir && ops[k].path == "data") return false;
                  }
                  return true;
                }},
        LeftOut{"database_directory_fsync", "the directory's fsync after the history's transaction",
                "history_ordinary_day",
                [](const std::vector<Op>& ops, std::size_t j) {
                  // Deleting the rollback journal is what commits an SQLite transaction in this
                  // mode, so the sync right after it makes the commit durable.
                  return ops[j].kind == OpKind::sync_dir && j > 0 && ops[j - 1].kind == OpKind::unlink &&
                         ops[j - 1].path == "history.sqlite-journal";
                }},
        LeftOut{"new_history_directory_fsync", "the directory's fsync before a new history's rename", "history_init",
                [](const std::vector<Op>& ops, std::size_t j) {
                  return ops[j].kind == OpKind::sync_dir && j + 1 < ops.size() &&
                         ops[j + 1].kind == OpKind::rename && ops[j + 1].to == "history.sqlite";
                }}),
    [](const ::testing::TestParamInfo<LeftOut>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelvaron::crash
