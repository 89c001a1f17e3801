#include "history/window.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>

#include "history/days.h"
#include "store/order.h"

namespace kelvaron {

namespace {

struct Columns {
  const char* names;   // SELECT id, key FROM ...
  const char* rows;    // SELECT day, id, counts... FROM ... WHERE day BETWEEN ?1 AND ?2
  const char* one;     // the counts of one key on one day
  int counts;
};

const Columns& columns_of(KeyKind kind) {
  static constexpr Columns kAreas{"SELECT id, name FROM areas",
                                  "SELECT day, area, msgs, dupes FROM area_days WHERE day BETWEEN ?1 AND ?2",
                                  "SELECT msgs, dupes FROM area_days WHERE day = ?1 AND area = ?2", 2};
  static constexpr Columns kNodes{
      "SELECT id, address FROM nodes",
      "SELECT day, node, received, dupes, sent FROM node_days WHERE day BETWEEN ?1 AND ?2",
      "SELECT received, dupes, sent FROM node_days WHERE day = ?1 AND node = ?2", 3};
  return kind == KeyKind::areas ? kAreas : kNodes;
}

}  // namespace

std::optional<Window> window_ending_at_latest(HistoryDb& db, int days) {
  Statement latest(db, "SELECT max(day) FROM logs");
  latest.step();
  const std::int64_t last = latest.integer(0);
  if (last == 0) return std::nullopt;
  Window w;
  w.last = static_cast<int>(last);
  w.first = day_of_count(day_count(w.last) - (days - 1));
  w.days = days;
  return w;
}

namespace {

// What one scan of a part of the window found: counts by key (in the order
// of the window's keys) and by day of the window.
struct PartTotals {
  std::vector<std::array<std::int64_t, 3>> counts;
  std::vector<int> last_active;
  std::vector<std::int64_t> day_msgs, day_dupes;
};

// Scans the rows of the days from `from` to `to` (YYYYMMDD, inclusive).
PartTotals scan_part(HistoryDb& db, const Columns& c, KeyKind kind, const Window& w, int from, int to,
                     const std::vector<std::size_t>& by_id, std::size_t keys) {
  PartTotals p;
  p.counts.assign(keys, {});
  p.last_active.assign(keys, 0);
  p.day_msgs.assign(static_cast<std::size_t>(w.days), 0);
  p.day_dupes.assign(static_cast<std::size_t>(w.days), 0);
  Statement rows(db, c.rows);
  rows.bind(1, from);
  rows.bind(2, to);
  const int first_count = day_count(w.first);
  int day = -1;
  std::size_t index = 0;
  while (rows.step()) {
    // Rows come day by day: the day's place in the window changes seldom.
    if (rows.integer(0) != day) {
      day = static_cast<int>(rows.integer(0));
      index = static_cast<std::size_t>(day_count(day) - first_count);
    }
    const auto id = static_cast<std::size_t>(rows.integer(1));
    if (id >= by_id.size() || by_id[id] == SIZE_MAX) continue;
    const std::size_t k = by_id[id];
    bool active = false;
    for (int i = 0; i < c.counts; ++i) {
      const std::int64_t v = rows.integer(2 + i);
      p.counts[k][static_cast<std::size_t>(i)] += v;
      active = active || (kind == KeyKind::nodes ? v != 0 : i == 0 && v != 0);
    }
    if (active) p.last_active[k] = day;
    if (kind == KeyKind::areas && index < p.day_msgs.size()) {
      p.day_msgs[index] += rows.integer(2);
      p.day_dupes[index] += rows.integer(3);
    }
  }
  return p;
}

}  // namespace

std::vector<std::string> keys_by_id(HistoryDb& db, KeyKind kind) {
  std::vector<std::string> keys;  // ids are dense: rowids given in order
  Statement names(db, columns_of(kind).names);
  while (names.step()) {
    const auto id = static_cast<std::size_t>(names.integer(0));
    if (id >= keys.size()) keys.resize(id + 1);
    keys[id] = std::string(names.text(1));
  }
  return keys;
}

std::string listing_order(KeyKind kind, std::string_view key) {
  if (kind == KeyKind::areas) return std::string(key);
  return node_sort_key(key) + '\0' + std::string(key);
}

WindowTraffic read_window(HistoryDb& db, const Window& w, KeyKind kind) {
  const Columns& c = columns_of(kind);
  WindowTraffic t;
  t.window = w;
  std::vector<std::string> keys = keys_by_id(db, kind);
  std::vector<std::size_t> by_id(keys.size(), SIZE_MAX);
  for (std::size_t id = 1; id < keys.size(); ++id) {
    if (keys[id].empty()) continue;
    by_id[id] = t.keys.size();
    KeyTraffic k;
    k.id = static_cast<std::int64_t>(id);
    k.key = std::move(keys[id]);
    t.keys.push_back(std::move(k));
  }
  // A long window is read in two halves at once, the later one on a
  // connection of its own: reading rows is what the tools spend their time on.
  constexpr int kDaysForTwoScans = 14;
  std::vector<PartTotals> parts;
  if (w.days < kDaysForTwoScans) {
    parts.push_back(scan_part(db, c, kind, w, w.first, w.last, by_id, t.keys.size()));
  } else {
    const int middle = day_of_count(day_count(w.first) + w.days / 2);
    PartTotals later;
    std::exception_ptr failed;
    std::thread second([&] {
      try {
        HistoryDb other(db.path(), HistoryDb::Mode::read);
        later = scan_part(other, c, kind, w, middle, w.last, by_id, t.keys.size());
      } catch (...) {
        failed = std::current_exception();
      }
    });
    try {
      parts.push_back(scan_part(db, c, kind, w, w.first, day_of_count(day_count(middle) - 1), by_id, t.keys.size()));
    } catch (...) {
      second.join();
      throw;
    }
    second.join();
    if (failed) std::rethrow_exception(failed);
    parts.push_back(std::move(later));
  }
  t.day_msgs.assign(static_cast<std::size_t>(w.days), 0);
  t.day_dupes.assign(static_cast<std::size_t>(w.days), 0);
  for (const PartTotals& p : parts) {
    for (std::size_t k = 0; k < t.keys.size(); ++k) {
      for (std::size_t i = 0; i < 3; ++i) t.keys[k].counts[i] += p.counts[k][i];
      t.keys[k].last_active = std::max(t.keys[k].last_active, p.last_active[k]);
    }
    for (std::size_t d = 0; d < p.day_msgs.size(); ++d) {
      t.day_msgs[d] += p.day_msgs[d];
      t.day_dupes[d] += p.day_dupes[d];
    }
  }
  return t;
}

std::vector<std::int64_t> daily_counts(HistoryDb& db, const Window& w, KeyKind kind, std::int64_t id, int column) {
  Statement one(db, columns_of(kind).one);
  std::vector<std::int64_t> out;
  const int first = day_count(w.first);
  for (int d = 0; d < w.days; ++d) {
    one.bind(1, day_of_count(first + d));
    one.bind(2, id);
    out.push_back(one.step() ? one.integer(column) : 0);
    one.reset();
  }
  return out;
}

}  // namespace kelvaron
