/*
 * Builds the HTML sections that tell who wrote, about what and at which hours, for the whole node
 * and for each of the given areas. The data is read once into lists that run in parallel: position
 * 0 is the whole node, and position i + 1 belongs to areas[i]. The two section writers then only
 * append to the caller's string, sharing one routine for tables and chart. Names, addresses,
 * subjects and area names become HTML on the way out, so the data itself stays as the history gave
 * it.
 */
#include "history/page_content.h"

#include <algorithm>
#include <cstdio>

#include "history/content_reports.h"
#include "history/page_numbers.h"

namespace kelvaron {

namespace {

// Indexed by weekday from Sunday = 0, the same numbering as the first index of an HourGrid.
constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Rows from Monday, as the weekly report counts the week.
constexpr int kRowOrder[7] = {1, 2, 3, 4, 5, 6, 0};

std::string fixed(double v) { return one_decimal(v); }

std::string hours_text(int hour) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:00-%02d:59", hour, hour);
  return text;
}

// "1 message", "12&#8239;345 messages".
std::string counted(std::int64_t n, const char* noun) {
  // The number may hold an HTML entity, so the result is already HTML and must not be escaped
  // again. Only 1 is singular: 0 gives "0 messages".
  return grouped_number(n) + " " + noun + (n == 1 ? "" : "s");
}

std::int64_t total_of(const HourGrid& g) {
  std::int64_t n = 0;
  for (const auto& day : g) {
    for (const std::int64_t v : day) n += v;
  }
  return n;
}

// The chart of hours (columns) by weekday (rows): each cell's colour is its
// share of the busiest cell; each has its exact count in a title.
void put_heat_chart(std::string& out, const HourGrid& g, const std::string& id, const std::string& label) {
  constexpr double kWidth = 760, kLeft = 56, kRight = 8, kTop = 8, kRow = 22;
  constexpr double kGridBottom = kTop + 7 * kRow;
  constexpr double kHeight = kGridBottom + 44;
  // (760 - 56 - 8) / 24 = 29 units for each hour; a cell is drawn 27 wide, leaving a gap of 1 on
  // either side.
  const double column = (kWidth - kLeft - kRight) / 24;
  // Starting at 1 keeps the division for the share defined when the whole grid is zero.
  std::int64_t busiest = 1;
  for (const auto& day : g) busiest = std::max(busiest, *std::max_element(day.begin(), day.end()));
  // The id and the label go into attributes as they stand, so the caller must pass them already
  // escaped. An empty id leaves the attribute out.
  out += "<svg class=\"chart heat\"" + (id.empty() ? std::string() : " id=\"" + id + "\"") + " viewBox=\"0 0 " +
         fixed(kWidth) + " " + fixed(kHeight) + "\" role=\"img\" aria-label=\"" + label + "\">";
  for (int r = 0; r < 7; ++r) {
    // Row 0 is weekday 1, Monday. Grid and names are both looked up by weekday; only the height on
    // the chart follows the row.
    const int weekday = kRowOrder[r];
    const double y = kTop + r * kRow;
    out += "<text x=\"" + fixed(kLeft - 6) + "\" y=\"" + fixed(y + kRow / 2 + 4) + "\" text-anchor=\"end\">" +
           std::string(kDayNames[weekday]).substr(0, 3) + "</text>";
    for (int h = 0; h < 24; ++h) {
      const std::int64_t v = g[static_cast<std::size_t>(weekday)][static_cast<std::size_t>(h)];
      const double share = static_cast<double>(v) / static_cast<double>(busiest);
      // An hour without messages gets the class "none" and no opacity. Any other starts from 0.12,
      // so that a single message beside a very busy hour still shows: half of the busiest gives
      // 0.12 + 0.44 = 0.56, written as 0.6.
      out += "<rect class=\"cell" + std::string(v == 0 ? " none" : "") + "\" x=\"" + fixed(kLeft + h * column + 1) +
             "\" y=\"" + fixed(y + 1) + "\" width=\"" + fixed(column - 2) + "\" height=\"" + fixed(kRow - 2) + "\"" +
             (v == 0 ? std::string() : " fill-opacity=\"" + fixed(0.12 + 0.88 * share).substr(0, 4) + "\"") +
             "><title>" + kDayNames[weekday] + " " + hours_text(h) + ": " + std::to_string(v) +
             (v == 1 ? " message" : " messages") + "</title></rect>";
    }
  }
  // Every third hour is labelled, centred under its column by the half: hour 3 stands at 56 + 3.5
  // * 29 = 157.5.
  for (int h = 0; h < 24; h += 3) {
    out += "<text x=\"" + fixed(kLeft + (h + 0.5) * column) + "\" y=\"" + fixed(kGridBottom + 14) +
           "\" text-anchor=\"middle\">" + (h < 10 ? "0" : "") + std::to_string(h) + "</text>";
  }
  out += "<text class=\"axis-title\" x=\"" + fixed(kLeft + (kWidth - kLeft - kRight) / 2) + "\" y=\"" +
         fixed(kHeight - 6) + "\" text-anchor=\"middle\">Hour written</text></svg>";
}

void put_posters(std::string& out, const Ranking<PosterTotal>& r) {
  out += "<div class=\"scroll\"><table class=\"posters\"><thead><tr><th>Poster</th><th class=\"wide\">Address</th>"
         "<th class=\"n\">Messages</th><th class=\"n\">Quoted</th></tr></thead><tbody>";
  for (const PosterTotal& p : r.rows) {
    out += "<tr><td class=\"name\">" + html_utf8_text(p.name) + "</td><td class=\"wide\">" + html_utf8_text(p.address) +
           "</td><td class=\"n\">" + grouped_number(p.msgs) + "</td><td class=\"n\">" +
           percent_text(p.quoted_bytes, p.text_bytes) + "%</td></tr>";
  }
  out += "</tbody></table></div>";
}

void put_subjects(std::string& out, const Ranking<NamedTotal>& r) {
  out += "<div class=\"scroll\"><table class=\"subjects\"><thead><tr><th>Subject</th><th class=\"n\">Messages</th>"
         "</tr></thead><tbody>";
  for (const NamedTotal& s : r.rows) {
    // The replacement for an empty subject is markup of our own and bypasses the escaping.
    out += "<tr><td class=\"name\">" + (s.name.empty() ? std::string("<i>no subject</i>") : html_utf8_text(s.name)) +
           "</td><td class=\"n\">" + grouped_number(s.msgs) + "</td></tr>";
  }
  out += "</tbody></table></div>";
}

// Posters, subjects and the chart of the choice `i`.
void put_content_of(std::string& out, const PageContent& c, std::size_t i, const std::string& chart_id,
                    const std::string& label) {
  out += "<div class=\"pair\"><div><h3>Busiest posters</h3>";
  put_posters(out, c.posters[i]);
  out += "</div><div><h3>Subjects</h3>";
  put_subjects(out, c.subjects[i]);
  out += "</div></div><h3>Messages by hour and weekday written</h3>";
  // Messages can be counted without a known hour of writing, so the grid may be empty although the
  // tables above it are not.
  if (total_of(c.hours[i]) == 0) {
    out += "<p>No message had a date written.</p>";
  } else {
    put_heat_chart(out, c.hours[i], chart_id, label);
  }
}

}  // namespace

