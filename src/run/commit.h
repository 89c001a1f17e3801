// The end of a run: every change to the configuration, the statistics files
// and the summary log takes effect together, or not at all, through the
// node directory's journal (platform/journal.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/journal.h"
#include "run/run_state.h"

namespace kelvaron {

// The changes a run has staged: the rewritten configuration, the changed
// statistics files and the consumed summary log.
std::vector<FileChange> staged_changes(const RunState& s);

// Checks that every working file a run may replace or delete could be:
// called before a new day's reports, so that a run that could not commit
// writes none.
void check_working_files();

// Commits what the run staged, with the counted log's day in the history
// when the node directory has one.
void commit_run(RunState& s);

// At start: rolls forward a journal left by a killed run and removes stray
// temporary files of the working files.
void recover_node_directory();

}  // namespace kelvaron
