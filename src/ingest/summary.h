// Reading the tosser's summary log into the statistics.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvaron {

struct RunState;

// Reads the rest of the open summary log (after its date line) into
// "confs.dat" and "nodes.dat"; sets NEWCONF and NEWNODE; closes the log and
// stages its deletion.
void TRAITE_SUMMARY(RunState& s);

}  // namespace kelvaron
