// kelvaron-history html: one self-contained page of charts (inline SVG and
// CSS, no script, nothing fetched) over the last N days of the history.
#pragma once

#include <string>

#include "history/database.h"
#include "platform/files.h"

namespace kelvaron {

struct PageOptions {
  int days = 90;
};

// How much the page shows at most: the busiest areas with their daily
// line, the links charted, the silent areas listed.
inline constexpr std::size_t kPageBusiestAreas = 15;
inline constexpr std::size_t kPageLinks = 50;
inline constexpr std::size_t kPageSilentAreas = 20;

// Hands the page to `sink` in pieces. A Failure when the history holds no
// day yet.
void write_page(HistoryDb& db, const PageOptions& options, const PieceSink& sink);

// Text as HTML: markup characters as entities, bytes above 127 as the
// characters of those codes, control bytes as U+FFFD.
std::string html_text(std::string_view bytes);

}  // namespace kelvaron
