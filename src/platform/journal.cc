#include "platform/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/parallel.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

constexpr const char* kJournalMagic = "KELVARON-JOURNAL 3";
// Version 2 is version 3 with the earlier hash for the end line and the
// identities of the files to delete.
constexpr const char* kSecondJournalMagic = "KELVARON-JOURNAL 2";
constexpr const char* kFirstJournalMagic = "KELVARON-JOURNAL 1";

struct JournalEntry {
  char op = 'R';          // 'R' rename temporary over target, 'D' delete, 'X' transactional change
  std::string target;
  bool conditional = false;
  ContentIdentity identity;
  bool legacy_identity = false;  // made with LegacyContentHasher
  std::string kind;         // of a transactional change: its redo handler
  std::string change_id;    // of a transactional change: what the database holds once it is in
};

// A field of a journal line: every byte that is not printable ASCII, the
// space and the backslash are written as escapes, so that any path (spaces,
// tabs, newlines, bytes above 127) comes back byte for byte.
void put_field(std::string& line, std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  line += ' ';
  for (const char ch : field) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') {
      line += "\\\\";
    } else if (c > 0x20 && c < 0x7f) {
      line += ch;
    } else {
      line += "\\x";
      line += kHex[c >> 4];
      line += kHex[c & 15];
    }
  }
}

std::optional<std::string> field_of(std::string_view escaped) {
  std::string out;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] != '\\') {
      out += escaped[i];
      continue;
    }
    if (i + 1 < escaped.size() && escaped[i + 1] == '\\') {
      out += '\\';
      ++i;
      continue;
    }
    if (i + 3 >= escaped.size() || escaped[i + 1] != 'x') return std::nullopt;
    unsigned value = 0;
    for (std::size_t k = i + 2; k < i + 4; ++k) {
      const char h = escaped[k];
      const int digit = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    out += static_cast<char>(value);
    i += 3;
  }
  return out;
}

std::string journal_text(const std::vector<JournalEntry>& entries) {
  std::string body = std::string(kJournalMagic) + "\n";
  for (const JournalEntry& e : entries) {
    std::string line(1, e.op);
    put_field(line, e.target);
    if (e.op == 'X') {
      put_field(line, e.kind);
      put_field(line, e.change_id);
    } else if (e.op == 'D') {
      put_field(line, e.conditional ? std::to_string(e.identity.size) : "-");
      put_field(line, e.conditional ? hex64(e.identity.hash) : "-");
    }
    body += line + "\n";
  }
  return body + "END " + hex64(ContentIdentity::of(body).hash) + "\n";
}

