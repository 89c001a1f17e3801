// Reading the tosser's summary log into the statistics.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvaron {

struct RunState;

// Reads the rest of the open summary log (after its date line) into
// "confs.dat" and "nodes.dat": the area list, then the received and the sent
// node lists. Sets NEWCONF and NEWNODE when records were appended; closes the
// log and stages its deletion (the placeholder log is never deleted here).
void TRAITE_SUMMARY(RunState& s);

// The pieces of the log's lines, exposed for tests.
// Columns a to b of a line (counted from 1), fewer when the line is shorter.
std::string_view columns(std::string_view line, std::size_t a, std::size_t b);
// Columns 8 to 57 without their trailing spaces.
std::string_view area_name(std::string_view line);
// Everything before the first space, cut to 24 characters; empty when the
// line has no space.
std::string_view node_address(std::string_view line);

}  // namespace kelvaron
