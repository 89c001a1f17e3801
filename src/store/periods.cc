/*
 * Zeroes the counters of the ended periods in area and node records and restarts their start
 * dates, visiting each record once however many periods end.
 */
#include "store/periods.h"

#include <vector>

namespace kelvaron {

namespace {

template <class File>
void end_periods_in(const std::vector<Period>& periods, File& file, std::string_view new_start) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    auto r = file.at(i);
    // A period listed twice is harmless: the second turn stores the same values again.
    for (const Period p : periods) {
      r.set_counts(p, {});
      if (has_start(p)) r.set_date(start_field(p), new_start);
    }
  }
}

}  // namespace

void end_period(Period p, AreaStatsFile& areas, NodeStatsFile& nodes, std::string_view new_start) {
  end_periods({p}, areas, nodes, new_start);
}

void end_periods(const std::vector<Period>& periods, AreaStatsFile& areas, NodeStatsFile& nodes,
                 std::string_view new_start) {
  // Without an ended period, walking both files would set nothing.
  if (periods.empty()) return;
  end_periods_in(periods, areas, new_start);
  end_periods_in(periods, nodes, new_start);
}

}  // namespace kelvaron
