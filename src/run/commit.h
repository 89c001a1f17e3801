// The end of a run: every change to the configuration, the statistics files
// and the summary log takes effect together, or not at all.
//
// New contents go to temporary files beside their targets (fsynced); a
// journal listing the renames and deletions is then made durable; the
// renames and deletions follow; the journal is removed last. A run killed
// before the journal exists changed nothing; one killed after it is rolled
// forward by the next run's recover_node_directory().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "run/run_state.h"

namespace kelvaron {

inline constexpr const char* kJournalName = "kelvaron.jnl";

struct FileChange {
  std::string target;
  std::optional<std::string> content;      // new content; nothing (and no `produce`) = delete
  std::optional<ContentIdentity> only_if;  // delete only when the file still has this content
  // New content handed over in pieces, instead of `content`.
  std::function<void(const PieceSink&)> produce = nullptr;
  // The new content is a new file (one the run deleted and made again): it
  // does not take over the owner and mode of the file on disk.
  bool fresh = false;
};

// Applies a set of changes in the current directory, all or nothing. Every
// target is checked first (check_replaceable): one that could not be
// replaced or deleted fails the commit before anything changes. A target
// that is a symbolic link stays one; the file it points to changes.
void commit_changes(const std::vector<FileChange>& changes);

// The journal text that commit_changes writes for these changes.
std::string journal_of(const std::vector<FileChange>& changes);

// The changes a run has staged: the rewritten configuration, the changed
// statistics files and the consumed summary log.
std::vector<FileChange> staged_changes(const RunState& s);

// Checks that every working file a run may replace or delete could be:
// called before a new day's reports, so that a run that could not commit
// writes none.
void check_working_files();

// Commits what the run staged.
void commit_run(const RunState& s);

// At start: rolls forward a journal left by a killed run and removes stray
// temporary files of the working files.
void recover_node_directory();

}  // namespace kelvaron
