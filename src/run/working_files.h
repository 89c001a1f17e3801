// The working files of a run: the summary log (or the in-memory placeholder)
// and the two statistics files, as the run sees them until its commit.
#pragma once

#include <string>

#include "platform/clock.h"

namespace kelvaron {

struct RunState;

// Opens "summary.log" at its first line; false when there is none. A log
// that is there but cannot be opened or is not a regular file is a Failure:
// a tosser that wrote it with the wrong owner must not lose its days in
// silence.
bool open_summary_log(RunState& s);

// Opens the one-line placeholder log, held in memory only, and sets placeholder.
void placeholder_log(RunState& s);
// Discards the placeholder and clears placeholder.
void discard_summary_log(RunState& s);
// Counts the open log into the statistics as the traffic of today, sets
// areas_added and nodes_added, stages the log's deletion (never the
// placeholder's) and closes it.
void count_and_consume_summary_log(RunState& s);
// Closes the summary log without deleting it.
void close_summary(RunState& s);

// The placeholder's line (without its line end) for a date.
std::string placeholder_line(const CivilDate& today);

// Opens "confs.dat" and "nodes.dat" in the run's view, creating a missing one
// empty. Both are checked before either is created: a file whose size is not
// a whole number of records, or that exists but cannot be read, is a Failure.
// A run that is to count a log (`to_count`) also gets both files' key
// indexes ready, the nodes' on the thread that reads them.
void open_statistics(RunState& s, bool to_count = false);
void close_statistics(RunState& s);
// Deletes both statistics files (in the run's view, committed at the end).
// One that is there but could not be deleted is a Failure at once.
void purge_statistics(RunState& s);

}  // namespace kelvaron
