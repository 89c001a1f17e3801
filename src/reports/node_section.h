// The node section of a period report.
#pragma once

#include <string>

namespace kelvaron {

struct RunState;
struct PeriodDef;

// Appends the node section (column header, rule, node lines, rule, total
// line) of the period to `out`.
void put_node_section(std::string& out, const RunState& s, const PeriodDef& p);

}  // namespace kelvaron
