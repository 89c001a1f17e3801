// Recording a counted log into the history, once: the log's rows and the
// run's identity go into the database in one transaction, so that a day
// that was recorded is known to be in.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/database.h"
#include "history/log_day.h"
#include "platform/content_hash.h"
#include "platform/journal.h"
#include "platform/varint.h"

namespace kelvaron {

// The journal's name for a change to the history.
inline constexpr const char* kHistoryChangeKind = "history";

enum class KeyTable { areas, nodes };

// A new identity for a run's change: 32 hexadecimal digits.
std::string new_run_identity();

// The history's ids of `keys` (in any order), 0 for those it does not hold:
// one pass over the history's keys in the order of their bytes, merged with
// the keys sorted the same way (the statistics files mostly are).
std::vector<std::int64_t> history_ids(HistoryDb& db, KeyTable table, const std::vector<std::string_view>& keys);

// The ids of a statistics file's keys in file order, as the history keeps
// them for the next run: the run that records a day stores the ids of the
// keys in the order its statistics files are left in, with a hash of that
// key sequence, so that the next run finds every id without reading the
// history's keys, as long as the files and the history's keys are as they
// were left.
class KeySequenceHash {
 public:
  // Each key after its length (a varint). The bytes go to the hasher a
  // piece of some kilobytes at a time, written into the piece through a
  // pointer: a hub's files have over a hundred thousand short keys.
  void add(std::string_view key) {
    if (kPiece - used_ < key.size() + kLengthRoom) {
      flush();
      if (kPiece < key.size() + kLengthRoom) {
        add_long(key);
        return;
      }
    }
    char* p = put_varint(pending_.data() + used_, key.size());
    if (!key.empty()) std::memcpy(p, key.data(), key.size());
    used_ = static_cast<std::size_t>(p - pending_.data()) + key.size();
  }
  std::uint64_t finish();

 private:
  static constexpr std::size_t kPiece = 16 << 10;
  static constexpr std::size_t kLengthRoom = 10;  // the longest varint
  void flush();
  void add_long(std::string_view key);

  ContentHasher hasher_;
  std::array<char, kPiece> pending_;
  std::size_t used_ = 0;
};
std::optional<std::vector<std::int64_t>> cached_ids(HistoryDb& db, KeyTable table, std::uint64_t keys_hash,
                                                    std::size_t count);
// The same in two steps, so that the history can be read before the files'
// keys are hashed: the ids kept for the next run, when the history's keys
// are still those they were kept with (empty otherwise), and then those ids
// when they are of exactly `count` keys whose sequence has `keys_hash`.
struct KeptIds {
  std::string keys_hash;  // as stored
  std::vector<std::int64_t> ids;
  bool found = false;
};
KeptIds kept_ids(HistoryDb& db, KeyTable table);
std::optional<std::vector<std::int64_t>> kept_ids_for(KeptIds kept, std::uint64_t keys_hash, std::size_t count);
// In the open transaction.
void store_cached_ids(HistoryDb& db, KeyTable table, std::uint64_t keys_hash, const std::vector<std::int64_t>& ids);

// The highest id of the history's areas or nodes (0 for none).
std::int64_t highest_id(HistoryDb& db, KeyTable table);

// Reads the last rows of the history's tables, where a new day goes: a
// history damaged there fails now, before the run writes anything, rather
// than at its commit.
void check_history_ends(HistoryDb& db);

// Adds the day's rows to the history in the open transaction of `db`
// (several logs of one day add up), with `run` as the log's identity. Rows
// without an id get the id of their key, which is added when the history
// does not hold it yet.
void record_log_day(HistoryDb& db, LogDay& day, std::string_view run);

// True when the history holds the log of run `run`.
bool holds_run(HistoryDb& db, std::string_view run);

// True when the node directory's journal names a day for the history `db`
// that it does not hold yet: a run killed past its commit point counted it,
// and the next program that changes the directory records it.
bool day_pending_in_journal(HistoryDb& db);

// The journal's redo handlers of the node directory's databases: a history
// change left unfinished by a killed run is recorded, unless it is in. A
// history that is no longer there takes nothing.
RedoHandlers database_redo_handlers();

}  // namespace kelvaron
