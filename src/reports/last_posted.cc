#include "reports/last_posted.h"

#include "run/run_state.h"

namespace kelvaron {

void RAPPORTD(RunState&) {}

}  // namespace kelvaron
