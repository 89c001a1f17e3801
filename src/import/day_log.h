// The day an import writes: the growth of the tosser's counters as the
// traffic of areas and nodes, and the summary log that carries it in the
// layout kelvaron reads.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/reading.h"
#include "import/state.h"
#include "platform/clock.h"
#include "platform/huge_pages.h"

namespace kelvaron {

struct DayArea {
  std::string name;
  std::int64_t msgs = 0;
  std::int64_t dupes = 0;
  bool operator==(const DayArea&) const = default;
};

struct DayNode {
  std::string address;
  std::int64_t received = 0;
  std::int64_t dupes = 0;
  std::int64_t sent = 0;
  bool operator==(const DayNode&) const = default;
};

// A hub's day holds a hundred thousand areas: laid out in huge pages.
using DayAreas = std::vector<DayArea, HugePageAllocator<DayArea>>;
using DayNodes = std::vector<DayNode, HugePageAllocator<DayNode>>;

struct DayFigures {
  DayAreas areas;  // with traffic, in the tosser's order
  DayNodes nodes;
  bool empty() const { return areas.empty() && nodes.empty(); }
};

// Area names longer than the summary log's column are cut the way kelvaron
// cuts them; node addresses likewise.
inline constexpr std::size_t kLogAreaName = 50;
inline constexpr std::size_t kLogNodeAddress = 24;

// True for an area name the summary log cannot carry: empty, or holding a
// byte that ends its line (CR, LF) or its text (Ctrl-Z).
inline bool log_cannot_carry(std::string_view area) {
  if (area.empty()) return true;
  // A hub's file has a hundred thousand tags: eight bytes at a time first
  // (a word with no byte below 32 holds none of those), then byte by byte
  // from the first word that may.
  std::size_t at = 0;
  for (; at + 8 <= area.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, area.data() + at, 8);
    if (((word - 0x2020202020202020ULL) & ~word & 0x8080808080808080ULL) != 0) break;
  }
  constexpr std::uint32_t kLineOrTextEnd = 1U << '\r' | 1U << '\n' | 1U << 0x1a;
  for (; at < area.size(); ++at) {
    const auto c = static_cast<unsigned char>(area[at]);
    if (c < 32 && (kLineOrTextEnd >> c & 1U) != 0) return true;
  }
  return false;
}

// The growth of one row's counters.
struct Growth {
  std::uint64_t msgs = 0;
  std::uint64_t dupes = 0;
  std::uint64_t sent = 0;
  bool operator==(const Growth&) const = default;
};

// A day counted from the tosser's rows, handed over an area at a time: the
// growth of each row since `before` (a row `before` does not know counts
// whole; with no `before`, every row counts whole), summed per area (names
// cut as kelvaron cuts them) and per node; and the new state's rows, with
// the rows of `before` that the file no longer shows kept as they were (an
// area that comes back counts only its growth). A row whose own start is
// later than the latest start `before` kept was made again since: it counts
// whole. Otherwise a counter lower than in `before` is a Failure naming
// `file`, the row and both values: only a tosser that started again
// (count_from_zero) counts it. A `before` whose rows turn out damaged is a
// Failure.
class DayCount {
 public:
  // Looks a std::string key up by a view, building no string.
  struct ViewHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  explicit DayCount(const ImportState* before, std::string file = {});
  DayCount(const DayCount&) = delete;
  DayCount& operator=(const DayCount&) = delete;

  // The tosser started its counters again: every row counts whole, and the
  // new state holds only the file's rows. Before the first row.
  void count_from_zero();

  // Counts rows as a RowSink hands them over.
  void add(std::span<const RowView> rows);
  // Counts one row; returns its growth.
  Growth add(const RowView& row);

  // The areas and nodes with traffic, in the tosser's order; `notes` gets a
  // line for every two names that end up equal once cut. The new state then
  // holds the rows of `before` not seen as well. Call once, after the rows.
  DayFigures figures(std::vector<std::string>& notes);
  // The rows as the new state holds them.
  const StateWriter& new_state() const { return new_state_; }

