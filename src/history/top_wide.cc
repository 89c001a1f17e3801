#include "history/top_wide.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "history/days.h"
#include "history/totals.h"
#include "platform/failure.h"
#include "reports/report_file.h"
#include "store/order.h"

namespace kelvaron {

namespace {

struct Span {
  int first = 0;  // YYYYMMDD, 0 for none
  int last = 0;
};

// Per id, the first and last day the history holds traffic of the key:
// messages for an area, anything received, duplicated or sent for a node.
std::vector<Span> spans_by_id(HistoryDb& db, KeyKind kind) {
  std::vector<Span> out;
  if (db.has_totals()) {
    // The weeks come in order: the first week with traffic gives the first
    // day, the latest the last.
    // The days of the week at hand, made once per week.
    int week = 0;
    std::array<int, 8> day_of{};
    for_each_week(db, kind, [&](int monday, const WeekEntry& e) {
      if (e.first == 0 || e.id < 0) return;
      if (monday != week) {
        week = monday;
        for (int i = 1; i <= 7; ++i) day_of[static_cast<std::size_t>(i)] = day_of_count(day_count(monday) + i - 1);
      }
      const auto i = static_cast<std::size_t>(e.id);
      if (i >= out.size()) out.resize(i + 1);
      if (out[i].first == 0) out[i].first = day_of[static_cast<std::size_t>(e.first)];
      out[i].last = day_of[static_cast<std::size_t>(e.last)];
    });
    return out;
  }
  Statement q(db, kind == KeyKind::areas
                      ? "SELECT area, min(day), max(day) FROM area_days WHERE msgs <> 0 GROUP BY area"
                      : "SELECT node, min(day), max(day) FROM node_days"
                        " WHERE received <> 0 OR dupes <> 0 OR sent <> 0 GROUP BY node");
  while (q.step()) {
    const std::int64_t id = q.integer(0);
    if (id < 0) continue;
    const auto i = static_cast<std::size_t>(id);
    if (i >= out.size()) out.resize(i + 1);
    out[i] = Span{static_cast<int>(q.integer(1)), static_cast<int>(q.integer(2))};
  }
  return out;
}

// DD/MM/YYYY, as the last-posted report writes a day; blank for none.
std::string day_text(int yyyymmdd) {
  if (yyyymmdd == 0) return "";
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", yyyymmdd % 100, yyyymmdd / 100 % 100, yyyymmdd / 10000 % 10000);
  return text;
}

// Hundredths of messages per day, rounded half up, as "12.34".
std::string per_day_text(std::int64_t msgs, int days) {
  const std::int64_t hundredths = (msgs * 200 / days + 1) / 2;
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(hundredths / 100),
                static_cast<long long>(hundredths % 100));
  return text;
}

void put_right(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

void put_left(std::string& out, std::string_view text, std::size_t width) {
  out += text;
  if (text.size() < width) out.append(width - text.size(), ' ');
}

struct Entry {
  const KeyTraffic* k;
  std::string_view order;  // listing_order of its key: an area's name itself
  std::int64_t msgs;  // areas: messages; nodes: received and sent
  Span span;
};

}  // namespace

std::optional<TopSort> top_sort_of(std::string_view word) {
  static constexpr std::pair<std::string_view, TopSort> kWords[] = {
      {"msgs", TopSort::msgs},   {"dupes", TopSort::dupes}, {"per-day", TopSort::per_day},
      {"first", TopSort::first}, {"last", TopSort::last},   {"name", TopSort::name}};
  for (const auto& [w, s] : kWords) {
    if (w == word) return s;
  }
  return std::nullopt;
}

void put_wide_top(std::string& out, HistoryDb& db, const WindowTraffic& t, KeyKind kind, TopSort sort, bool reverse,
                  std::size_t limit) {
  const bool areas = kind == KeyKind::areas;
  const std::vector<Span> spans = spans_by_id(db, kind);
  std::vector<Entry> entries;
  std::vector<std::string> orders;  // of nodes
  if (!areas) orders.reserve(t.keys.size());
  std::array<std::int64_t, 3> total{};
  Span all;
  for (const KeyTraffic& k : t.keys) {
    for (std::size_t i = 0; i < 3; ++i) total[i] += k.counts[i];
    if (k.counts[0] == 0 && k.counts[1] == 0 && k.counts[2] == 0) continue;
    const auto id = static_cast<std::size_t>(k.id);
    const Span s = id < spans.size() ? spans[id] : Span{};
    if (s.first != 0 && (all.first == 0 || s.first < all.first)) all.first = s.first;
    all.last = std::max(all.last, s.last);
    if (!areas) orders.push_back(listing_order(kind, k.key));
    entries.push_back(Entry{&k, areas ? std::string_view(k.key) : std::string_view(orders.back()),
                            areas ? k.counts[0] : k.counts[0] + k.counts[2], s});
  }
  // The per-day figure orders as the messages do: the window is the same.
  const auto before = [sort](const Entry& a, const Entry& b) {
    const auto earlier = [](int x, int y) { return (x == 0 ? 99999999 : x) < (y == 0 ? 99999999 : y); };
    switch (sort) {
      case TopSort::msgs:
      case TopSort::per_day:
        if (a.msgs != b.msgs) return a.msgs > b.msgs;
        break;
      case TopSort::dupes:
        if (a.k->counts[1] != b.k->counts[1]) return a.k->counts[1] > b.k->counts[1];
        break;
      case TopSort::first:
        if (a.span.first != b.span.first) return earlier(a.span.first, b.span.first);
        break;
      case TopSort::last:
        if (a.span.last != b.span.last) return a.span.last > b.span.last;
        break;
      case TopSort::name:
        break;
    }
    return compare_bytes(a.order, b.order) < 0;
  };
  // Keys differ in their listing order, so the order is total: the first
  // `limit` in order are the same however the rest lie.
  const std::size_t listed = std::min(limit, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(listed), entries.end(),
                    [&](const Entry& a, const Entry& b) { return reverse ? before(b, a) : before(a, b); });
  entries.resize(listed);

  const int days = t.window.days;
  constexpr std::size_t kDay = 11;  // " DD/MM/YYYY"
  put_line(out, areas ? "                                 Echomail Areas" : "                                     Nodes");
  put_line(out, "");
  std::string head;
  if (areas) {
    put_left(head, "Area name", 31);
    head += "    Msgs   Dupes  Per day";
  } else {
    put_left(head, "System", 21);
    head += " Received    Sent   Dupes  Per day";
  }
  put_left(head, "  First", kDay);
  head += "  Last";
  put_line(out, head);
  const std::size_t rule = areas ? 78 : 78;
  put_rule(out, rule);
  const auto put_row = [&](std::string_view name, const std::array<std::int64_t, 3>& c, Span s) {
    const std::int64_t msgs = areas ? c[0] : c[0] + c[2];
    if (areas) {
      put_left(out, name, 31);
      put_right(out, std::to_string(c[0]), 8);
    } else {
      put_left(out, name, 21);
      put_right(out, std::to_string(c[0]), 9);
      put_right(out, std::to_string(c[2]), 8);
    }
    put_right(out, std::to_string(c[1]), 8);
    put_right(out, per_day_text(msgs, days), 9);
    out += ' ';
    put_left(out, day_text(s.first), 10);
    out += ' ';
    out += day_text(s.last);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\r\n";
  };
  for (const Entry& e : entries) put_row(escape_control_bytes(e.k->key), e.k->counts, e.span);
  put_rule(out, rule);
  put_row("Total of the " + std::to_string(days) + (days == 1 ? " day" : " days"), total, all);
}

}  // namespace kelvaron
