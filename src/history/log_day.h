// What one counted summary log added, as the history keeps it: the day it
// was counted for, the log's identity, and the counts per area and per
// node (only those with traffic). Also the bytes that carry it through the
// node directory's journal, so that a killed run's day can be recorded by
// the next start.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// A row's key is its id in the history; a row whose key the history does
// not hold yet has id 0 and a NewKey that names it (the recording adds it).
struct AreaDay {
  std::int64_t id = 0;
  std::int64_t msgs = 0;
  std::int64_t dupes = 0;
};

struct NodeDay {
  std::int64_t id = 0;
  std::int64_t received = 0;
  std::int64_t dupes = 0;
  std::int64_t sent = 0;
};

struct NewKey {
  std::size_t row = 0;      // the row in `areas` or `nodes`
  std::string_view key;     // its name or address
  std::size_t position = 0; // where the caller keeps the key (not encoded)
};

struct LogDay {
  int day = 0;  // YYYYMMDD
  std::uint64_t log_size = 0;
  std::uint64_t log_hash = 0;
  std::string counted_at;  // "YYYY-MM-DD HH:MM:SS", universal time
  // The history's highest area and node ids when the rows' ids were taken:
  // the ids hold for a history whose keys are still those.
  std::int64_t area_max_id = 0;
  std::int64_t node_max_id = 0;
  std::vector<AreaDay> areas;
  std::vector<NodeDay> nodes;
  std::vector<NewKey> new_areas;
  std::vector<NewKey> new_nodes;
  // Where the new keys live when nothing else holds them (a deque: what it
  // holds never moves).
  std::deque<std::string> owned;
};

std::string encode_log_day(const LogDay& day);
// Nothing when the bytes are not a whole, undamaged encoding, or one whose
// new keys do not name rows without an id. The new keys live in the day
// itself.
std::optional<LogDay> decode_log_day(std::string_view bytes);

}  // namespace kelvaron
