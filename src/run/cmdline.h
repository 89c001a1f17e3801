// Banner, command line and help.
#pragma once

namespace kelvaron {

struct RunState;

// Clears the console and prints the coloured banner.
void show_banner(RunState& s);
// Carries out the options of the first two arguments of s.args, in their
// fixed order; sets requested, placeholder and excluded. Ends the run (ExitRun) after
// the help, or when a report option's start-up fails (10 or 20).
void carry_out_options(RunState& s);
// Prints the help and ends the run with exit code 100.
[[noreturn]] void show_help(RunState& s);

}  // namespace kelvaron
