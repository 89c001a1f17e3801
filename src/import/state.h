// The import's state file: the counters it saw at the last import, so that
// the next one counts their growth, and what it knew of the files it read
// and wrote then. A few text lines, then the rows in binary, in the order
// the tosser's file gives them (each address written once, in a table; each
// area once for the rows that follow it), and a check sum.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/reading.h"
#include "platform/content_hash.h"
#include "platform/huge_pages.h"
#include "platform/varint.h"

namespace kelvaron {

inline constexpr const char* kImportStateName = "kelvaron-import.state";

// A row of the state: its area and node (views into the state's text), and
// its messages, duplicates and sent.
struct StateRow {
  std::string_view area;
  std::string_view node;
  std::array<std::uint64_t, 3> counts{};
  std::uint32_t node_ref = 0;  // the node's place in the state's address table, from 1; 0 for none
  bool first_of_area = false;  // the first row of its area (the row before it is of another)
};

// The state's text lines.
struct StateHead {
  std::string tosser;  // "hpt", "crashmail", "sbbsecho"
  std::string file;    // the statistics file, as an absolute path
  // The latest start of the tosser's counting that the file showed (see
  // CountingStart); 0 for none. A file that shows a start later than this
  // started its counters again.
  std::uint64_t counting_start = 0;
  std::string areas;   // the digest of the area file last written, and its name
  // What the tosser's configuration gave: the digest of its files' contents
  // and of the group options ("none" without one), the files (the one named
  // first, then those it includes), its pseudo-areas (upper case) and the
  // group names that got no letter. An import whose configuration still has
  // that digest takes them from here instead of parsing it again.
  std::string config = "none";
  std::vector<std::string> config_files;
  std::vector<std::string> pseudo;
  std::vector<std::string> unmapped;
  bool operator==(const StateHead&) const = default;
};

// A head of the tosser and file named, and nothing else yet.
inline StateHead state_head(std::string tosser, std::string file, std::string areas = {}) {
  StateHead h;
  h.tosser = std::move(tosser);
  h.file = std::move(file);
  h.areas = std::move(areas);
  return h;
}

struct ImportState {
  StateHead head;
  std::string name;                         // the state file, for errors
  std::shared_ptr<const std::string> text;  // the rows point into it
  std::vector<std::string_view> nodes;      // the address table
  std::string_view rows;                    // the rows (read as they are used)
  std::size_t row_count = 0;
  std::size_t area_count = 0;  // areas of the rows (an area that comes again counts again)
  // What made the head's digests of the areas and the configuration (a
  // state of an earlier layout keeps those of the earlier hash).
  DigestHash digests = DigestHash::xxh3;
  // The address of a row's node_ref.
  std::string_view node_of(std::uint32_t node_ref) const { return node_ref == 0 ? std::string_view() : nodes[node_ref - 1]; }
};

// How the rows are laid out: per area a varint length and its name, then
// per row a varint reference to its node (1 for none, 2 and up the address
// table's entries) and three varint counters; a reference 0 ends the area.
namespace state_layout {
inline constexpr std::uint64_t kEndOfArea = 0;
inline constexpr std::uint64_t kNoNode = 1;
inline constexpr std::uint64_t kFirstNode = 2;
inline constexpr std::ptrdiff_t kLongestRow = 4 * 10;  // four varints of ten bytes at most
}  // namespace state_layout

// The rows of a state one after another, read where they stand.
class StateRows {
 public:
  explicit StateRows(const ImportState& state) : nodes_(state.nodes), rest_(state.rows) {}
  // The next row; false after the last, or at bytes that hold none
  // (`damaged` then tells).
  bool next(StateRow& row) { return read<true>(row); }
  // The same without the row's node address (ImportState::node_of gives it).
  bool next_without_node(StateRow& row) { return read<false>(row); }
  bool damaged() const { return damaged_; }

 private:
  template <bool kWithNode>
  bool read(StateRow& row);
  bool fail() {
    damaged_ = true;
    return false;
  }

  const std::vector<std::string_view>& nodes_;
  std::string_view rest_;
  std::string_view area_;
  bool in_area_ = false;
  bool damaged_ = false;
};

// Every row of a state; a state whose rows are damaged, or fewer or more
// than it says, is a Failure.
std::vector<StateRow> state_rows(const ImportState& state);

// The rows of a new state, laid out as they come.
class StateWriter {
 public:
  // Room for about `bytes` of rows, in huge pages.
  void reserve(std::size_t bytes);
  // Adds a row; `same_area` says that its area is that of the row added
  // before it (the caller compares them once for all that needs to know).
  // For a node the reader numbers, `ref` is where the caller keeps the
  // node's place in the address table (0 until its first row): its address
  // is then never looked up.
  void add(const RowView& row, bool same_area, std::uint32_t* ref = nullptr);
  std::size_t row_count() const { return rows_; }
  // The area of the row added last (empty before the first).
  std::string_view last_area() const { return std::string_view(rows_text_.data() + area_at_, area_size_); }
  // The state file with `head` and these rows, handed to `sink` in pieces.
  void pieces(const StateHead& head, const std::function<void(std::string_view)>& sink) const;

