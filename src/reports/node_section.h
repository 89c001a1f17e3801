// The node section of the period reports.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "reports/period_reports.h"

namespace kelvaron {

// Appends the node section of period `p`'s report to `out`, handing full
// pieces to `sink`.
void put_node_section(std::string& out, const PieceSink& sink, const ReportData& data, Period p,
                      std::string_view last_day);

}  // namespace kelvaron
