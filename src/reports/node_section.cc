#include "reports/node_section.h"

#include <vector>

#include "reports/groups.h"
#include "reports/period_def.h"
#include "reports/report_file.h"
#include "run/run_state.h"

namespace kelvaron {

void put_node_section(std::string& out, const PieceSink& sink, const RunState& s, const PeriodDef& p) {
  const NodeFile& nodes = s.nodes.file;
  put_line(out, "System                       % Received      % Sent          %    Dupes");
  put_rule(out, 71);

  // The totals come first: every line shows its shares of them.
  std::vector<std::size_t> taken;
  std::int64_t TOTMSGR = 0, TOTMSGS = 0, TOTDUP = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const NODE_REC& r = nodes[i];
    if (!in_period(p, r, p.node_start, s.DERNIER) || node_excluded(s, r.NODE.view())) continue;
    taken.push_back(i);
    TOTMSGR += r.*p.msgr;
    TOTMSGS += r.*p.msgs;
    TOTDUP += r.*p.dupr;
  }

  for (const std::size_t i : taken) {
    const NODE_REC& r = nodes[i];
    put_padded(out, r.NODE.view(), 23);
    out.push_back(' ');
    put_percentage(out, r.*p.msgr, TOTMSGR);
    put_number(out, r.*p.msgr, 8);
    out.push_back(' ');
    put_percentage(out, r.*p.msgs, TOTMSGS);
    put_number(out, r.*p.msgs, 8);
    out.push_back(' ');
    put_percentage(out, r.*p.dupr, TOTDUP);
    put_number(out, r.*p.dupr, 8);
    out.append("\r\n");
    pass_on_when_full(out, sink);
  }

  put_rule(out, 71);
  out.append(p.node_label);
  put_number(out, TOTMSGR, 8);
  out.append(8, ' ');
  put_number(out, TOTMSGS, 8);
  out.append(8, ' ');
  put_number(out, TOTDUP, 8);
  out.append("\r\n");
}

}  // namespace kelvaron
