// What one counted summary log added, as the history keeps it: the day it
// was counted for, the log's identity, and the counts per area and per
// node (only those with traffic). Also the bytes that carry it through the
// node directory's journal, so that a killed run's day can be recorded by
// the next start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

struct AreaDay {
  std::string name;
  std::int64_t msgs = 0;
  std::int64_t dupes = 0;
};

struct NodeDay {
  std::string address;
  std::int64_t received = 0;
  std::int64_t dupes = 0;
  std::int64_t sent = 0;
};

struct LogDay {
  int day = 0;  // YYYYMMDD
  std::uint64_t log_size = 0;
  std::uint64_t log_hash = 0;
  std::string counted_at;  // "YYYY-MM-DD HH:MM:SS", universal time
  std::vector<AreaDay> areas;
  std::vector<NodeDay> nodes;
};

std::string encode_log_day(const LogDay& day);
// Nothing when the bytes are not a whole, undamaged encoding.
std::optional<LogDay> decode_log_day(std::string_view bytes);

}  // namespace kelvaron
