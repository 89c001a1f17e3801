// kelvaron-history top: the busiest areas or nodes of the last N days, as a
// text table in the frame and column widths of the period reports.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "history/database.h"
#include "history/top_wide.h"
#include "history/window.h"

namespace kelvaron {

struct TopOptions {
  int days = 7;
  KeyKind kind = KeyKind::areas;
  std::size_t limit = 20;
  // Any of these: the wide table, in this order.
  std::optional<TopSort> sort;
  bool reverse = false;
  bool wide = false;
};

// "Last N days from <first> to <last>", the days in words with their own
// four-digit years, centred: the caption of a window's tables.
std::string window_caption(int days, const Window& w);

// The table's text, lines ending in CR LF like the reports'. A Failure when
// the history holds no day yet.
std::string compose_top(HistoryDb& db, const TopOptions& options);

// Areas busiest first: most messages, then most duplicates, then by name.
// Nodes: most received and sent, then most received, then by address.
// Only those with traffic in the window; at most `limit`.
std::vector<const KeyTraffic*> busiest(const WindowTraffic& t, KeyKind kind, std::size_t limit);

}  // namespace kelvaron
