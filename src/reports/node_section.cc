#include "reports/node_section.h"

#include <vector>

#include "reports/period_labels.h"
#include "reports/report_file.h"

namespace kelvaron {

void put_node_section(std::string& out, const PieceSink& sink, const ReportData& data, Period p,
                      std::string_view last_day) {
  const NodeStatsFile& nodes = data.nodes;
  put_line(out, "System                       % Received      % Sent          %    Dupes");
  put_rule(out, 71);

  // The totals come first: every line shows its shares of them.
  std::vector<std::size_t> taken;
  std::int64_t total_received = 0, total_sent = 0, total_dupes = 0;
  const InPeriod<NodeRecord> in_period(p, last_day);
  const auto counts = NodeRecord::counts_of(p);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NodeRecord& r = nodes[i];
    if (!in_period(r) || data.excluded.node_left_out(r.address.view())) continue;
    taken.push_back(i);
    const NodeCounts& c = r.*counts;
    total_received += c.received;
    total_sent += c.sent;
    total_dupes += c.dupes;
  }

  for (const std::size_t i : taken) {
    const NodeRecord& r = nodes[i];
    const NodeCounts& c = r.*counts;
    put_padded(out, r.address.view(), 23);
    out.push_back(' ');
    put_percentage(out, c.received, total_received);
    put_number(out, c.received, 8);
    out.push_back(' ');
    put_percentage(out, c.sent, total_sent);
    put_number(out, c.sent, 8);
    out.push_back(' ');
    put_percentage(out, c.dupes, total_dupes);
    put_number(out, c.dupes, 8);
    out.append("\r\n");
    pass_on_when_full(out, sink);
  }

  put_rule(out, 71);
  out.append(labels_of(p).node_total);
  put_number(out, total_received, 8);
  out.append(8, ' ');
  put_number(out, total_sent, 8);
  out.append(8, ' ');
  put_number(out, total_dupes, 8);
  out.append("\r\n");
}

}  // namespace kelvaron
