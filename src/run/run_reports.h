// The reports a run writes: those of the periods a new day ends, and those
// asked for on the command line.
#pragma once

#include "run/new_day.h"

namespace kelvaron {

struct RunState;

// Writes the report of every period the new day ends, each followed by the
// end of its period in the statistics (counters cleared, start moved to
// today), so that the day's log is counted into fresh periods.
void write_ended_period_reports(RunState& s, const DueReports& due);

// The reports the command line can ask for.
enum class RequestedReport { day, week, month, year, total, last_posted };

// Writes a report asked for on the command line, from its own start-up on
// the tosser's log (or on a placeholder when there is none); it ends no
// period and leaves the statistics as they were.
void write_requested_report(RunState& s, RequestedReport which);

}  // namespace kelvaron
