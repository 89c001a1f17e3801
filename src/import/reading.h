// What a tosser's statistics file holds, in the form the import works on:
// rows of counters that only grow while the tosser keeps its file, and the
// echo areas with their groups.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// One row of counters. A row with an area counts into that area (`msgs`
// messages, `dupes` duplicates); a row with a node counts into that node
// (`msgs` received, `dupes` duplicates among them, `sent` sent). A row may
// name both (a link of an area). The area is a view into the text it was
// read from, which the Reading keeps.
struct CounterRow {
  std::string_view area;
  std::string node;  // as the summary log carries it: "2:250/17", "2:250/17.1"
  std::uint64_t msgs = 0;
  std::uint64_t dupes = 0;
  std::uint64_t sent = 0;
  std::uint64_t start = 0;  // when the tosser began counting this row, where it says (see CountingStart)
  bool operator==(const CounterRow&) const = default;
};

// One row as a source hands it over, one at a time; the views hold while
// the call lasts.
struct RowView {
  std::string_view area;
  std::string_view node;
  std::uint64_t msgs = 0;
  std::uint64_t dupes = 0;
  std::uint64_t sent = 0;
  // A number the reader gives each node it tells apart, so that counting
  // needs no lookup by address: small and dense (0, 1, 2... in the order the
  // nodes first come, below kNodeNumbers); distinct numbers name distinct
  // addresses, and an address that has a number always comes with it.
  // kNoNodeNumber otherwise.
  std::uint32_t node_number = kNoNodeNumber;
  static constexpr std::uint32_t kNodeNumbers = 1U << 16;
  static constexpr std::uint32_t kNoNodeNumber = ~0U;
  // False where the reader knows the row's area to be that of the row
  // before it (the links of one area record), so that it is not compared.
  bool new_area = true;
  // When the tosser began counting this row, where it keeps that per row
  // (CrashMail, SBBSecho); 0 otherwise.
  std::uint64_t start = 0;
};
// Rows as a source hands them over: in its order, some at a time.
using RowSink = std::function<void(std::span<const RowView>)>;

inline RowView view_of(const CounterRow& r) {
  return RowView{r.area, r.node, r.msgs, r.dupes, r.sent, RowView::kNoNodeNumber, true, r.start};
}

// Hands `rows` to `sink`.
void hand_over(const std::vector<CounterRow>& rows, const RowSink& sink);

// An echo area of the tosser and its group as the tosser names it (a
// letter, a word, or empty when it has none); views into the texts read.
struct TosserArea {
  std::string_view tag;
  std::string_view group;
  bool operator==(const TosserArea&) const = default;
};

// When the tosser began counting, as its file shows it: seconds since 1970
// (the tosser's own time_t), 0 when it shows none. hpt keeps one start for
// the whole file; CrashMail and SBBSecho keep one per area (CrashMail per
// node too), of which the earliest and the latest are kept here.
struct CountingStart {
  std::uint64_t earliest = 0;
  std::uint64_t latest = 0;
  // For a file that shows no start yet: the day it was begun by, where it
  // says so (CrashMail's, at its noon); 0 otherwise. A file whose starts
  // are all gone since the last import was begun again.
  std::uint64_t begun = 0;
  // Takes in the start of one counter; 0 (none) is left out.
  void add(std::uint64_t start) {
    if (start == 0) return;
    if (earliest == 0 || start < earliest) earliest = start;
    if (start > latest) latest = start;
  }
};

// Told the file's start once it is known, before the first row is handed
// over.
using StartSink = std::function<void(const CountingStart&)>;

struct Reading {
  // The texts the rows and areas point into (a hub's file holds hundreds of
  // thousands of names: they are not copied).
  std::vector<std::shared_ptr<const std::string>> sources;
  std::vector<CounterRow> rows;
  std::vector<TosserArea> areas;  // in the tosser's order
  CountingStart start;
};

// A node address in the form the summary log carries it: zone:net/node, and
// ".point" only for a point.
std::string log_address(unsigned zone, unsigned net, unsigned node, unsigned point);

// The same for an address given as text: a "@domain" suffix and a point
// ".0" dropped; other text is kept as it is.
std::string log_address(std::string address);

}  // namespace kelvaron