// One entry from its fields: the operation, the target and what follows.
std::optional<JournalEntry> entry_of_fields(const std::vector<std::string>& fields) {
  if (fields.size() < 2 || fields[0].size() != 1) return std::nullopt;
  JournalEntry e;
  e.op = fields[0][0];
  e.target = fields[1];
  if (e.op == 'R') {
    if (fields.size() != 2) return std::nullopt;
  } else if (e.op == 'X') {
    if (fields.size() != 4 || fields[2].empty() || fields[3].empty()) return std::nullopt;
    e.kind = fields[2];
    e.change_id = fields[3];
  } else if (e.op == 'D') {
    if (fields.size() != 4) return std::nullopt;
    if (fields[2] != "-") {
      e.conditional = true;
      try {
        e.identity.size = std::stoull(fields[2]);
        e.identity.hash = std::stoull(fields[3], nullptr, 16);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  } else {
    return std::nullopt;
  }
  return e;
}

// An entry of the journal's first version, which wrote paths as they stand
// between spaces: a journal that a run of that version left is still
// carried out, read as that version read it.
std::optional<JournalEntry> first_version_entry(const std::string& line) {
  std::istringstream fields(line);
  JournalEntry e;
  std::string op, size, hash;
  fields >> op >> e.target;
  if (op == "R") {
    e.op = 'R';
  } else if (op == "X") {
    e.op = 'X';
    fields >> e.kind >> e.change_id;
    if (e.kind.empty() || e.change_id.empty()) return std::nullopt;
  } else if (op == "D") {
    e.op = 'D';
    fields >> size >> hash;
    if (size != "-") {
      e.conditional = true;
      try {
        e.identity.size = std::stoull(size);
        e.identity.hash = std::stoull(hash, nullptr, 16);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  } else {
    return std::nullopt;
  }
  return e;
}

// The fields of a line of the current version: one space before each, escaped.
std::optional<std::vector<std::string>> escaped_fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const std::size_t space = line.find(' ', at);
    const std::optional<std::string> f = field_of(line.substr(at, space == std::string_view::npos ? space : space - at));
    if (!f) return std::nullopt;
    fields.push_back(*f);
    if (space == std::string_view::npos) return fields;
    at = space + 1;
  }
}

// The entries of a complete journal; nothing when it is damaged or partial.
std::optional<std::vector<JournalEntry>> parse_journal(const std::string& text) {
  const std::size_t end = text.rfind("END ");
  if (end == std::string::npos) return std::nullopt;
  const std::string body = text.substr(0, end);
  std::istringstream in(body);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  const bool first_version = line == kFirstJournalMagic;
  const bool legacy = first_version || line == kSecondJournalMagic;
  if (!legacy && line != kJournalMagic) return std::nullopt;
  const ContentIdentity sum = legacy ? LegacyContentHasher::of(body) : ContentIdentity::of(body);
  if (text.substr(end) != "END " + hex64(sum.hash) + "\n") return std::nullopt;
  std::vector<JournalEntry> entries;
  while (std::getline(in, line)) {
    std::optional<JournalEntry> e;
    if (first_version) {
      e = first_version_entry(line);
    } else if (const auto fields = escaped_fields(line)) {
      e = entry_of_fields(*fields);
    }
    if (!e) return std::nullopt;
    e->legacy_identity = legacy;
    entries.push_back(std::move(*e));
  }
  return entries;
}

// What the sysop should do about an obstacle a commit met, by its errno;
// empty for a failure that may pass by itself (a disk error), which the next
// run tries again.
std::string remedy(int error) {
  switch (error) {
    case EISDIR:
    case ENOTDIR:
    case ENOTEMPTY:
    case EEXIST:
    case ELOOP:
      return "move it away, then run kelvaron again";
    case EACCES:
    case EPERM:
      return "give the run write access to it and its directory, then run kelvaron again";
    case EROFS:
      return "make its file system writable, then run kelvaron again";
    case ENOSPC:
    case EDQUOT:
      return "free some disk space, then run kelvaron again";
    default:
      return "";
  }
}

// The message of a commit that could not be carried out to its end.
Failure unfinished(const std::string& what, const Failure& f) {
  const std::string fix = remedy(f.error());
  if (fix.empty()) return Failure(what, f.file(), f.reason() + "; the next run finishes it", f.error());
  return Failure(what, f.file(), f.reason() + " (" + fix + ")", f.error());
}

// Makes a transactional change again from the bytes beside its database,
// unless they are gone (the change is in), then removes them.
void redo_transaction(const JournalEntry& e, const RedoHandlers& handlers) {
  const std::string redo = redo_file_name(e.target);
  const ReadResult r = read_file(redo);
  if (r.status == ReadStatus::missing) return;
  if (r.status != ReadStatus::ok) throw Failure("cannot read", redo, r.reason, r.error);
  const auto handler = handlers.find(e.kind);
  if (handler == handlers.end()) {
    throw Failure("cannot finish", e.target, "this program cannot make a change of kind " + e.kind, 0);
  }
  handler->second(e.target, e.change_id, r.bytes);
  remove_file(redo);
}

// The check of a file that a deletion waits for, made ahead of it beside
// the commit's other steps: the file is read and hashed whole, against the
// identity of what the run read, and hashed in pieces too. At the moment of
// the deletion the file is read again and each piece compared with its
// digest of then, the pieces on several threads: the file is deleted only
// when it is, at that moment, the content the run read.
class AheadCheck {
 public:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  static constexpr std::size_t kRead = std::size_t{1} << 16;

  AheadCheck(std::string path, const ContentIdentity& identity)
      : path_(std::move(path)), identity_(identity), ahead_([this] { check_ahead(); }) {}
  AheadCheck(const AheadCheck&) = delete;
  AheadCheck& operator=(const AheadCheck&) = delete;

  // True when the file holds now the content of the identity; false when it
  // does not, or when that could not be seen here (the caller then checks
  // the file itself, as without a check ahead).
  bool holds_now() {
    if (!waited_) {
      waited_ = true;
      try {
        ahead_.wait();
      } catch (...) {
        matched_ = false;  // no room for the check: it is made at the deletion
      }
    }
    if (!matched_) return false;
    ReadResult r;
    const int fd = open_for_reading(path_, r);
    if (fd < 0) return false;
    struct stat st {};
    bool same = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == identity_.size;
    if (same && !pieces_.empty()) {
      // Each piece is read as long as a whole one, so that a file grown
      // since is seen in its last piece.
      std::atomic<bool> differs{false};
      const std::size_t n = pieces_.size();
      const std::size_t parts = std::min(n, thread_count());
      try {
        run_together(parts, [&](std::size_t part) {
          for (std::size_t i = part * n / parts; i < (part + 1) * n / parts && !differs; ++i) {
            int error = 0;
            ContentHasher piece;
            const bool read = read_range_chunked(fd, static_cast<std::uint64_t>(i) * kPiece, kPiece, kRead,
                                                 [&piece](std::string_view bytes) { piece.update(bytes); }, error);
            if (!read || piece.finish() != pieces_[i]) differs = true;
          }
        });
        same = !differs;
      } catch (...) {
        same = false;  // no thread or room to be had: the file is checked at the deletion
      }
    }
    ::close(fd);
    return same;
  }

 private:
  void check_ahead() {
    ReadResult r;
    const int fd = open_for_reading(path_, r);
    if (fd < 0) return;
    ContentHasher whole;
    ContentHasher piece;
    std::size_t in_piece = 0;
    int error = 0;
    // One byte more than the identity's size: a longer file is seen. The
    // reads are of a size that divides a piece's.
    const bool read = read_range_chunked(
        fd, 0, identity_.size + 1, kRead,
        [&](std::string_view bytes) {
          whole.update(bytes);
          piece.update(bytes);
          in_piece += bytes.size();
          if (in_piece == kPiece) {
            pieces_.push_back(piece.finish());
            piece = ContentHasher();
            in_piece = 0;
          }
        },
        error);
    if (in_piece > 0) pieces_.push_back(piece.finish());
    ::close(fd);
    matched_ = read && whole.finish() == identity_;
  }

  std::string path_;
  ContentIdentity identity_;
  bool matched_ = false;
  bool waited_ = false;
  std::vector<ContentIdentity> pieces_;  // of each kPiece bytes, as read ahead
  Background ahead_;                     // last: begun once the rest is there
};

// The checks ahead of a commit's deletions, by the entries' positions; none
// for an entry without one.
using AheadChecks = std::vector<std::unique_ptr<AheadCheck>>;

void apply_entries(const std::vector<JournalEntry>& entries, const RedoHandlers& handlers, LastReferences& replaced,
                   AheadChecks* ahead = nullptr) {
  for (std::size_t at = 0; at < entries.size(); ++at) {
    const JournalEntry& e = entries[at];
    if (e.op == 'X') {
      redo_transaction(e, handlers);
    } else if (e.op == 'R') {
      std::string tmp = temporary_name(e.target);
      // A journal of an earlier version names its temporaries as it did.
      if (const std::optional<std::string> earlier = earlier_temporary_name(e.target); earlier && !path_exists(tmp)) {
        tmp = *earlier;
      }
      if (path_exists(tmp)) {
        replaced.hold(e.target);
        try {
          rename_file(tmp, e.target);
        } catch (const Failure& f) {
          // What is in the way is the target, not its temporary.
          throw Failure("cannot replace", e.target, f.reason(), f.error());
        }
        replaced.let_go();
      }
    } else if (!e.conditional || (ahead && at < ahead->size() && (*ahead)[at] && (*ahead)[at]->holds_now())) {
      replaced.hold(e.target);
      remove_file(e.target);
      replaced.let_go();
    } else {
      // Deleted only while it is still the file the run read: a log the
      // tosser wrote since then stays, and so does something that is no
      // file at all. One that cannot be read now is not taken for a new
      // one: the step fails and is tried again. Hashed in pieces: a hub's
      // log is large.
      ContentHasher hash;
      LegacyContentHasher legacy;
      const ReadResult r = read_file_chunked(e.target, std::size_t{1} << 16, [&](std::string_view piece) {
        if (e.legacy_identity) {
          legacy.update(piece);
        } else {
          hash.update(piece);
        }
      });
      if (r.status == ReadStatus::unreadable && r.error != 0) {
        throw Failure("cannot read", e.target, r.reason, r.error);
      }
      const ContentIdentity now = e.legacy_identity ? legacy.finish() : hash.finish();
      if (r.status == ReadStatus::ok && now == e.identity) {
        replaced.hold(e.target);
        remove_file(e.target);
        replaced.let_go();
      }
    }
  }
}

JournalEntry entry_of(const FileChange& c) {
  JournalEntry e;
  e.target = c.target;
  if (!c.content && !c.produce) {
    e.op = 'D';
    if (c.only_if) {
      e.conditional = true;
      e.identity = *c.only_if;
    }
  }
  return e;
}

// Fsyncs, once each, the directories that hold `paths`: a rename, creation
// or deletion in a directory is durable only once the directory is synced.
// A directory that is gone holds no change to make durable.
void sync_directories_of(const std::vector<std::string>& paths) {
  std::set<std::string> done;
  for (const std::string& p : paths) {
    const std::size_t slash = p.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    if (done.insert(dir).second && path_exists(dir)) sync_directory_of(p);
  }
}

// The files a journal's entries change, and the journal itself.
std::vector<std::string> changed_paths(const std::vector<JournalEntry>& entries) {
  std::vector<std::string> paths = {kJournalName};
  for (const JournalEntry& e : entries) paths.push_back(e.target);
  return paths;
}

// Undoes a commit that failed before its journal became durable.
void abandon_uncommitted(const std::vector<std::string>& temporaries,
                         const std::vector<TransactionalChange>& transactions) {
  for (const TransactionalChange& t : transactions) t.abandon();
  try {
    remove_file(kJournalName);
    remove_file(temporary_name(kJournalName));
    for (const std::string& tmp : temporaries) remove_file(tmp);
  } catch (...) {
    // The next run's recovery removes what is left.
  }
}

// Fails unless the journal's roll-forward can carry out a step on `target`:
// it must name a file, and not the journal itself.
void check_journal_target(const std::string& target, const std::string& what) {
  const std::string base = target.substr(target.rfind('/') + 1);
  if (base.empty() || base == "." || base == "..") throw Failure(what, target, "not a file name", EINVAL);
  if (target == kJournalName || target == temporary_name(kJournalName)) {
    throw Failure(what, target, "it is the node directory's journal", EINVAL);
  }
}

}  // namespace

std::string redo_file_name(const std::string& target) { return temporary_name(target + "-redo"); }

void commit_changes(const std::vector<FileChange>& changes, const std::vector<TransactionalChange>& transactions,
                    const RedoHandlers& handlers) {
  if (changes.empty() && transactions.empty()) return;
  // Nothing may fail after the commit point for a reason that can be seen
  // before it.
  for (const FileChange& c : changes) {
    const char* what = c.content || c.produce ? "cannot replace" : "cannot delete";
    check_journal_target(c.target, what);
    check_replaceable(c.target, what);
  }
  // The files replaced and deleted have their pages freed beside the next
  // steps, not in them; all before the commit returns.
  LastReferences replaced;
  // A file to delete only if it is still the one read is checked ahead,
  // beside the writes; with one thread it is checked at its deletion only.
  AheadChecks ahead(changes.size() + transactions.size());
  if (thread_count() > 1) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const FileChange& c = changes[i];
      if (c.content || c.produce || !c.only_if) continue;
      try {
        ahead[transactions.size() + i] = std::make_unique<AheadCheck>(resolve_links(c.target), *c.only_if);
      } catch (...) {
        // Without a check ahead (a link that cannot be read fails the
        // commit below, as it would without one).
      }
    }
  }
  std::vector<JournalEntry> entries;
  std::vector<std::string> temporaries;
  try {
    std::vector<TemporaryContent> contents;
    std::vector<TemporaryContent> redo_contents;
    // Transactional changes first: once one is in, the roll-forward of the
    // rest needs no more than files. Their redo bytes are written last, so
    // that bytes still in the making hold no file up.
    for (const TransactionalChange& t : transactions) {
      JournalEntry e;
      e.op = 'X';
      e.target = t.target;
      e.kind = t.kind;
      e.change_id = t.identity;
      const std::string& bytes = t.redo;
      redo_contents.push_back(TemporaryContent{
          t.target + "-redo", t.produce_redo ? t.produce_redo : [&bytes](const PieceSink& sink) { sink(bytes); },
          false});
      temporaries.push_back(redo_file_name(t.target));
      entries.push_back(std::move(e));
    }
    // New contents are all written before any is synced: the disk then
    // writes them out together. The journal names the files the links
    // point to, so that it is carried out on them whatever the links do.
    for (const FileChange& c : changes) {
      JournalEntry e = entry_of(c);
      e.target = resolve_links(c.target);
      if (c.content) {
        const std::string& bytes = *c.content;
        contents.push_back(TemporaryContent{e.target, [&bytes](const PieceSink& sink) { sink(bytes); }, !c.fresh});
      } else if (c.produce) {
        contents.push_back(TemporaryContent{e.target, c.produce, !c.fresh});
      }
      if (c.content || c.produce) temporaries.push_back(temporary_name(e.target));
      entries.push_back(std::move(e));
    }
    for (TemporaryContent& c : redo_contents) contents.push_back(std::move(c));
    write_temporaries(contents, [&transactions] {
      for (const TransactionalChange& t : transactions) {
        if (t.prepare) t.prepare();
      }
    });
    // The journal becomes visible whole, by a rename, or not at all; once it
    // is durable the run is committed. The names of the temporaries it
    // points to are made durable first: a power loss may otherwise keep
    // the journal's rename and lose them.
    write_temporary(kJournalName, journal_text(entries));
    std::vector<std::string> written = temporaries;
    written.push_back(temporary_name(kJournalName));
    sync_directories_of(written);
    rename_file(temporary_name(kJournalName), kJournalName);
    sync_directory_of(kJournalName);
  } catch (...) {
    abandon_uncommitted(temporaries, transactions);
    throw;
  }
  // Committed. Each database commits its own transaction; the bytes to redo
  // it go once it is durable. One that cannot commit is rolled back and made
  // again from those bytes with the rest of the journal.
  for (const TransactionalChange& t : transactions) {
    try {
      t.commit();
      // The database's commit may end with a deletion in its directory
      // (SQLite's rollback journal); it must be durable before the bytes
      // that would make the change again go.
      sync_directory_of(t.target);
    } catch (const Failure&) {
      t.abandon();
      continue;
    }
    try {
      remove_file(redo_file_name(t.target));
    } catch (const Failure&) {
      // The journal's step finds the change in and removes them.
    }
  }
  // Carry the journal out. Every step can be repeated, so a step
  // that fails is tried once more; if that fails too, the journal stays and
  // the next run finishes the commit before it does anything else.
  for (int attempt = 0;; ++attempt) {
    try {
      apply_entries(entries, handlers, replaced, &ahead);
      sync_directories_of(changed_paths(entries));
      remove_file(kJournalName);
      return;
    } catch (const Failure& f) {
      if (attempt > 0) throw unfinished("commit left unfinished", f);
    }
  }
}

