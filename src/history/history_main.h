// kelvaron-history: the command line of the traffic history's tool.
#pragma once

#include <string>
#include <vector>

namespace kelvaron {

// Runs the command `args` (without the program name) in the current
// directory; returns the exit code.
int history_main(const std::vector<std::string>& args);

}  // namespace kelvaron
