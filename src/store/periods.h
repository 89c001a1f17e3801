// The period operations on the statistics files: counting traffic into
// every period at once, and ending one period in every record.
#pragma once

#include <string_view>

#include "store/records.h"
#include "store/stat_file.h"

namespace kelvaron {

// Adds one log line's counts to the counters of every period.
void add_to_every_period(AreaRecord& r, std::int32_t msgs, std::int32_t dupes);
void add_received_to_every_period(NodeRecord& r, std::int32_t msgs, std::int32_t dupes);
void add_sent_to_every_period(NodeRecord& r, std::int32_t msgs);

// Sets every date of a new record to `day`.
template <class Rec>
void set_every_date(Rec& r, std::string_view day) {
  for (Date* d : {&r.week_start, &r.month_start, &r.year_start, &r.first_day, &r.last_day}) d->set(day);
}

// Ends the period in every record of both files: its counters go to zero
// and, for a week, a month or a year, the period starts again on `new_start`.
void end_period(Period p, AreaStatsFile& areas, NodeStatsFile& nodes, std::string_view new_start);

}  // namespace kelvaron
