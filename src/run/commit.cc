#include "run/commit.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

constexpr const char* kJournalMagic = "KELVARON-JOURNAL 1";

// Every file the commit may create, replace or delete; their temporaries are
// the only ones a killed run can leave behind.
constexpr const char* kWorkingFiles[] = {kConfigName, kConfsName, kNodesName, kJournalName};

struct JournalEntry {
  char op = 'R';          // 'R' rename temporary over target, 'D' delete
  std::string target;
  bool conditional = false;
  ContentIdentity identity;
};

std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
  return buf;
}

std::string journal_text(const std::vector<JournalEntry>& entries) {
  std::string body = std::string(kJournalMagic) + "\n";
  for (const JournalEntry& e : entries) {
    if (e.op == 'R') {
      body += "R " + e.target + "\n";
    } else if (e.conditional) {
      body += "D " + e.target + " " + std::to_string(e.identity.size) + " " + hex64(e.identity.hash) + "\n";
    } else {
      body += "D " + e.target + " - -\n";
    }
  }
  return body + "END " + hex64(ContentIdentity::of(body).hash) + "\n";
}

// The entries of a complete journal; nothing when it is damaged or partial.
std::optional<std::vector<JournalEntry>> parse_journal(const std::string& text) {
  const std::size_t end = text.rfind("END ");
  if (end == std::string::npos) return std::nullopt;
  const std::string body = text.substr(0, end);
  if (text.substr(end) != "END " + hex64(ContentIdentity::of(body).hash) + "\n") return std::nullopt;
  std::istringstream in(body);
  std::string line;
  if (!std::getline(in, line) || line != kJournalMagic) return std::nullopt;
  std::vector<JournalEntry> entries;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    JournalEntry e;
    std::string op, size, hash;
    fields >> op >> e.target;
    if (op == "R") {
      e.op = 'R';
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
    entries.push_back(e);
  }
  return entries;
}

void apply_entries(const std::vector<JournalEntry>& entries) {
  for (const JournalEntry& e : entries) {
    if (e.op == 'R') {
      const std::string tmp = temporary_name(e.target);
      if (path_exists(tmp)) rename_file(tmp, e.target);
    } else if (!e.conditional) {
      remove_file(e.target);
    } else {
      ContentHasher hash;
      const ReadResult r = read_file_chunked(e.target, std::size_t{1} << 20, [&hash](std::string_view piece) {
        hash.update(piece);
      });
      if (r.status == ReadStatus::ok && hash.finish() == e.identity) remove_file(e.target);
    }
  }
}

// Removes the temporaries of the working files; true when there was one.
bool remove_stray_temporaries() {
  bool removed = false;
  for (const char* name : kWorkingFiles) {
    const std::string tmp = temporary_name(name);
    if (path_exists(tmp)) {
      remove_file(tmp);
      removed = true;
    }
  }
  return removed;
}

void abandon_uncommitted() {
  try {
    remove_file(kJournalName);
    remove_stray_temporaries();
  } catch (...) {
    // The next run's recovery removes what is left.
  }
}

}  // namespace

void commit_changes(const std::vector<FileChange>& changes) {
  if (changes.empty()) return;
  std::vector<JournalEntry> entries;
  try {
    for (const FileChange& c : changes) {
      JournalEntry e;
      e.target = c.target;
      if (c.content) {
        write_temporary(c.target, *c.content);
      } else if (c.produce) {
        write_temporary_pieces(c.target, c.produce);
      } else {
        e.op = 'D';
        if (c.only_if) {
          e.conditional = true;
          e.identity = *c.only_if;
        }
      }
      entries.push_back(e);
    }
    // The journal becomes visible whole, by a rename, or not at all; once it
    // is durable the run is committed.
    write_temporary(kJournalName, journal_text(entries));
    rename_file(temporary_name(kJournalName), kJournalName);
    sync_directory_of(kJournalName);
  } catch (...) {
    abandon_uncommitted();
    throw;
  }
  // Committed: carry the journal out. Every step can be repeated, so a step
  // that fails is tried once more; if that fails too, the journal stays and
  // the next run finishes the commit before it does anything else.
  for (int attempt = 0;; ++attempt) {
    try {
      apply_entries(entries);
      sync_directory_of(kJournalName);
      remove_file(kJournalName);
      return;
    } catch (const Failure& f) {
      if (attempt > 0) {
        throw Failure("commit left unfinished", kJournalName,
                      std::string(f.what()) + "; the next run finishes it");
      }
    }
  }
}

template <class File>
static void stage_stats(std::vector<FileChange>& out, const StagedStats<File>& st, const char* name) {
  if (!st.loaded) return;
  if (!st.exists) {
    if (st.existed_on_disk) out.push_back(FileChange{name, std::nullopt, std::nullopt});
    return;
  }
  // The image is encoded in pieces, once to compare it with what was read
  // (only when the sizes agree) and once more while it is written.
  if (st.existed_on_disk && st.file.encoded_size() == st.disk.size) {
    ContentHasher hash;
    st.file.encode_pieces([&hash](std::string_view piece) { hash.update(piece); });
    if (hash.finish() == st.disk) return;
  }
  FileChange change{name, std::nullopt, std::nullopt};
  change.produce = [&file = st.file](const PieceSink& sink) { file.encode_pieces(sink); };
  out.push_back(std::move(change));
}

std::vector<FileChange> staged_changes(const RunState& s) {
  std::vector<FileChange> out;
  if (s.new_config) out.push_back(FileChange{kConfigName, *s.new_config, std::nullopt});
  stage_stats(out, s.confs, kConfsName);
  stage_stats(out, s.nodes, kNodesName);
  if (s.delete_summary) out.push_back(FileChange{kSummaryName, std::nullopt, s.summary_identity});
  return out;
}

void commit_run(const RunState& s) { commit_changes(staged_changes(s)); }

void recover_node_directory() {
  bool changed = false;
  const ReadResult journal = read_file(kJournalName);
  if (journal.status == ReadStatus::unreadable) throw Failure("cannot read journal", kJournalName, journal.reason);
  if (journal.status == ReadStatus::ok) {
    if (const auto entries = parse_journal(journal.bytes)) apply_entries(*entries);
    sync_directory_of(kJournalName);
    remove_file(kJournalName);
    changed = true;
  }
  if (remove_stray_temporaries()) changed = true;
  if (changed) sync_directory_of(kJournalName);
}

}  // namespace kelvaron
