#include "run/cmdline.h"

#include "run/run_state.h"

namespace kelvaron {

void BANNIERE(RunState&) {}

void PARSECMDLINE(RunState& s) {
  s.FORCE = false;
  s.BIDON = false;
  s.INTERDIT.clear();
}

void AIDE(RunState&) { throw ExitRun{kExitHelp}; }

}  // namespace kelvaron
