// The program's entry: lock the node directory, finish a killed run's
// commit, run, and turn a failure into one line on stderr and exit code 1.
#pragma once

namespace kelvaron {

int kelvaron_main(int argc, char** argv);

}  // namespace kelvaron
