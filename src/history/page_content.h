// The history's page, its parts of the content tables: for the whole node
// and for each of the busiest areas, the busiest posters, the subjects and
// a chart of the hours by weekday messages were written.
#pragma once

#include <string>
#include <vector>

#include "history/content_query.h"
#include "history/database.h"
#include "history/window.h"

namespace kelvaron {

// How much of the content the page shows: posters and subjects of the
// whole node, and of each area.
inline constexpr std::size_t kPageNodePosters = 10;
inline constexpr std::size_t kPageAreaPosters = 5;

// What the page shows of the window's content, for the whole node (first)
// and each of the areas, read in one scan of each table.
struct PageContent {
  std::vector<std::string> areas;
  std::vector<Ranking<PosterTotal>> posters;
  std::vector<Ranking<NamedTotal>> subjects;
  std::vector<HourGrid> hours;
};
PageContent read_page_content(HistoryDb& db, const Window& w, const std::vector<std::string>& areas);

// The section of the whole node; one paragraph when the window holds no
// content.
void put_node_content(std::string& out, const PageContent& c);

// The section of the areas (those of them with content in the window);
// nothing when none has.
void put_area_content(std::string& out, const PageContent& c);

// UTF-8 text as HTML: markup characters as entities, control bytes and
// bytes that are not UTF-8 as U+FFFD.
std::string html_utf8_text(std::string_view bytes);

// One byte below 128 as HTML: a markup character as its entity, a control
// byte as U+FFFD, any other as it is.
void append_html_ascii(std::string& out, unsigned char c);

}  // namespace kelvaron
