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
bool SUMMARY_PRESENT(RunState& s);

// Opens the one-line placeholder log, held in memory only, and sets BIDON.
void SUMMARY_BIDON(RunState& s);
// Discards the placeholder and clears BIDON.
void SUPPRIME_SUMMARY(RunState& s);
// Closes the summary log without deleting it.
void close_summary(RunState& s);

// The placeholder's line (without its line end) for a date.
std::string placeholder_line(const CivilDate& today);

// Opens "confs.dat" and "nodes.dat" in the run's view, creating a missing one
// empty. Both are checked before either is created: a file whose size is not
// a whole number of records, or that exists but cannot be read, is a Failure.
void OPEN_FICHIERS(RunState& s);
void FERME(RunState& s);
// Deletes both statistics files (in the run's view, committed at the end).
// One that is there but could not be deleted is a Failure at once.
void PURGE(RunState& s);

}  // namespace kelvaron
