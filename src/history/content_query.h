// Reading the content tables over a window of days and a choice of areas:
// the posters, subjects, software and the hours and weekdays written, each
// summed over the window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/database.h"
#include "history/window.h"

namespace kelvaron {

// How the names of a choice of areas find the history's areas: byte for
// byte (names the history gave), or as a sysop names an echo, ASCII letters
// in either case (every area so spelt).
enum class AreaMatch { exact, any_case };

struct ContentFilter {
  Window window;
  std::vector<std::string> areas;  // names; empty: every area
  AreaMatch match = AreaMatch::exact;
};

// The window of `days` days that ends at the latest day of the history
// (a counted log or an import of the bases); nothing when it holds none.
std::optional<Window> content_window(HistoryDb& db, int days);

// The ids of the named areas (with AreaMatch::any_case, of every area each
// name matches); a Failure naming the first that matches none.
std::vector<std::int64_t> area_ids_of(HistoryDb& db, const std::vector<std::string>& names,
                                      AreaMatch match = AreaMatch::exact);

struct PosterTotal {
  std::string name;
  std::string address;
  std::int64_t msgs = 0;
  std::int64_t text_bytes = 0;
  std::int64_t quoted_bytes = 0;
};

struct NamedTotal {
  std::string name;
  std::int64_t msgs = 0;
};

// The sum of every row, and the leading rows in their order.
template <class Row>
struct Ranking {
  std::vector<Row> rows;
  std::int64_t msgs = 0;          // of all rows, listed or not
  std::int64_t text_bytes = 0;    // posters only
  std::int64_t quoted_bytes = 0;  // posters only
  std::int64_t count = 0;         // how many rows there are in all
};

// Several choices of areas over one window, each read in the same scan of
// a table: the page's whole node and its busiest areas.
struct ContentChoices {
  Window window;
  std::vector<std::vector<std::string>> choices;  // each as ContentFilter::areas
  AreaMatch match = AreaMatch::exact;
};

// Most messages first, then by name and address (bytes); at most `limit`.
Ranking<PosterTotal> poster_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit);
std::vector<Ranking<PosterTotal>> poster_rankings(HistoryDb& db, const ContentChoices& c, std::size_t limit);
// The largest quoted share of their text first (then most messages, then
// by name), among posters with at least `min_msgs` messages.
Ranking<PosterTotal> quoter_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit, std::int64_t min_msgs);
// Most messages first, then by the subject's or software's bytes. Subjects
// that differ only in ASCII case are one subject, shown as it was spelt in
// the most messages of the choice (of those, the first in byte order).
Ranking<NamedTotal> subject_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit);
Ranking<NamedTotal> software_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit);
std::vector<Ranking<NamedTotal>> subject_rankings(HistoryDb& db, const ContentChoices& c, std::size_t limit);

// Messages by weekday written (0 = Sunday) and hour.
using HourGrid = std::array<std::array<std::int64_t, 24>, 7>;
HourGrid hour_grid(HistoryDb& db, const ContentFilter& f);
std::vector<HourGrid> hour_grids(HistoryDb& db, const ContentChoices& c);

}  // namespace kelvaron
