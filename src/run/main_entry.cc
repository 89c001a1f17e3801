/*
 * Runs the program under a directory lock, finishing any interrupted commit before the new run's
 * state is built.
 */
#include "run/main_entry.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "run/commit.h"
#include "run/run_sequence.h"
#include "run/run_state.h"

namespace kelvaron {

namespace {

constexpr int kLockWaitSeconds = 60;

}  // namespace

int kelvaron_main(int argc, char** argv) {
  return run_reporting_failures("kelvaron", [&] {
    // Declared first, so it is destroyed last, after the state and console.
    const DirLock lock(".", kLockWaitSeconds);
    recover_node_directory();
    SystemClock clock;
    TerminalConsole console;
    RunState state(clock, console);
    // Starts at 1 to skip the program name: args[0] is the first option.
    for (int i = 1; i < argc; ++i) state.args.emplace_back(argv[i]);
    const int code = run_kelvaron(state);
    std::fflush(stdout);
    return code;
  });
}

}  // namespace kelvaron
