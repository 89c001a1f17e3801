// kelvaron-history top's wide table: the areas or nodes of the window in
// an order of the user's choice, with their messages per day and the first
// and last day of traffic the history holds for them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "history/database.h"
#include "history/window.h"

namespace kelvaron {

enum class TopSort { msgs, dupes, per_day, first, last, name };

// The sort of a --sort word: msgs, dupes, per-day, first, last, name.
std::optional<TopSort> top_sort_of(std::string_view word);

// Appends the section of the areas or nodes with traffic in the window:
// its title, heading, at most `limit` lines and the total line. Ordered by
// `sort`: most messages (areas; nodes: received and sent), most duplicates,
// most messages per day, the earliest first day, the latest last day, or by
// name; ties by name; all of it backwards with `reverse`.
void put_wide_top(std::string& out, HistoryDb& db, const WindowTraffic& t, KeyKind kind, TopSort sort, bool reverse,
                  std::size_t limit);

}  // namespace kelvaron
