// The five period reports: daily, weekly, monthly, yearly and total.
#pragma once

namespace kelvaron {

struct RunState;

void RAPPORTJ(RunState& s);
void RAPPORTS(RunState& s);
void RAPPORTM(RunState& s);
void RAPPORTA(RunState& s);
void RAPPORTT(RunState& s);

}  // namespace kelvaron
