// Recording a counted log into the history, once: the log's rows and the
// run's identity go into the database in one transaction, so that a day
// that was recorded is known to be in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "history/database.h"
#include "history/log_day.h"
#include "platform/journal.h"

namespace kelvaron {

// The journal's name for a change to the history.
inline constexpr const char* kHistoryChangeKind = "history";

// A new identity for a run's change: 32 hexadecimal digits.
std::string new_run_identity();

// The ids of the area names and node addresses the history holds.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using KeyIds = std::unordered_map<std::string, std::int64_t, KeyHash, std::equal_to<>>;
struct HistoryKeys {
  KeyIds areas;
  KeyIds nodes;
};

// Reads the history's keys, and the last rows of its tables, where a new
// day goes: a history damaged there fails now, before the run writes
// anything, rather than at its commit.
HistoryKeys read_history_keys(HistoryDb& db);

// Adds the day's rows to the history in the open transaction of `db`
// (several logs of one day add up), with `run` as the log's identity; keys
// new to the history are added to it and to `keys`.
void record_log_day(HistoryDb& db, HistoryKeys& keys, const LogDay& day, std::string_view run);

// True when the history holds the log of run `run`.
bool holds_run(HistoryDb& db, std::string_view run);

// The journal's redo handlers of the node directory's databases: a history
// change left unfinished by a killed run is recorded, unless it is in. A
// history that is no longer there takes nothing.
RedoHandlers database_redo_handlers();

}  // namespace kelvaron
