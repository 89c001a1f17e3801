// The day an import writes: the growth of the tosser's counters as the
// traffic of areas and nodes, and the summary log that carries it in the
// layout kelvaron reads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/reading.h"
#include "import/state.h"
#include "platform/clock.h"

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

struct DayFigures {
  std::vector<DayArea> areas;  // with traffic, in the tosser's order
  std::vector<DayNode> nodes;
  bool empty() const { return areas.empty() && nodes.empty(); }
};

// Area names longer than the summary log's column are cut the way kelvaron
// cuts them; node addresses likewise.
inline constexpr std::size_t kLogAreaName = 50;
inline constexpr std::size_t kLogNodeAddress = 24;

// The growth of every row of `now` since `before` (the same tosser and
// file): a counter that went down
// (the tosser's file was started again, an area removed and added again)
// counts its new value; a row `before` does not know counts whole.
// The growth of one row's counters.
struct Growth {
  std::uint64_t msgs = 0;
  std::uint64_t dupes = 0;
  std::uint64_t sent = 0;
  bool operator==(const Growth&) const = default;
};
std::vector<Growth> growth_since(const std::vector<CounterRow>& rows, const ImportState& before);

// The day's traffic of the rows: per area (the names cut) and per node,
// leaving out those without any. `notes` receives a line for every two
// names that end up equal once cut.
// With no `growth`, the rows' counters themselves (everything the file holds).
DayFigures day_figures(const std::vector<CounterRow>& rows, const std::vector<Growth>* growth,
                       std::vector<std::string>& notes);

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

}  // namespace kelvaron