std::string journal_of(const std::vector<FileChange>& changes) {
  std::vector<JournalEntry> entries;
  for (const FileChange& c : changes) entries.push_back(entry_of(c));
  return journal_text(entries);
}

bool roll_forward_journal(const RedoHandlers& handlers) {
  const ReadResult journal = read_file(kJournalName);
  if (journal.status == ReadStatus::unreadable) {
    throw Failure("cannot read journal", kJournalName, journal.reason, journal.error);
  }
  if (journal.status != ReadStatus::ok) return false;
  try {
    const auto entries = parse_journal(journal.bytes);
    LastReferences replaced;
    if (entries) apply_entries(*entries, handlers, replaced);
    sync_directories_of(changed_paths(entries ? *entries : std::vector<JournalEntry>{}));
    remove_file(kJournalName);
  } catch (const Failure& f) {
    throw unfinished("cannot finish the commit of an earlier run", f);
  }
  return true;
}

std::vector<JournalTransaction> journal_transactions() {
  std::vector<JournalTransaction> out;
  const ReadResult journal = read_file(kJournalName);
  if (journal.status != ReadStatus::ok) return out;
  if (const auto entries = parse_journal(journal.bytes)) {
    for (const JournalEntry& e : *entries) {
      if (e.op == 'X') out.push_back(JournalTransaction{e.kind, e.target, e.change_id});
    }
  }
  return out;
}

}  // namespace kelvaron
