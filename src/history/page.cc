/*
 * Draws the last days of the history as one HTML page with inline styles and SVG charts.
 * write_page fixes the window, reads the traffic of areas and nodes in it, and passes both to the
 * section functions, which append to one string that goes to the sink in pieces. The charts share
 * Frame, which turns counts into coordinates, and a scale top that is at least 1, so that an empty
 * chart does not divide by zero. Area and node names drawn here go through html_text before they
 * enter the markup.
 */
#include "history/page.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "history/content_query.h"
#include "history/days.h"
#include "history/page_content.h"
#include "history/page_numbers.h"
#include "history/top.h"
#include "history/window.h"
#include "platform/failure.h"
#include "store/order.h"

namespace kelvaron {

namespace {

// The class names and ids here must match those the functions below write. In the block for narrow
// screens the totals chart gets text of 22px, twice the usual 11px, and put_totals passes a factor
// of 2 for its margins to match; change the two together.
constexpr std::string_view kStyle = R"css(
:root { --msgs: #2563eb; --dupes: #ea580c; --received: #15803d; --sent: #9333ea; --grid: #e5e7eb; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif; color: #1f2937; background: #f3f4f6; }
header, main, footer { max-width: 1120px; margin: 0 auto; padding: 0 12px; }
header h1 { font-size: 1.5em; margin: 16px 0 4px; }
header p, footer p { margin: 4px 0 12px; color: #4b5563; }
section { background: #fff; border: 1px solid var(--grid); border-radius: 8px; padding: 12px 16px; margin: 0 0 14px; }
h2 { font-size: 1.15em; margin: 0 0 8px; }
h3 { font-size: 1em; margin: 0 0 4px; overflow-wrap: anywhere; }
svg.chart { display: block; width: 100%; height: auto; }
svg text { font: 11px system-ui, sans-serif; fill: #374151; }
svg .axis-title { font-weight: 600; }
svg .axis, svg .tick { stroke: #9ca3af; stroke-width: 1; }
svg .grid { stroke: var(--grid); stroke-width: 1; }
.bar.msgs, .swatch.msgs { fill: var(--msgs); }
.bar.dupes, .swatch.dupes { fill: var(--dupes); }
.swatch.received { fill: var(--received); }
.swatch.sent { fill: var(--sent); }
polyline { fill: none; stroke-width: 1.5; stroke-linejoin: round; }
polyline.received { stroke: var(--received); }
polyline.sent { stroke: var(--sent); }
polyline.spark { stroke: var(--msgs); }
svg.spark { width: 160px; height: 32px; vertical-align: middle; }
.scroll { overflow-x: auto; }
table { border-collapse: collapse; width: 100%; }
th, td { padding: 4px 8px; border-bottom: 1px solid var(--grid); text-align: left; vertical-align: middle; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.name { overflow-wrap: break-word; min-width: 9em; }
.links { display: grid; grid-template-columns: repeat(auto-fill, minmax(320px, 1fr)); gap: 12px; }
figure { margin: 0; border: 1px solid var(--grid); border-radius: 6px; padding: 8px; }
figcaption { font-size: 0.9em; color: #4b5563; }
details { margin-top: 8px; }
.pair { display: grid; grid-template-columns: repeat(auto-fit, minmax(320px, 1fr)); gap: 12px; }
details.area { border-top: 1px solid var(--grid); padding-top: 6px; }
details.area summary { font-weight: 600; cursor: pointer; overflow-wrap: anywhere; }
.pair + h3, .pair + p { margin-top: 12px; }
svg.heat rect.cell { fill: var(--msgs); }
svg.heat rect.cell.none { fill: var(--grid); }
@media (max-width: 600px) {
  body { font-size: 14px; }
  section { padding: 10px; border-radius: 0; border-left: 0; border-right: 0; }
  header, main, footer { padding: 0; }
  header, footer { padding: 0 10px; }
  .links { grid-template-columns: 1fr; }
  svg.spark { width: 88px; }
  .wide { display: none; }
  #chart-totals text { font-size: 22px; }
  #chart-totals text.legend-label { font-size: 16px; }
  svg.heat text { font-size: 20px; }
}
)css";

std::string num(std::int64_t v) { return std::to_string(v); }

// A number for the reader; titles keep num().
std::string shown(std::int64_t v) { return grouped_number(v); }

std::string fixed(double v) { return one_decimal(v); }

// A scale's top: the smallest of 1, 2 or 5 times a power of ten that is at
// least `max` (1 for a chart of zeros).
std::int64_t nice_top(std::int64_t max) {
  // For 37 the steps tried are 1, 2, 5, 10, 20 and then 50, which is returned; 100 gives 100
  // itself, and 0 gives 1.
  std::int64_t step = 1;
  for (;;) {
    for (const std::int64_t m : {1, 2, 5}) {
      if (m * step >= max) return m * step;
    }
    step *= 10;
  }
}

// A chart's size and margins in the units of its viewBox; the plot is what the margins leave.
struct Frame {
  double width, height, left, right, top, bottom;
  double title_x = axis_title_x();  // the value axis's title
  double plot_width() const { return width - left - right; }
  double plot_height() const { return height - top - bottom; }
  // SVG counts y downwards, so zero lies at the bottom of the plot. With a height of 280, a top
  // margin of 22 and a bottom margin of 40, the plot is 218 high: 0 of 100 is drawn at 240, 50 at
  // 131 and 100 at 22. `top_value` must be above zero.
  double y_of(std::int64_t v, std::int64_t top_value) const {
    return top + plot_height() * (1.0 - static_cast<double>(v) / static_cast<double>(top_value));
  }
};

// Axes with three value ticks, the first, middle and last day, and the two
// axis titles.
void put_axes(std::string& out, const Frame& f, const Window& w, std::int64_t top_value, std::string_view y_title) {
  const double x0 = f.left, x1 = f.width - f.right, y0 = f.top, y1 = f.height - f.bottom;
  // The middle tick is a whole number: a top of 5 gives 2. It is drawn at the height of 2, not
  // halfway up, so the line and its label agree.
  for (const std::int64_t v : {std::int64_t{0}, top_value / 2, top_value}) {
    const double y = f.y_of(v, top_value);
    out += "<line class=\"grid\" x1=\"" + fixed(x0) + "\" y1=\"" + fixed(y) + "\" x2=\"" + fixed(x1) + "\" y2=\"" +
           fixed(y) + "\"/>";
    out += "<text x=\"" + fixed(x0 - 4) + "\" y=\"" + fixed(y + 4) + "\" text-anchor=\"end\">" + tick_label(v) + "</text>";
  }
  out += "<line class=\"axis\" x1=\"" + fixed(x0) + "\" y1=\"" + fixed(y0) + "\" x2=\"" + fixed(x0) + "\" y2=\"" +
         fixed(y1) + "\"/>";
  out += "<line class=\"axis\" x1=\"" + fixed(x0) + "\" y1=\"" + fixed(y1) + "\" x2=\"" + fixed(x1) + "\" y2=\"" +
         fixed(y1) + "\"/>";
  const int first = day_count(w.first);
  // Each day has a slot of equal width, the same division that the bars and lines use, so labels
  // and data line up.
  const double slot = f.plot_width() / w.days;
  // Positions counted from the window's first day: 90 days give 0, 44 and 89. Two days have no day
  // between them, so only the ends are marked.
  std::vector<int> marks = {0, w.days - 1};
  if (w.days > 2) marks.insert(marks.begin() + 1, (w.days - 1) / 2);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    // The middle label is centred on its day's slot. The outer two are set against the ends of the
    // axis instead and grow inwards, so the dates do not run out of the chart.
    const double x = x0 + slot * (marks[i] + 0.5);
    const char* anchor = i == 0 ? "start" : i + 1 == marks.size() ? "end" : "middle";
    out += "<text x=\"" + fixed(i == 0 ? x0 : i + 1 == marks.size() ? x1 : x) + "\" y=\"" + fixed(y1 + 14) +
           "\" text-anchor=\"" + anchor + "\">" + iso_day(day_of_count(first + marks[i])) + "</text>";
  }
  out += "<text class=\"axis-title\" x=\"" + fixed(x0 + f.plot_width() / 2) + "\" y=\"" + fixed(f.height - 4) +
         "\" text-anchor=\"middle\">Day</text>";
  // Moved into place first and then turned, so the title reads upwards and is centred on the
  // height of the plot.
  out += "<text class=\"axis-title\" transform=\"translate(" + fixed(f.title_x) + " " + fixed(y0 + f.plot_height() / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + std::string(y_title) + "</text>";
}

// Places the items from left to right, each a pair of style class and label. Labels enter the
// markup as they are, so pass fixed text only. "Messages", with 8 letters, moves the next item 14
// + 88 + 16 = 118 units on.
void put_legend(std::string& out, const Frame& f, std::initializer_list<std::pair<const char*, const char*>> items) {
  double x = f.left + 8;
  out += "<g class=\"legend\">";
  for (const auto& [cls, label] : items) {
    out += "<rect class=\"swatch " + std::string(cls) + "\" x=\"" + fixed(x) + "\" y=\"2\" width=\"10\" height=\"10\"/>";
    out += "<text class=\"legend-label\" x=\"" + fixed(x + 14) + "\" y=\"11\">" + label + "</text>";
    // Room for the label at the larger size it takes on a phone.
    x += 14 + 11.0 * static_cast<double>(std::string_view(label).size()) + 16;
  }
  out += "</g>";
}

// The `points` of a polyline, one per value, each in the middle of its day's slot. In a frame 160
// wide with side margins of 2, four values get slots of 39, so they lie at x 21.5, 60.5, 99.5 and
// 138.5.
std::string points_of(const std::vector<std::int64_t>& values, const Frame& f, std::int64_t top_value) {
  std::string out;
  const double slot = f.plot_width() / static_cast<double>(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ' ';
    out += fixed(f.left + slot * (static_cast<double>(i) + 0.5)) + "," + fixed(f.y_of(values[i], top_value));
  }
  return out;
}

// Starts at 1, not 0: a series of zeros is then drawn as a flat line at the bottom, and y_of has a
// divisor.
std::int64_t max_of(std::initializer_list<const std::vector<std::int64_t>*> series) {
  std::int64_t m = 1;
  for (const auto* s : series) {
    for (const std::int64_t v : *s) m = std::max(m, v);
  }
  return m;
}

// Draws the bars of both counts side by side for each day, with the same numbers in a folded table
// under them. The daily series need one entry for each day of the window, as they are indexed by
// the day's distance from the first.
void put_totals(std::string& out, const WindowTraffic& t) {
  const Window& w = t.window;
  // One scale for both counts, so the heights of their bars can be compared.
  const std::int64_t top_value = nice_top(max_of({&t.day_msgs, &t.day_dupes}));
  // A phone shows this chart's text at twice its size.
  const Frame f{760, 280, value_axis_margin(top_value, 64, 2), 12, 22, 40, axis_title_x(2)};
  std::int64_t msgs = 0, dupes = 0;
  for (const std::int64_t v : t.day_msgs) msgs += v;
  for (const std::int64_t v : t.day_dupes) dupes += v;
  out += "<section id=\"totals\"><h2>Messages and duplicates per day</h2>";
  out += "<p>" + shown(msgs) + " messages and " + shown(dupes) + " duplicates in " + shown(w.days) +
         (w.days == 1 ? " day.</p>" : " days.</p>");
  out += "<svg class=\"chart\" id=\"chart-totals\" viewBox=\"0 0 760 280\" role=\"img\" aria-label=\"Messages and "
         "duplicates per day\">";
  put_axes(out, f, w, top_value, "Messages per day");
  const double slot = f.plot_width() / w.days;
  // A slot of 10 units has a gap of 0.8, two bars of 4.2 and 0.8 left over. In very long windows
  // the lower limit of 0.5 keeps bars from thinning out of sight, at the price of overlapping.
  const double bar = std::max(0.5, slot * 0.42);
  const int first = day_count(w.first);
  for (int d = 0; d < w.days; ++d) {
    const std::string day = iso_day(day_of_count(first + d));
    const auto i = static_cast<std::size_t>(d);
    const double x = f.left + slot * d + slot * 0.08;
    for (const auto& [cls, v, x_at, word] :
         {std::tuple{"msgs", t.day_msgs[i], x, "messages"}, std::tuple{"dupes", t.day_dupes[i], x + bar, "duplicates"}}) {
      // The bar reaches from here down to the axis, so a count of zero gives a height of zero but
      // keeps its title.
      const double y = f.y_of(v, top_value);
      out += "<rect class=\"bar " + std::string(cls) + "\" x=\"" + fixed(x_at) + "\" y=\"" + fixed(y) +
             "\" width=\"" + fixed(bar) + "\" height=\"" + fixed(f.height - f.bottom - y) + "\"><title>" + day + ": " +
             num(v) + " " + word + "</title></rect>";
    }
  }
  put_legend(out, f, {{"msgs", "Messages"}, {"dupes", "Duplicates"}});
  out += "</svg><details><summary>Numbers per day</summary><div class=\"scroll\"><table><thead><tr><th>Day</th>"
         "<th class=\"n\">Messages</th><th class=\"n\">Duplicates</th></tr></thead><tbody>";
  // Runs backwards: the table starts with the latest day, while the chart ends with it.
  for (int d = w.days - 1; d >= 0; --d) {
    const auto i = static_cast<std::size_t>(d);
    out += "<tr><td>" + iso_day(day_of_count(first + d)) + "</td><td class=\"n\">" + shown(t.day_msgs[i]) +
           "</td><td class=\"n\">" + shown(t.day_dupes[i]) + "</td></tr>";
  }
  out += "</tbody></table></div></details></section>\n";
}

// One column of a key's daily counts.
std::vector<std::int64_t> column_of(const std::vector<std::array<std::int64_t, 3>>& daily, std::size_t column) {
  // Column 0 holds an area's messages or a node's received, 1 the duplicates, 2 a node's sent.
  std::vector<std::int64_t> out;
  out.reserve(daily.size());
  for (const auto& c : daily) out.push_back(c[column]);
  return out;
}

// `top` points into the keys of `t`, in the order the rows are to have. The totals come from those
// keys; only the small lines need the daily counts.
void put_busiest_areas(std::string& out, HistoryDb& db, const WindowTraffic& t,
                       const std::vector<const KeyTraffic*>& top) {
  out += "<section id=\"areas\"><h2>Busiest areas</h2>";
  // This way out closes the section itself, so markup wrapped around the table has to be closed
  // here too.
  if (top.empty()) {
    out += "<p>No area had traffic in these days.</p></section>\n";
    return;
  }
  out += "<div class=\"scroll\"><table><thead><tr><th>Area</th><th class=\"n\">Messages</th>"
         "<th class=\"n wide\">Duplicates</th><th>Messages per day</th></tr></thead><tbody>";
  const Frame f{160, 32, 2, 2, 3, 3};
  std::vector<std::int64_t> ids;
  for (const KeyTraffic* k : top) ids.push_back(k->id);
  // Asked for all areas in one call; entry i of the result belongs to id i, and so to top[i].
  const auto counts = daily_counts_of(db, t.window, KeyKind::areas, ids);
  for (std::size_t i = 0; i < top.size(); ++i) {
    const KeyTraffic* k = top[i];
    const std::vector<std::int64_t> daily = column_of(counts[i], 0);
    // Each line is scaled to its own area's highest day, so its shape can be read but its height
    // cannot be compared with other rows. No axis is drawn, so the top needs no rounding.
    const std::int64_t top_value = max_of({&daily});
    out += "<tr><td class=\"name\">" + html_text(k->key) + "</td><td class=\"n\">" + shown(k->counts[0]) +
           "</td><td class=\"n wide\">" + shown(k->counts[1]) +
           "</td><td><svg class=\"spark\" viewBox=\"0 0 160 32\" role=\"img\" aria-label=\"Messages per day of " +
           html_text(k->key) + "\"><polyline class=\"spark\" points=\"" + points_of(daily, f, top_value) +
           "\"/></svg></td></tr>";
  }
  out += "</tbody></table></div></section>\n";
}

void put_links(std::string& out, HistoryDb& db, const WindowTraffic& nodes) {
  // Takes all links, not just those drawn, because the note below gives their full number.
  const std::vector<const KeyTraffic*> all = busiest(nodes, KeyKind::nodes, SIZE_MAX);
  out += "<section id=\"links\"><h2>Links: received and sent per day</h2>";
  if (all.empty()) {
    out += "<p>No link had traffic in these days.</p></section>\n";
    return;
  }
  if (all.size() > kPageLinks) {
    out += "<p>The " + num(static_cast<std::int64_t>(kPageLinks)) + " busiest of " +
           shown(static_cast<std::int64_t>(all.size())) +
           " links; <code>kelvaron-history top --nodes</code> lists them all.</p>";
  }
  out += "<div class=\"links\">";
  std::vector<std::int64_t> ids;
  // Cuts the list to the links that get a chart. The loop below runs over `ids`, so all[i], ids[i]
  // and counts[i] are the same link.
  for (std::size_t i = 0; i < all.size() && i < kPageLinks; ++i) ids.push_back(all[i]->id);
  const auto counts = daily_counts_of(db, nodes.window, KeyKind::nodes, ids);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const KeyTraffic& k = *all[i];
    const std::vector<std::int64_t> received = column_of(counts[i], 0);
    const std::vector<std::int64_t> sent = column_of(counts[i], 2);
    // Received and sent share a scale within one link, but every link has its own, so a quiet one
    // is still readable.
    const std::int64_t top_value = nice_top(max_of({&received, &sent}));
    // Made anew for each link, because the left margin depends on the scale's top.
    const Frame f{360, 190, value_axis_margin(top_value, 48), 10, 20, 38};
    out += "<figure class=\"link\"><h3>" + html_text(k.key) + "</h3><svg class=\"chart\" viewBox=\"0 0 360 190\" "
           "role=\"img\" aria-label=\"Received and sent per day, " + html_text(k.key) + "\">";
    put_axes(out, f, nodes.window, top_value, "Messages");
    out += "<polyline class=\"received\" points=\"" + points_of(received, f, top_value) + "\"/>";
    out += "<polyline class=\"sent\" points=\"" + points_of(sent, f, top_value) + "\"/>";
    put_legend(out, f, {{"received", "Received"}, {"sent", "Sent"}});
    out += "</svg><figcaption>Received " + shown(k.counts[0]) + " (" + shown(k.counts[1]) + " duplicates), sent " +
           shown(k.counts[2]) + "</figcaption></figure>";
  }
  out += "</div></section>\n";
}

// Lists areas that had no messages on the window's last day, longest silence first. Only areas
// among the keys of `t` can appear.
void put_silent_areas(std::string& out, const WindowTraffic& t) {
  std::vector<const KeyTraffic*> silent;
  for (const KeyTraffic& k : t.keys) {
    if (k.last_active != t.window.last) silent.push_back(&k);
  }
  // A last_active of 0 means no message within the window, and being the smallest value it sorts
  // to the front. Equal days are ordered by name, so the same history gives the same list.
  std::sort(silent.begin(), silent.end(), [](const KeyTraffic* a, const KeyTraffic* b) {
    if (a->last_active != b->last_active) return a->last_active < b->last_active;
    return compare_bytes(a->key, b->key) < 0;
  });
  // Cut only after sorting, so that the areas dropped are the ones silent for the shortest time.
  if (silent.size() > kPageSilentAreas) silent.resize(kPageSilentAreas);
  out += "<section id=\"silent\"><h2>Areas silent the longest</h2>";
  if (silent.empty()) {
    out += "<p>Every area had messages on the last day.</p></section>\n";
    return;
  }
  out += "<div class=\"scroll\"><table><thead><tr><th>Area</th><th>Last message</th><th class=\"n\">Days silent</th>"
         "</tr></thead><tbody>";
  // Days are subtracted as day counts, not as dates: from 20240228 to 20240301 is 2 days, while
  // the plain numbers differ by 73.
  const int last = day_count(t.window.last);
  for (const KeyTraffic* k : silent) {
    out += "<tr><td class=\"name\">" + html_text(k->key) + "</td>";
    // The window cannot tell when such an area last had a message, so the row gives only a bound.
    if (k->last_active == 0) {
      out += "<td>before " + iso_day(t.window.first) + "</td><td class=\"n\">more than " + shown(t.window.days) +
             "</td></tr>";
    } else {
      out += "<td>" + iso_day(k->last_active) + "</td><td class=\"n\">" + shown(last - day_count(k->last_active)) +
             "</td></tr>";
    }
  }
  out += "</tbody></table></div></section>\n";
}

// Moves the window's first day to the history's first day when it starts
// before; true when it did.
bool clamp_to_history(HistoryDb& db, Window& w) {
  // The smallest day of an empty table is NULL, which becomes 0 here and leaves the window as it
  // is.
  Statement first(db, "SELECT coalesce(min(day), 0) FROM logs");
  first.step();
  const auto day = static_cast<int>(first.integer(0));
  if (day == 0 || day <= w.first) return false;
  w.first = day;
  // Both ends count: a window of 90 days up to 20240310, in a history that starts on 20240301,
  // becomes 10 days. Left at 90, the charts would have slots for days before the first record.
  w.days = day_count(w.last) - day_count(w.first) + 1;
  return true;
}

}  // namespace

// Makes a name fit for element text and for quoted attributes. A byte from 0x80 up becomes a
// numeric reference of its own value, so 0xE9 is written as &#233; and the result does not depend
// on the page's character set.
std::string html_text(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Plain char may be signed, and a byte above 0x7F would then be negative and miss the
    // comparison.
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      out += "&#" + std::to_string(c) + ";";
    } else {
      append_html_ascii(out, c);
    }
  }
  return out;
}

// Everything that can fail early, the window and both reads of traffic, comes before the first
// piece goes to the sink, so an empty history ends in the Failure without any output.
void write_page(HistoryDb& db, const PageOptions& o, const PieceSink& sink) {
  std::optional<Window> w = window_ending_at_latest(db, o.days);
  if (!w) throw Failure("cannot draw", db.path(), "the history holds no day yet");
  // A window longer than the history starts at its first day.
  const bool whole_history = clamp_to_history(db, *w);
  // Both reads use the window as already clamped, so the same day has the same index in either.
  const WindowTraffic areas = read_window(db, *w, KeyKind::areas);
  const WindowTraffic nodes = read_window(db, *w, KeyKind::nodes);
  const std::string span = iso_day(w->first) + " to " + iso_day(w->last);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Echomail traffic, " + span + "</title>\n<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n";
  // Reads "The one day", "All 12 days" or "The last 90 days", depending on whether the window was
  // cut to the history's start.
  out += "<header><h1>Echomail traffic</h1><p>" +
         (whole_history ? std::string(w->days == 1 ? "The one day" : "All " + shown(w->days) + " days")
                        : "The last " + shown(w->days) + " days") +
         " of the history: " + span + ".</p></header>\n<main>\n";
  put_totals(out, areas);
  // Handing over each piece and clearing the string keeps the whole page from being held in memory
  // at once.
  sink(out);
  out.clear();
  // The pointers lead into `areas`, which must stay unchanged for as long as they are used.
  const std::vector<const KeyTraffic*> top_areas = busiest(areas, KeyKind::areas, kPageBusiestAreas);
  put_busiest_areas(out, db, areas, top_areas);
  {
    // The content sections cover the same areas as the table above them. The block ends the life
    // of the content before the links are drawn.
    std::vector<std::string> names;
    for (const KeyTraffic* k : top_areas) names.push_back(k->key);
    const PageContent content = read_page_content(db, *w, names);
    put_node_content(out, content);
    sink(out);
    out.clear();
    put_area_content(out, content);
  }
  put_links(out, db, nodes);
  put_silent_areas(out, areas);
  out += "</main>\n<footer><p>Made by kelvaron-history from the node's traffic history.</p></footer>\n</body>\n</html>\n";
  // Carries the links, the silent areas and the closing tags; without this last call the page
  // would break off after the content of the areas.
  sink(out);
}

}  // namespace kelvaron
