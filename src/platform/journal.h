// The node directory's journal: a set of file changes that take effect
// together, or not at all.
//
// New contents go to temporary files beside their targets (fsynced); a
// journal listing the renames and deletions is then made durable (the
// commit point); the renames and deletions follow; the journal is removed
// last. A program killed before the journal exists changed nothing; one
// killed after it is rolled forward by the next start's
// roll_forward_journal(). Every program that changes the node directory
// commits through it, so each rolls forward what another left.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/content_hash.h"
#include "platform/files.h"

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

// At start: carries out a journal that a killed program left, and removes
// it; true when there was one. A journal that cannot be carried out is a
// Failure that says what is in the way.
bool roll_forward_journal();

}  // namespace kelvaron
