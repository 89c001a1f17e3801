/*
 * Formats the table of traffic per node: received, sent and duplicate counts, each with its share
 * of the column total. It goes over the records twice: a serial pass picks the nodes and sums
 * their counts, then blocks of lines are composed in parallel, reading the finished list and
 * totals without changing them. The blocks reach the sink in order, while the closing rule and
 * total line stay in the output string for the caller to hand on.
 */
#include "reports/node_section.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "platform/parallel.h"
#include "reports/period_labels.h"
#include "reports/report_file.h"

namespace kelvaron {

namespace {

// The percentage cell takes a 32-bit count, so a larger one is held at the limit instead of
// wrapping. A count of 3000000000 has its share worked out from 2147483647, while the number
// beside it is printed whole.
std::int32_t clamped(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void put_node_heading(std::string& out) {
  put_line(out, "System                       % Received      % Sent          %    Dupes");
  put_rule(out, 71);
}

void put_node_line(LineCells& line, std::string_view address, const NodeLineCounts& c, const NodeLineCounts& total) {
  line.padded(address, 23);
  line.put(' ');
  line.percentage(clamped(c.received), total.received);
  line.number(c.received, 8);
  line.put(' ');
  line.percentage(clamped(c.sent), total.sent);
  line.number(c.sent, 8);
  line.put(' ');
  line.percentage(clamped(c.dupes), total.dupes);
  line.number(c.dupes, 8);
  line.end_line();
}

void put_node_line(std::string& out, std::string_view address, const NodeLineCounts& c, const NodeLineCounts& total) {
  LineCells line(out);
  // The line reaches the string when this object is destroyed at return.
  put_node_line(line, address, c, total);
}

void put_node_total(std::string& out, std::string_view label, const NodeLineCounts& total) {
  put_rule(out, 71);
  out.append(label);
  put_number(out, total.received, 8);
  // Eight spaces stand for the separator and the 7-character percentage of a node line. The label
  // must be 31 characters (23 + 1 + 7) for the totals to fall under their columns.
  out.append(8, ' ');
  put_number(out, total.sent, 8);
  out.append(8, ' ');
  put_number(out, total.dupes, 8);
  out.append("\r\n");
}

void put_node_section(std::string& out, PieceBuffers& pieces, const PieceSink& sink, const ReportData& data,
                      Period p, std::string_view last_day) {
  const NodeStatsFile& nodes = data.nodes;
  put_node_heading(out);

  // The totals come first: every line shows its shares of them.
  std::vector<std::size_t> taken;
  NodeLineCounts total;
  InPeriod<NodeRecord> in_period(p, last_day);
  nodes.settle();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NodeStatsFile::View r = nodes.view(i);
    if (!in_period(r) || data.excluded.node_left_out(r.key())) continue;
    // Keeping the indices spares the second pass both tests and gives it evenly filled blocks.
    taken.push_back(i);
    const NodeCounts c = r.counts(p);
    total.received += c.received;
    total.sent += c.sent;
    total.dupes += c.dupes;
  }

  // The lines are composed a block at a time, the blocks on several cores,
  // and handed on in order.
  make_in_parallel(
      (taken.size() + kReportBlock - 1) / kReportBlock, pieces,
      [&](std::size_t b, std::string& piece) {
        // The area section uses the same buffers before this one, so old lines must go first.
        piece.clear();
        LineCells line(piece);
        // With 5000 nodes taken, block 0 covers 0 to 4095 and block 1 ends at 5000, not 8192.
        const std::size_t end = std::min(taken.size(), (b + 1) * kReportBlock);
        for (std::size_t k = b * kReportBlock; k < end; ++k) {
          const NodeStatsFile::View r = nodes.view(taken[k]);
          const NodeCounts c = r.counts(p);
          put_node_line(line, r.key(), NodeLineCounts{c.received, c.sent, c.dupes}, total);
        }
      },
      [&](std::size_t, std::string& piece) { pass_on_block(out, piece, sink); });
  put_node_total(out, labels_of(p).node_total, total);
}

}  // namespace kelvaron