 private:
  std::uint32_t node_ref(const RowView& row, std::uint32_t* ref);
  std::uint32_t new_node_ref(const RowView& row, bool numbered);

  std::string table_;  // the addresses
  std::uint32_t nodes_ = 0;
  ByteRoom rows_text_;  // `used_` bytes of it are rows
  std::size_t used_ = 0;
  bool in_area_ = false;
  std::size_t area_at_ = 0;  // where the last area's name stands in rows_text_
  std::size_t area_size_ = 0;
  std::size_t areas_ = 0;
  std::unordered_map<std::string, std::uint32_t> ref_by_address_;
  std::size_t rows_ = 0;
};

// The state text recording `head` and the counters of `reading`.
std::string encode_state(const StateHead& head, const Reading& reading);
// The state in `text`: its head and address table read, all of it checked
// against its check sum; a text that is not a whole state file is a Failure
// naming `name`. Its rows are read as they are used.
ImportState decode_state(std::string text, const std::string& name);

// A varint at `p` where at least ten bytes follow; nothing when it is longer.
inline const char* varint_with_room(const char* p, std::uint64_t& v) {
  auto byte = static_cast<unsigned char>(*p++);
  v = byte & 0x7f;
  for (int shift = 7; byte & 0x80; shift += 7) {
    if (shift >= 64) return nullptr;
    byte = static_cast<unsigned char>(*p++);
    v |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
  }
  return p;
}

template <bool kWithNode>
inline bool StateRows::read(StateRow& row) {
  using namespace state_layout;
  row.first_of_area = false;
  const char* p = rest_.data();
  const char* const end = p + rest_.size();
  for (;;) {
    if (!in_area_) {
      if (p == end) return false;
      std::uint64_t n = 0;
      p = get_varint(p, end, n);
      if (p == nullptr || static_cast<std::uint64_t>(end - p) < n) return fail();
      area_ = std::string_view(p, static_cast<std::size_t>(n));
      p += n;
      in_area_ = true;
      row.first_of_area = true;
    }
    std::uint64_t ref = 0;
    const bool room = end - p >= kLongestRow;
    p = room ? varint_with_room(p, ref) : get_varint(p, end, ref);
    if (p == nullptr) return fail();
    if (ref == kEndOfArea) {
      in_area_ = false;
      rest_ = std::string_view(p, static_cast<std::size_t>(end - p));
      continue;
    }
    if (ref != kNoNode && ref - kFirstNode >= nodes_.size()) return fail();
    for (std::uint64_t& c : row.counts) {
      p = room ? varint_with_room(p, c) : get_varint(p, end, c);
      if (p == nullptr) return fail();
    }
    rest_ = std::string_view(p, static_cast<std::size_t>(end - p));
    row.area = area_;
    if constexpr (kWithNode) {
      row.node = ref == kNoNode ? std::string_view() : nodes_[static_cast<std::size_t>(ref - kFirstNode)];
    }
    row.node_ref = static_cast<std::uint32_t>(ref - kNoNode);
    return true;
  }
}

inline std::uint32_t StateWriter::node_ref(const RowView& row, std::uint32_t* ref) {
  if (ref != nullptr && *ref != 0) return *ref;
  if (row.node.empty()) return static_cast<std::uint32_t>(state_layout::kNoNode);
  const std::uint32_t r = new_node_ref(row, ref != nullptr);
  if (ref != nullptr) *ref = r;
  return r;
}

inline void StateWriter::add(const RowView& row, bool same_area, std::uint32_t* ref) {
  using namespace state_layout;
  // Room for an area's end, its name and a row.
  const std::size_t need = used_ + 1 + 10 + kLongestRow + (same_area ? 0 : row.area.size());
  if (need > rows_text_.size()) rows_text_.reserve(std::max(need, 2 * rows_text_.size()), used_);
  char* const start = rows_text_.data() + used_;
  char* p = start;
  if (!same_area || !in_area_) {
    if (in_area_) *p++ = static_cast<char>(kEndOfArea);
    p = put_varint(p, row.area.size());
    area_at_ = used_ + static_cast<std::size_t>(p - start);
    area_size_ = row.area.size();
    p = std::copy(row.area.begin(), row.area.end(), p);
    in_area_ = true;
    ++areas_;
  }
  p = put_varint(p, node_ref(row, ref));
  p = put_varint(p, row.msgs);
  p = put_varint(p, row.dupes);
  p = put_varint(p, row.sent);
  used_ += static_cast<std::size_t>(p - start);
  ++rows_;
}

}  // namespace kelvaron