PageContent read_page_content(HistoryDb& db, const Window& w, const std::vector<std::string>& areas) {
  PageContent c;
  c.areas = areas;
  // The first choice names no area and stands for the whole node; the areas follow in their order,
  // which fixes the offset of one used by the writers.
  ContentChoices all{w, {{}}};
  for (const std::string& a : areas) all.choices.push_back({a});
  c.posters = poster_rankings(db, all, kPageNodePosters);
  c.subjects = subject_rankings(db, all, kPageNodePosters);
  c.hours = hour_grids(db, all);
  // An area shows fewer lines than the node.
  for (std::size_t i = 1; i < all.choices.size(); ++i) {
    // Only a longer list is cut, since resize would pad a shorter one with blank rows. The totals
    // beside the rows stay, so an area's summary still counts all its posters.
    if (c.posters[i].rows.size() > kPageAreaPosters) c.posters[i].rows.resize(kPageAreaPosters);
    if (c.subjects[i].rows.size() > kPageAreaPosters) c.subjects[i].rows.resize(kPageAreaPosters);
  }
  return c;
}

void put_node_content(std::string& out, const PageContent& c) {
  out += "<section id=\"content\"><h2>Posters, subjects and hours</h2>";
  const Ranking<PosterTotal>& posters = c.posters[0];
  if (posters.msgs == 0) {
    out += "<p>No messages of message bases were recorded in these days.</p></section>\n";
    // This path has closed the section itself.
    return;
  }
  out += "<p>" + counted(posters.msgs, "message") + " of " + counted(posters.count, "poster") +
         ", read from the message bases.</p>";
  put_content_of(out, c, 0, "chart-hours", "Messages by hour and weekday written");
  out += "</section>\n";
}

