#include "history/window.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>

#include "history/day_rows.h"
#include "history/days.h"
#include "store/order.h"

namespace kelvaron {

namespace {

struct Columns {
  const char* names;   // SELECT id, key FROM ...
  const char* window_of_one;  // day and counts of one key (?3) on every day from ?1 to ?2 that has rows
  const char* packed_days;    // every day from ?1 to ?2 that the logs name and that has packed rows
  const char* packed_table;   // the table of the packed rows
  int counts;
};

const Columns& columns_of(KeyKind kind) {
  static constexpr Columns kAreas{"SELECT id, name FROM areas",
                                  "SELECT d.day, msgs, dupes, 0 FROM (SELECT DISTINCT day FROM logs WHERE day BETWEEN ?1 AND ?2) d"
                                  " JOIN area_days a ON a.day = d.day AND a.area = ?3",
                                  "SELECT d.day FROM (SELECT DISTINCT day FROM logs WHERE day BETWEEN ?1 AND ?2) d"
                                  " JOIN area_day_rows r ON r.day = d.day",
                                  "area_day_rows", 2};
  static constexpr Columns kNodes{
      "SELECT id, address FROM nodes",
      "SELECT d.day, received, dupes, sent FROM (SELECT DISTINCT day FROM logs WHERE day BETWEEN ?1 AND ?2) d"
      " JOIN node_days n ON n.day = d.day AND n.node = ?3",
      "SELECT d.day FROM (SELECT DISTINCT day FROM logs WHERE day BETWEEN ?1 AND ?2) d"
      " JOIN node_day_rows r ON r.day = d.day",
      "node_day_rows", 3};
  return kind == KeyKind::areas ? kAreas : kNodes;
}

}  // namespace

std::optional<Window> window_ending_at_latest(HistoryDb& db, int days) {
  return window_ending_at(db, "SELECT max(day) FROM logs", days);
}

std::optional<Window> window_ending_at(HistoryDb& db, const char* latest_sql, int days) {
  Statement latest(db, latest_sql);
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

// A week's kept totals read entry by entry, checked as visit_week checks
// them.
class WeekCursor {
 public:
  WeekCursor() = default;
  WeekCursor(std::string_view bytes, std::size_t columns)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()), columns_(columns) {}

  // Steps to the next entry; false after the last. A Failure for damaged
  // bytes.
  bool next(const HistoryDb& db) {
    if (p_ == end_) return false;
    std::uint64_t v = 0;
    const char* p = get_week_varint(p_, end_, v);
    entry_.id += static_cast<std::int64_t>(v);
    for (std::size_t c = 0; c < columns_ && p != nullptr; ++c) {
      p = get_week_varint(p, end_, v);
      entry_.counts[c] = unzigzag(v);
    }
    if (p != nullptr) p = get_week_varint(p, end_, v);
    // Both days or neither, the first not after the last.
    if (p == nullptr || v > 63 || (v / 8 == 0) != (v % 8 == 0) || v / 8 > v % 8) fail_damaged_week(db);
    entry_.first = static_cast<int>(v / 8);
    entry_.last = static_cast<int>(v % 8);
    p_ = p;
    return true;
  }
  const WeekEntry& entry() const { return entry_; }

 private:
  const char* p_ = nullptr;
  const char* end_ = nullptr;
  std::size_t columns_ = 0;
  WeekEntry entry_;
};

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
  DayRowsScan days(db, kind, from, to);
  const int first_count = day_count(w.first);
  while (days.next()) {
    const int day = days.day();
    const auto index = static_cast<std::size_t>(day_count(day) - first_count);
    for (const KeyCounts& r : days.rows()) {
      const auto id = static_cast<std::size_t>(r.id);
      if (id >= by_id.size() || by_id[id] == SIZE_MAX) continue;
      const std::size_t k = by_id[id];
      bool active = false;
      for (int i = 0; i < c.counts; ++i) {
        const std::int64_t v = r.counts[static_cast<std::size_t>(i)];
        p.counts[k][static_cast<std::size_t>(i)] += v;
        active = active || (kind == KeyKind::nodes ? v != 0 : i == 0 && v != 0);
      }
      if (active) p.last_active[k] = day;
      if (kind == KeyKind::areas && index < p.day_msgs.size()) {
        p.day_msgs[index] += r.counts[0];
        p.day_dupes[index] += r.counts[1];
      }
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

namespace {

// The window's keys, and each id's place among them.
WindowTraffic window_keys(HistoryDb& db, const Window& w, KeyKind kind, std::vector<std::size_t>& by_id) {
  WindowTraffic t;
  t.window = w;
  std::vector<std::string> keys = keys_by_id(db, kind);
  by_id.assign(keys.size(), SIZE_MAX);
  for (std::size_t id = 1; id < keys.size(); ++id) {
    if (keys[id].empty()) continue;
    by_id[id] = t.keys.size();
    KeyTraffic k;
    k.id = static_cast<std::int64_t>(id);
    k.key = std::move(keys[id]);
    t.keys.push_back(std::move(k));
  }
  t.day_msgs.assign(static_cast<std::size_t>(w.days), 0);
  t.day_dupes.assign(static_cast<std::size_t>(w.days), 0);
  return t;
}

// Adds (or, with `sign` -1, takes off) what a part of the window found;
// the last day with traffic only of parts added.
void add_part(WindowTraffic& t, const PartTotals& p, std::int64_t sign) {
  for (std::size_t k = 0; k < t.keys.size(); ++k) {
    for (std::size_t i = 0; i < 3; ++i) t.keys[k].counts[i] += sign * p.counts[k][i];
    if (sign > 0) t.keys[k].last_active = std::max(t.keys[k].last_active, p.last_active[k]);
  }
  for (std::size_t d = 0; d < p.day_msgs.size(); ++d) {
    t.day_msgs[d] += sign * p.day_msgs[d];
    t.day_dupes[d] += sign * p.day_dupes[d];
  }
}

// The rows of the days from `from` to `to`, read in two halves at once when
// they are many, the later one on a connection of its own: reading rows is
// what the tools spend their time on.
void add_rows(HistoryDb& db, const Columns& c, KeyKind kind, WindowTraffic& t, int from, int to,
              const std::vector<std::size_t>& by_id, std::int64_t sign) {
  const Window& w = t.window;
  constexpr int kDaysForTwoScans = 14;
  const int days = day_count(to) - day_count(from) + 1;
  if (days < kDaysForTwoScans) {
    add_part(t, scan_part(db, c, kind, w, from, to, by_id, t.keys.size()), sign);
    return;
  }
  const int middle = day_of_count(day_count(from) + days / 2);
  PartTotals later;
  std::exception_ptr failed;
  std::thread second([&] {
    try {
      HistoryDb other(db.path(), HistoryDb::Mode::read);
      later = scan_part(other, c, kind, w, middle, to, by_id, t.keys.size());
    } catch (...) {
      failed = std::current_exception();
    }
  });
  try {
    add_part(t, scan_part(db, c, kind, w, from, day_of_count(day_count(middle) - 1), by_id, t.keys.size()), sign);
  } catch (...) {
    second.join();
    throw;
  }
  second.join();
  if (failed) std::rethrow_exception(failed);
  add_part(t, later, sign);
}

}  // namespace

WindowTraffic read_window_rows(HistoryDb& db, const Window& w, KeyKind kind) {
  std::vector<std::size_t> by_id;
  WindowTraffic t = window_keys(db, w, kind, by_id);
  add_rows(db, columns_of(kind), kind, t, w.first, w.last, by_id, 1);
  return t;
}

WindowTraffic read_window(HistoryDb& db, const Window& w, KeyKind kind) {
  if (!db.has_totals()) return read_window_rows(db, w, kind);
  const Columns& c = columns_of(kind);
  std::vector<std::size_t> by_id;
  WindowTraffic t = window_keys(db, w, kind, by_id);
  const WindowPlan plan = plan_window(w.first, w.last, latest_row_day(db, kind));
  for (const auto& [from, to] : plan.added) add_rows(db, c, kind, t, from, to, by_id, 1);
  for (const auto& [from, to] : plan.taken_off) add_rows(db, c, kind, t, from, to, by_id, -1);
  // The weeks are added up in a compact table by key (a year is 52 passes
  // over every key: the keys' own records, with their names, would be
  // fetched from memory again and again), then put in the keys.
  struct Sum {
    std::array<std::int64_t, 3> counts{};
    int last_active = 0;
  };
  std::vector<Sum> sums(plan.weeks.empty() ? 0 : t.keys.size());
  std::vector<std::uint32_t> place(by_id.size(), UINT32_MAX);
  for (std::size_t id = 0; id < by_id.size(); ++id) {
    if (by_id[id] != SIZE_MAX) place[id] = static_cast<std::uint32_t>(by_id[id]);
  }
  // Two weeks at a time, read in one loop entry by entry: each entry's
  // numbers are found only after the one before, so one week alone leaves
  // the processor waiting.
  const char* const kind_name = kind == KeyKind::areas ? "areas" : "nodes";
  const std::size_t columns = kind == KeyKind::areas ? 2 : 3;
  struct Week {
    explicit Week(const HistoryDb& on) : totals(on, "SELECT totals FROM week_totals WHERE kind = ?1 AND week = ?2") {}
    Statement totals;
    WeekCursor entries;
    std::array<int, 8> day_of{};  // the week's days; 0 for a day before the window (taken off)
  };
  std::array<Week, 2> pair{Week(db), Week(db)};
  for (Week& week : pair) week.totals.bind_text(1, kind_name);
  const auto add = [&](const Week& week) {
    const WeekEntry& e = week.entries.entry();
    const auto id = static_cast<std::size_t>(e.id);
    if (e.id < 0 || id >= place.size() || place[id] == UINT32_MAX) return;
    Sum& k = sums[place[id]];
    for (std::size_t i = 0; i < 3; ++i) k.counts[i] += e.counts[i];
    k.last_active = std::max(k.last_active, week.day_of[static_cast<std::size_t>(e.last)]);
  };
  for (std::size_t at = 0; at < plan.weeks.size(); at += 2) {
    for (std::size_t i = 0; i < 2; ++i) {
      Week& week = pair[i];
      week.entries = WeekCursor();
      if (at + i >= plan.weeks.size()) continue;
      const int monday = plan.weeks[at + i];
      for (int d = 1; d <= 7; ++d) {
        const int day = day_of_count(day_count(monday) + d - 1);
        week.day_of[static_cast<std::size_t>(d)] = day >= w.first ? day : 0;
      }
      week.totals.bind(2, monday);
      if (week.totals.step()) week.entries = WeekCursor(week.totals.text(0), columns);
    }
    for (;;) {
      const bool first = pair[0].entries.next(db);
      const bool second = pair[1].entries.next(db);
      if (first) add(pair[0]);
      if (second) add(pair[1]);
      if (!first && !second) break;
    }
    for (Week& week : pair) week.totals.reset();
  }
  for (std::size_t k = 0; k < sums.size(); ++k) {
    for (std::size_t i = 0; i < 3; ++i) t.keys[k].counts[i] += sums[k].counts[i];
    t.keys[k].last_active = std::max(t.keys[k].last_active, sums[k].last_active);
  }
  // Every area's day, from the days' totals.
  if (kind == KeyKind::areas) {
    std::fill(t.day_msgs.begin(), t.day_msgs.end(), 0);
    std::fill(t.day_dupes.begin(), t.day_dupes.end(), 0);
    Statement days(db, "SELECT day, msgs, dupes FROM day_totals WHERE day BETWEEN ?1 AND ?2");
    days.bind(1, w.first);
    days.bind(2, w.last);
    const int first = day_count(w.first);
    while (days.step()) {
      const auto d = static_cast<std::size_t>(day_count(static_cast<int>(days.integer(0))) - first);
      t.day_msgs[d] = days.integer(1);
      t.day_dupes[d] = days.integer(2);
    }
    // The days' totals hold every row; an area without a name (all spaces
    // in its statistics file), which windows leave out, is taken off again.
    std::vector<std::int64_t> unnamed;
    for (std::size_t id = 1; id < by_id.size(); ++id) {
      if (by_id[id] == SIZE_MAX) unnamed.push_back(static_cast<std::int64_t>(id));
    }
    if (!unnamed.empty()) {
      for (const auto& daily : daily_counts_of(db, w, kind, unnamed)) {
        for (std::size_t d = 0; d < daily.size(); ++d) {
          t.day_msgs[d] -= daily[d][0];
          t.day_dupes[d] -= daily[d][1];
        }
      }
    }
  }
  return t;
}

std::vector<std::vector<std::array<std::int64_t, 3>>> daily_counts_of(HistoryDb& db, const Window& w, KeyKind kind,
                                                                    const std::vector<std::int64_t>& ids) {
  const Columns& c = columns_of(kind);
  std::vector<std::vector<std::array<std::int64_t, 3>>> out(
      ids.size(), std::vector<std::array<std::int64_t, 3>>(static_cast<std::size_t>(w.days)));
  const int first = day_count(w.first);
  const auto place = [&](std::int64_t day) { return static_cast<std::size_t>(day_count(static_cast<int>(day)) - first); };
  if (db.packed_rows()) {
    // Each day's text read once, straight into one buffer; each key found
    // in it by halving. The days' statement stays open while their texts
    // are read, so that all are read in one read of the database. (Reading
    // the days in two halves at once, the later on a connection of its own,
    // took more time on a busy machine, not less.)
    Statement days(db, c.packed_days);
    StoredValue texts(db, c.packed_table, "rows");
    std::string text;
    days.bind(1, w.first);
    days.bind(2, w.last);
    while (days.step()) {
      const std::size_t d = place(days.integer(0));
      if (d >= static_cast<std::size_t>(w.days)) continue;
      texts.read(days.integer(0), text);
      for (std::size_t k = 0; k < ids.size(); ++k) {
        std::optional<KeyCounts> row;
        if (!find_day_row(text, kind, ids[k], row)) fail_damaged_day(db);
        if (row) out[k][d] = row->counts;
      }
    }
    return out;
  }
  // One statement per key for the whole window, so that its lookups share
  // one read of the database: the days the logs name, each looked up.
  Statement one(db, c.window_of_one);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    one.bind(1, w.first);
    one.bind(2, w.last);
    one.bind(3, ids[k]);
    while (one.step()) {
      const std::size_t d = place(one.integer(0));
      if (d < out[k].size()) out[k][d] = {one.integer(1), one.integer(2), one.integer(3)};
    }
    one.reset();
  }
  return out;
}

std::vector<std::int64_t> daily_counts(HistoryDb& db, const Window& w, KeyKind kind, std::int64_t id, int column) {
  const auto counts = daily_counts_of(db, w, kind, {id});
  std::vector<std::int64_t> out;
  out.reserve(counts[0].size());
  for (const auto& c : counts[0]) out.push_back(c[static_cast<std::size_t>(column)]);
  return out;
}

}  // namespace kelvaron
