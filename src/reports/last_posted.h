// The last-posted-date report.
#pragma once

namespace kelvaron {

struct RunState;

void RAPPORTD(RunState& s);

}  // namespace kelvaron
