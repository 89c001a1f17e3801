// The runs whose crash states are checked, and the check of a state: the
// next run recovers it to the result of one uninterrupted run.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "crash/crash_model.h"
#include "e2e/harness.h"

namespace kelvaron::crash {

enum class Program { kelvaron, import, history_init };

struct Scenario {
  std::string name;
  Program program = Program::kelvaron;
  std::vector<std::string> args;
  std::function<void(const e2e::NodeDir&)> prepare;
};

std::vector<Scenario> scenarios();

struct Outcome {
  std::size_t operations = 0;  // recorded, under the node directory
  std::size_t states = 0;      // distinct crash states generated
  std::size_t checked = 0;
  std::size_t recovered = 0;
  double seconds = 0;
  std::vector<std::string> failures;  // one line per state that did not recover
};

struct CheckOptions {
  Bounds bounds;
  std::size_t max_states = 0;      // at most this many, spread over the run; 0: all
  bool stop_at_first_failure = false;
};

// Records one uninterrupted run of `sc`, generates its crash states and
// checks each. A run that cannot be recorded is a runtime_error.
Outcome check_scenario(const Scenario& sc, const CheckOptions& options);

// The recorded operations of one uninterrupted run of `sc` (for a test to
// find the syncs it leaves out).
std::vector<Op> recorded_operations(const Scenario& sc);

// Runs `sc` once under strace and the recorder together and compares, by
// kind, the calls strace saw change the node directory (writes with their
// bytes, renames, unlinks, directory changes, fsyncs) with those recorded;
// the kinds that differ, or nothing.
std::string calls_not_recorded(const Scenario& sc);
// Whether strace can trace a program here.
bool strace_usable();

}  // namespace kelvaron::crash
