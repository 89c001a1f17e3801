// Reading the tosser's summary log into the statistics.
#pragma once

namespace kelvaron {

struct RunState;

// Reads the rest of the open summary log (after its date line) into
// "confs.dat" and "nodes.dat": the area list, then the received and the sent
// node lists. Sets NEWCONF and NEWNODE when records were appended; closes the
// log and stages its deletion (the placeholder log is never deleted here).
void TRAITE_SUMMARY(RunState& s);

}  // namespace kelvaron
