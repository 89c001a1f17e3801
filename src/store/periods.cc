#include "store/periods.h"

#include <type_traits>

namespace kelvaron {

namespace {

template <class File>
void end_period_in(Period p, File& file, std::string_view new_start) {
  using Rec = std::remove_cvref_t<decltype(file[0])>;
  using Counts = std::remove_cvref_t<decltype(file[0].counts(p))>;
  const auto counts = Rec::counts_of(p);
  const auto start = Rec::start_of(p);
  for (std::size_t i = 0; i < file.size(); ++i) {
    Rec& r = file.at(i);
    r.*counts = Counts{};
    if (start != nullptr) (r.*start).set(new_start);
  }
}

}  // namespace

void end_period(Period p, AreaStatsFile& areas, NodeStatsFile& nodes, std::string_view new_start) {
  end_period_in(p, areas, new_start);
  end_period_in(p, nodes, new_start);
}

}  // namespace kelvaron
