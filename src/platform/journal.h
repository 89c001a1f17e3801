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
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// A change to a database of the node directory, made by the database's own
// transaction, that takes effect with the file changes. Its transaction is
// open when the commit begins; `prepare` makes the change in it while the
// new file contents go to the disk (a failure there fails the commit before
// anything changed), and it is committed right after the commit point. The journal names it, and the bytes that
// make it again are written beside the database with the new file contents,
// so that a commit killed before the transaction was durable is finished by
// whichever program starts next, through the redo handler of its kind.
struct TransactionalChange {
  std::string kind;      // names the redo handler ("history"); one word
  std::string target;    // the database file
  std::string identity;  // what the handler finds in the database once the change is in; one word
  std::string redo;      // what the handler needs to make the change again
  // The same bytes handed over when they are written, instead of `redo`:
  // they may still be in the making when the commit begins. Every change's
  // redo bytes are written after the new file contents.
  std::function<void(const PieceSink&)> produce_redo = nullptr;
  std::function<void()> prepare;  // makes the change in the open transaction
  std::function<void()> commit;   // commits the open transaction; throws when it cannot
  std::function<void()> abandon;  // rolls it back; must not throw
};

// Makes a transactional change again from its redo bytes, unless the
// database holds `identity` already; repeatable.
using RedoHandler =
    std::function<void(const std::string& target, const std::string& identity, std::string_view redo)>;
using RedoHandlers = std::map<std::string, RedoHandler, std::less<>>;

// The file beside a database that holds the bytes to redo its change.
std::string redo_file_name(const std::string& target);

// Applies a set of changes in the current directory, all or nothing. Every
// target is checked first (check_replaceable): one that could not be
// replaced or deleted fails the commit before anything changes. A target
// that is a symbolic link stays one; the file it points to changes. A
// transactional change whose own commit fails after the commit point is
// made again through `handlers`.
void commit_changes(const std::vector<FileChange>& changes,
                    const std::vector<TransactionalChange>& transactions = {}, const RedoHandlers& handlers = {});

// The journal text that commit_changes writes for these changes.
std::string journal_of(const std::vector<FileChange>& changes);

// At start: carries out a journal that a killed program left, and removes
// it; true when there was one. A journal that cannot be carried out is a
// Failure that says what is in the way. Transactional changes it names are
// made again through `handlers`.
bool roll_forward_journal(const RedoHandlers& handlers = {});

// A transactional change named by the journal that a killed program left.
struct JournalTransaction {
  std::string kind;
  std::string target;
  std::string identity;
};

// The transactional changes that the node directory's journal names, for a
// reader to see whether a change is still to be made; none when there is no
// complete journal (a damaged one is discarded at the next start).
std::vector<JournalTransaction> journal_transactions();

}  // namespace kelvaron
