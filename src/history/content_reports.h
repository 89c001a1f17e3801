// kelvaron-history posters, subjects, quoters, software, hours and
// weekdays: the content tables over the last N days, as a text table in
// the frame of the reports or as CSV.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/database.h"

namespace kelvaron {

enum class ContentList { posters, subjects, quoters, software, hours, weekdays };

// The command's name of a list, and the list of a name.
const char* content_list_name(ContentList list);
std::optional<ContentList> content_list_of(std::string_view name);

struct ContentOptions {
  ContentList list = ContentList::posters;
  int days = 7;
  std::vector<std::string> areas;  // empty: every area
  // At most this many lines; hours and weekdays list every one, in their
  // order, unless a limit is given (then the busiest, busiest first).
  std::optional<std::size_t> limit;
  std::int64_t min_msgs = 5;  // quoters: posters with fewer messages are left out
  bool csv = false;
};

inline constexpr std::size_t kContentLimit = 20;

// The table's text (lines ending in CR LF like the reports') or the CSV
// (RFC 4180). A Failure when the history holds no day yet or does not
// hold a chosen area.
std::string compose_content(HistoryDb& db, const ContentOptions& options);

// The share `part` of `whole` in percent with two decimals ("12.34"), an
// exact half rounded up; "0.00" for a whole of 0.
std::string percent_text(std::int64_t part, std::int64_t whole);

}  // namespace kelvaron