void put_area_content(std::string& out, const PageContent& c) {
  // Gathered apart from the page, so that the heading is written only once some area proved to
  // have content.
  std::string body;
  for (std::size_t i = 0; i < c.areas.size(); ++i) {
    const Ranking<PosterTotal>& posters = c.posters[i + 1];
    if (posters.msgs == 0) continue;
    // Escaped once for two places, the summary and the chart's label; the latter is an attribute,
    // which works because quotes become entities too.
    const std::string area = html_utf8_text(c.areas[i]);
    body += "<details class=\"area\"><summary>" + area + ": " + counted(posters.msgs, "message") + " of " +
            counted(posters.count, "poster") + "</summary>";
    // No id here: the chart is repeated for each area, and an id must be unique in a page.
    put_content_of(body, c, i + 1, "", "Messages by hour and weekday written, " + area);
    body += "</details>";
  }
  if (body.empty()) return;
  out += "<section id=\"area-content\"><h2>Posters, subjects and hours per area</h2>" + body + "</section>\n";
}

void append_html_ascii(std::string& out, unsigned char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default:
      // Tab and line breaks count as control bytes here too.
      if (c < 0x20 || c == 0x7f) {
        out += "&#xFFFD;";
      } else {
        out += static_cast<char>(c);
      }
  }
}

std::string html_utf8_text(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      append_html_ascii(out, c);
      ++i;
      continue;
    }
    // A whole, shortest-form sequence of a character that is not a
    // surrogate passes as it is.
    const std::size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    // The length is checked before any following byte is read, so a sequence cut off at the end of
    // the text is not read past it.
    bool whole = n != 0 && i + n <= bytes.size();
    for (std::size_t k = 1; whole && k < n; ++k) whole = (static_cast<unsigned char>(bytes[i + k]) & 0xc0) == 0x80;
    if (whole && n >= 3) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      // The second byte settles what the first leaves open: after E0 and F0 low values would be
      // overlong forms, after ED high ones are surrogates, and after F4 they lie beyond U+10FFFF.
      if ((c == 0xe0 && second < 0xa0) || (c == 0xed && second >= 0xa0) || (c == 0xf0 && second < 0x90) ||
          (c == 0xf4 && second >= 0x90)) {
        whole = false;
      }
    }
    if (whole) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "&#xFFFD;";
      // Only one byte is skipped, so the bytes after a broken start are judged afresh and no good
      // character is lost: E2 82 41 gives two U+FFFD and then "A".
      ++i;
    }
  }
  return out;
}

}  // namespace kelvaron