 private:
  struct Numbered;
  Growth add_row(const RowView& row, bool same_area);
  void begin_area(std::string_view area);
  // `known`: what is known of the row's node when the reader numbers it.
  bool counts_before(const RowView& row, Numbered* known, bool same_area, std::array<std::uint64_t, 3>& counts);
  bool next_is(const RowView& row, Numbered* known, bool same_area);
  void advance();
  const StateRow* find_out_of_order(const RowView& row);
  [[noreturn]] void went_down(const RowView& row, const std::array<std::uint64_t, 3>& old) const;
  void keep_unseen_rows();

  const ImportState* before_;
  std::uint64_t kept_start_ = 0;  // the latest start `before` kept
  std::string file_;
  std::optional<StateRows> cursor_;
  StateRow next_;
  bool have_next_ = false;
  std::size_t consumed_ = 0;  // rows of `before` matched in order
  std::vector<StateRow> all_;  // the rows of `before`, once they are out of order
  std::vector<bool> seen_;     // which of them the file showed
  std::unordered_map<std::string, std::size_t> index_;
  std::size_t after_ = 0;
  DayFigures all_figures_;
  std::unordered_map<std::string, std::size_t, ViewHash, std::equal_to<>> node_at_;
  // What is known of a node the reader numbers, by its number: all that a
  // row of it needs, together.
  static constexpr std::uint32_t kUnknown = ~0U;
  struct Numbered {
    std::uint32_t old_ref = kUnknown;  // its place in the state's address table
    std::uint32_t new_ref = 0;         // and in the new state's (0 until its first row)
    std::uint32_t figure = kUnknown;   // its place among the day's nodes
    std::int64_t received = 0;         // its counts, added to the day's node at the end
    std::int64_t dupes = 0;
    std::int64_t sent = 0;
  };
  std::vector<Numbered> numbered_;
  Numbered& numbered(std::uint32_t number);
  std::size_t day_node(std::string_view address, bool numbered);
  std::unordered_map<std::string, std::size_t> cut_at_;
  std::unordered_map<std::string, std::string> first_tag_;
  std::vector<std::string> notes_;
  std::size_t rows_ = 0;
  // The area being summed, at current_at_ among the day's areas; its name
  // whole only when it is longer than they keep.
  std::size_t current_at_ = 0;
  std::string current_long_area_;
  bool current_is_long_ = false;
  StateWriter new_state_;
};

// The growth of every row since `before`.
std::vector<Growth> growth_since(const std::vector<CounterRow>& rows, const ImportState& before);

// The day's traffic of the rows counted whole.
DayFigures day_figures(const std::vector<CounterRow>& rows, std::vector<std::string>& notes);

// Adds the figures of `more` to `into`, by name and address.
void add_figures(DayFigures& into, const DayFigures& more);

// The summary log of `day` holding `figures`: a date line with the day's
// weekday, four header lines, the area list and its terminator, the
// received and the sent node list. A count too wide for its column is
// split over lines of the same area or node, which kelvaron adds up.
std::string summary_log_text(const CivilDate& day, const DayFigures& figures, std::string_view tosser);
// The same, handed to `sink` in pieces.
void summary_log_pieces(const CivilDate& day, const DayFigures& figures, std::string_view tosser,
                        const std::function<void(std::string_view)>& sink);

// A summary log's day and figures, read as kelvaron reads them; nothing
// when it has no date line.
struct PendingLog {
  std::string day;  // YYMMDD
  DayFigures figures;
};
std::optional<PendingLog> read_pending_log(std::string_view bytes);

// The YYMMDD of a day.
std::string stored_date(const CivilDate& day);
// A stored day YYMMDD as YYYY-MM-DD (the year through the century window);
// as it stands when it is no such day.
std::string stored_date_text(const std::string& yymmdd);

// A summary log in the node directory that kelvaron has not counted yet:
// one of `day` has its counts added to `figures` (the import's log takes
// them over); one of another day, or one without a date line, is a Failure
// (it must be counted first).
void add_pending_log(const CivilDate& day, DayFigures& figures);

}  // namespace kelvaron
