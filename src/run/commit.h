// The end of a run: every change to the configuration, the statistics files
// and the summary log takes effect together, or not at all.
//
// New contents go to temporary files beside their targets (fsynced); a
// journal listing the renames and deletions is then made durable; the
// renames and deletions follow; the journal is removed last. A run killed
// before the journal exists changed nothing; one killed after it is rolled
// forward by the next run's recover_node_directory().
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/run_state.h"

namespace kelvaron {

inline constexpr const char* kJournalName = "kelvaron.jnl";

struct FileChange {
  std::string target;
  std::optional<std::string> content;      // new content; nothing = delete
  std::optional<ContentIdentity> only_if;  // delete only when the file still has this content
};

// Applies a set of changes in the current directory, all or nothing.
void commit_changes(const std::vector<FileChange>& changes);

// The journal text that commit_changes writes for these changes.
std::string journal_of(const std::vector<FileChange>& changes);

// The changes a run has staged: the rewritten configuration, the changed
// statistics files and the consumed summary log.
std::vector<FileChange> staged_changes(const RunState& s);

// Commits what the run staged.
void commit_run(const RunState& s);

// At start: rolls forward a journal left by a killed run and removes stray
// temporary files of the working files.
void recover_node_directory();

}  // namespace kelvaron
