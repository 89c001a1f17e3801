// The import's state file: the counters it saw at the last import, so that
// the next one counts their growth. Text, one row of counters a line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "import/reading.h"

namespace kelvaron {

inline constexpr const char* kImportStateName = "kelvaron-import.state";

struct ImportState {
  std::string tosser;  // "hpt", "crashmail", "sbbsecho"
  std::string file;    // the statistics file, as an absolute path
  // messages, duplicates, sent of every row, by row_key().
  std::unordered_map<std::string, std::array<std::uint64_t, 3>> counters;
};

// The key of a row in the state: its area and node.
std::string row_key(const CounterRow& row);

// The state recording the counters of `reading`.
ImportState state_of(const std::string& tosser, const std::string& file, const Reading& reading);

std::string encode_state(const ImportState& state);
// The state in `text`; a text that is not a whole state file is a Failure
// naming `name`.
ImportState decode_state(std::string_view text, const std::string& name);

}  // namespace kelvaron
