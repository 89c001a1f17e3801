#include "store/periods.h"

namespace kelvaron {

void add_to_every_period(AreaRecord& r, std::int32_t msgs, std::int32_t dupes) {
  for (const Period p : kPeriods) {
    AreaCounts& c = r.counts(p);
    c.msgs = add_count(c.msgs, msgs);
    c.dupes = add_count(c.dupes, dupes);
  }
}

void add_received_to_every_period(NodeRecord& r, std::int32_t msgs, std::int32_t dupes) {
  for (const Period p : kPeriods) {
    NodeCounts& c = r.counts(p);
    c.received = add_count(c.received, msgs);
    c.dupes = add_count(c.dupes, dupes);
  }
}

void add_sent_to_every_period(NodeRecord& r, std::int32_t msgs) {
  for (const Period p : kPeriods) {
    NodeCounts& c = r.counts(p);
    c.sent = add_count(c.sent, msgs);
  }
}

namespace {

template <class File>
void end_period_in(Period p, File& file, std::string_view new_start) {
  using Counts = std::remove_cvref_t<decltype(file[0].counts(p))>;
  for (std::size_t i = 0; i < file.size(); ++i) {
    auto& r = file.at(i);
    r.counts(p) = Counts{};
    if (Date* start = r.start(p)) start->set(new_start);
  }
}

}  // namespace

void end_period(Period p, AreaStatsFile& areas, NodeStatsFile& nodes, std::string_view new_start) {
  end_period_in(p, areas, new_start);
  end_period_in(p, nodes, new_start);
}

}  // namespace kelvaron
