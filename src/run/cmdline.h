// Banner, command line and help.
#pragma once

namespace kelvaron {

struct RunState;

void BANNIERE(RunState& s);
void PARSECMDLINE(RunState& s);
[[noreturn]] void AIDE(RunState& s);

}  // namespace kelvaron
