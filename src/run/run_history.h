// The run's part in the traffic history: the history opened (and its write
// lock taken) before the day is counted, what the log added taken from the
// counting, and the change the commit makes with the files.
#pragma once

#include <optional>
#include <vector>

#include "platform/journal.h"
#include "run/run_state.h"

namespace kelvaron {

// Begins to open the node directory's history for recording, when it has
// one, beside the reading of the statistics files: the connection and its
// write lock, the checks of its schema and of its last rows, the ids it
// keeps. A run that ends before open_history() drops what it found.
void begin_opening_history(RunState& s);

// Takes the history begun above once the statistics files are read (a
// failure to open it is told now), with the ids of the files' keys.
void open_history(RunState& s);

// After the log was counted (and before the statistics are sorted): what it
// added, kept for the commit.
void keep_log_day(RunState& s);

// Sorts the records the log added into their files, as the run does
// without a history, and notes for the history the order they are left in.
void sort_new_records(RunState& s);

// The history's change for the commit: the log's rows recorded in the open
// transaction; nothing when the run counted no log or there is no history.
std::vector<TransactionalChange> history_changes(RunState& s);

}  // namespace kelvaron
