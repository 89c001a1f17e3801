// Banner, command line and help.
#pragma once

namespace kelvaron {

struct RunState;

// Clears the console and prints the coloured banner.
void BANNIERE(RunState& s);
// Carries out the options of the first two arguments of s.args, in their
// fixed order; sets FORCE, BIDON and INTERDIT. Ends the run (ExitRun) after
// the help, or when a report option's start-up fails (10 or 20).
void PARSECMDLINE(RunState& s);
// Prints the help and ends the run with exit code 100.
[[noreturn]] void AIDE(RunState& s);

}  // namespace kelvaron
