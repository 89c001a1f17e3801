// The node section of a period report.
#pragma once

#include <string>

#include "platform/files.h"

namespace kelvaron {

struct RunState;
struct PeriodDef;

// Appends the node section (column header, rule, node lines, rule, total
// line) of the period to `out`, which is handed to `sink` as it fills.
void put_node_section(std::string& out, const PieceSink& sink, const RunState& s, const PeriodDef& p);

}  // namespace kelvaron
