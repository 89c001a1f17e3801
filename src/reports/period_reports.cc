#include "reports/period_reports.h"

#include "run/run_state.h"

namespace kelvaron {

void RAPPORTJ(RunState&) {}
void RAPPORTS(RunState&) {}
void RAPPORTM(RunState&) {}
void RAPPORTA(RunState&) {}
void RAPPORTT(RunState&) {}

}  // namespace kelvaron
