// The period operations on the statistics files: counting traffic into
// every period at once, and ending one period in every record.
#pragma once

#include <string_view>
#include <vector>

#include "store/records.h"
#include "store/stat_file.h"

namespace kelvaron {

// Adds one log line's counts to the counters of every period (inline: it
// runs for every line of a hub's log).
inline void add_to_every_period(AreaRecord& r, std::int32_t msgs, std::int32_t dupes) {
  for (AreaCounts* c : {&r.day, &r.week, &r.month, &r.year, &r.total}) {
    c->msgs = add_count(c->msgs, msgs);
    c->dupes = add_count(c->dupes, dupes);
  }
}

inline void add_received_to_every_period(NodeRecord& r, std::int32_t msgs, std::int32_t dupes) {
  for (NodeCounts* c : {&r.day, &r.week, &r.month, &r.year, &r.total}) {
    c->received = add_count(c->received, msgs);
    c->dupes = add_count(c->dupes, dupes);
  }
}

inline void add_sent_to_every_period(NodeRecord& r, std::int32_t msgs) {
  for (NodeCounts* c : {&r.day, &r.week, &r.month, &r.year, &r.total}) c->sent = add_count(c->sent, msgs);
}

// Sets every date of a new record to `day`.
template <class Rec>
void set_every_date(Rec& r, std::string_view day) {
  for (Date* d : {&r.week_start, &r.month_start, &r.year_start, &r.first_day, &r.last_day}) d->set(day);
}

// Ends the period in every record of both files: its counters go to zero
// and, for a week, a month or a year, the period starts again on `new_start`.
void end_period(Period p, AreaStatsFile& areas, NodeStatsFile& nodes, std::string_view new_start);

// Ends several periods at once, in one pass over the records: the same
// records as ending them one after the other.
void end_periods(const std::vector<Period>& periods, AreaStatsFile& areas, NodeStatsFile& nodes,
                 std::string_view new_start);

}  // namespace kelvaron
