// The import's state file: the counters it saw at the last import, so that
// the next one counts their growth. A few text lines (what it is of), then
// the rows in binary, in the order the tosser's file gives them, and a check
// sum.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "import/reading.h"

namespace kelvaron {

inline constexpr const char* kImportStateName = "kelvaron-import.state";

// A row of the state: its area and node (views into the state's text), and
// its messages, duplicates and sent.
struct StateRow {
  std::string_view area;
  std::string_view node;
  std::array<std::uint64_t, 3> counts{};
};

struct ImportState {
  std::string tosser;  // "hpt", "crashmail", "sbbsecho"
  std::string file;    // the statistics file, as an absolute path
  std::string areas;   // the digest of the area file last written
  std::shared_ptr<const std::string> text;  // the rows point into it
  std::string_view rows;                    // the rows, checked whole
  std::size_t row_count = 0;
};

// The rows of a state one after another, read where they stand.
class StateRows {
 public:
  explicit StateRows(const ImportState& state) : rest_(state.rows) {}
  // The next row; false after the last.
  bool next(StateRow& row);

 private:
  std::string_view rest_;
};

// Every row of a state.
std::vector<StateRow> state_rows(const ImportState& state);

// Appends a row as the state holds it.
void append_state_row(std::string& rows, const RowView& row);

// The state recording rows laid out by append_state_row, `count` of them;
// `areas` is the digest of the area file written with it. Handed to `sink`
// in pieces.
void state_pieces(const std::string& tosser, const std::string& file, const std::string& areas,
                  std::string_view rows, std::size_t count, const std::function<void(std::string_view)>& sink);

// The state text recording the counters of `reading`.
std::string encode_state(const std::string& tosser, const std::string& file, const std::string& areas,
                         const Reading& reading);
// The state in `text`; a text that is not a whole state file is a Failure
// naming `name`.
ImportState decode_state(std::string text, const std::string& name);

// A name as the state's text lines write it: every byte up to the space,
// '%' and every byte from 127 up as %XX.
std::string state_escaped(std::string_view s);

}  // namespace kelvaron
