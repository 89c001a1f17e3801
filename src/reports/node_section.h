// The node section of the period reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/parallel.h"
#include "reports/period_reports.h"
#include "reports/report_file.h"

namespace kelvaron {

// The counts of a node line, and of the total line below them.
struct NodeLineCounts {
  std::int64_t received = 0;
  std::int64_t sent = 0;
  std::int64_t dupes = 0;
};

// The node table's parts: its heading (caption and rule), one node's line
// (each count with its share of the total), and the rule and total line.
void put_node_heading(std::string& out);
void put_node_line(std::string& out, std::string_view address, const NodeLineCounts& c, const NodeLineCounts& total);
void put_node_line(LineCells& line, std::string_view address, const NodeLineCounts& c, const NodeLineCounts& total);
void put_node_total(std::string& out, std::string_view label, const NodeLineCounts& total);

// Appends the node section of period `p`'s report to `out`, handing full
// pieces to `sink`; its lines are composed on several cores in `pieces`.
void put_node_section(std::string& out, PieceBuffers& pieces, const PieceSink& sink, const ReportData& data,
                      Period p, std::string_view last_day);

}  // namespace kelvaron
