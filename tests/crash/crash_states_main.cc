// Checks every crash state of every scenario and prints, per scenario, the
// recorded operations, the states checked and recovered, and the time.
// Options: --window N, --random N, --seed N (the bounds of crash_model.h),
// --max N (states per scenario, 0 for all), --scenario NAME (repeatable);
// --list NAME prints the operations recorded for one scenario.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "crash/crash_scenarios.h"

// Takes options as name and value pairs, then either lists one scenario's operations or checks the
// chosen scenarios in parallel. The worker threads draw indexes from one shared counter, and each
// writes its result or its error text only to the slot of the index it drew, so the result vectors
// need no lock. The table is printed after all threads have joined, in scenario order. The exit
// code is 1 when a state failed or a scenario could not be run, and 2 for a usage error.
int main(int argc, char** argv) {
  using namespace kelvaron::crash;
  CheckOptions options;
  std::set<std::string> only;
  std::string list_only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // An option without a value ends here, whatever its name, so argv[++i] below stays inside the
    // arguments.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: %s [--window N] [--random N] [--seed N] [--max N] [--scenario NAME]... | --list NAME\n", argv[0]);
      return 2;
    }
    const std::string v = argv[++i];
    if (a == "--window") options.bounds.window = std::stoul(v);
    else if (a == "--random") options.bounds.random = std::stoul(v);
    else if (a == "--seed") options.bounds.seed = std::stoull(v);
    else if (a == "--max") options.max_states = std::stoul(v);
    else if (a == "--scenario") only.insert(v);
    else if (a == "--list") list_only = v;
    else {
      std::fprintf(stderr, "%s: unknown option %s\n", argv[0], a.c_str());
      return 2;
    }
  }
  if (!list_only.empty()) {
    // The recorded operations of one scenario, in order.
    for (const Scenario& sc : scenarios()) {
      if (sc.name != list_only) continue;
      const std::vector<Op> ops = recorded_operations(sc);
      for (std::size_t i = 0; i < ops.size(); ++i) std::printf("%4zu %s\n", i, ops[i].describe().c_str());
      return 0;
    }
    std::fprintf(stderr, "%s: no scenario %s\n", argv[0], list_only.c_str());
    return 2;
  }
  std::vector<Scenario> list;
  for (const Scenario& sc : scenarios()) {
    if (only.empty() || only.count(sc.name)) list.push_back(sc);
  }
  const auto start = std::chrono::steady_clock::now();
  // Sized before the threads start: growing a vector later would move the slots the workers write
  // to.
  std::vector<Outcome> outcomes(list.size());
  std::vector<std::string> errors(list.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  // hardware_concurrency may return 0 when it cannot tell; without the minimum of one, no worker
  // would run.
  const unsigned n = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned w = 0; w < n; ++w) {
    workers.emplace_back([&] {
      // With 3 scenarios, the values 0, 1 and 2 are work and any later value ends the worker that
      // draws it.
      for (std::size_t i; (i = next++) < list.size();) {
        try {
          outcomes[i] = check_scenario(list[i], options);
        } catch (const std::exception& e) {
          // An exception that left the thread's function would end the whole program, so it is
          // kept as text and the other scenarios go on.
          errors[i] = e.what();
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-34s %10s %8s %9s %8s\n", "scenario", "operations", "checked", "recovered", "seconds");
  bool all = true;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Outcome& o = outcomes[i];
    // The Outcome of such a scenario is still all zeros with no failures, so without this branch
    // it would count as passed.
    if (!errors[i].empty()) {
      std::printf("%-34s error: %s\n", list[i].name.c_str(), errors[i].c_str());
      all = false;
      continue;
    }
    std::printf("%-34s %10zu %8zu %9zu %8.1f\n", list[i].name.c_str(), o.operations, o.checked, o.recovered, o.seconds);
    all = all && o.failures.empty();
  }
  std::printf("all scenarios: %.1f s on %u threads\n", seconds, n);
  for (const Outcome& o : outcomes) {
    for (const std::string& f : o.failures) std::printf("FAILED %s\n", f.c_str());
  }
  return all ? 0 : 1;
}
