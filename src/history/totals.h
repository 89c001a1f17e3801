// The history's kept totals (version 3): per week (Monday to Sunday) and
// area or node, what the week's rows add up to and the first and last day
// of the week the key had traffic; per day, the messages and duplicates of
// every area. A window of many days is read from a few weeks' totals and
// the rows of at most a few days, instead of every row. They change with
// the rows, in the same transaction: a recorded day, a forgotten day.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "history/database.h"
#include "platform/varint.h"

namespace kelvaron {

enum class KeyKind { areas, nodes };

// The statements that add the totals' tables (and set the version to 3).
std::string_view totals_schema();

// The Monday (YYYYMMDD) of the week of a day.
int monday_of(int yyyymmdd);

// One key's line in a week's totals. `first` and `last` are the days of
// the week with traffic, 1 (Monday) to 7, 0 for none: messages for an
// area, anything received, duplicated or sent for a node.
struct WeekEntry {
  std::int64_t id = 0;
  std::array<std::int64_t, 3> counts{};
  int first = 0;
  int last = 0;
};

// A day's counts of one key, as recorded.
struct KeyCounts {
  std::int64_t id = 0;
  std::array<std::int64_t, 3> counts{};
};

// Adds a day's rows (in the order of their ids) to the totals, in the
// open transaction. Only for a day that held no rows of that kind before:
// a day that had rows already gets its week made again from its rows.
// Three steps, so that the new bytes can be made on another thread while
// the connection does other work: the stored bytes of the week of `day`
// (empty for none); those bytes with the day's rows added, which uses
// nothing of the connection but its name (for a failure); the new bytes
// stored.
std::string stored_week(HistoryDb& db, KeyKind kind, int day);
std::string week_with_day(const HistoryDb& db, std::string_view week, KeyKind kind, int day,
                          const std::vector<KeyCounts>& rows);
void store_week_bytes(HistoryDb& db, KeyKind kind, int day, const std::string& bytes);
// The totals of every area's messages and duplicates of a day, added.
void add_day_total(HistoryDb& db, int day, std::int64_t msgs, std::int64_t dupes);

// Makes the totals of the week of `day` (both kinds) and the day's total
// again from the rows: after a day was forgotten or a second log of a day
// was recorded.
void rebuild_week(HistoryDb& db, KeyKind kind, int day);
void rebuild_day_total(HistoryDb& db, int day);

// Makes every total from the rows (the upgrade of an older history).
void build_totals(HistoryDb& db);

// The kept totals of one week of one kind (none when it has no rows).
std::vector<WeekEntry> week_totals(HistoryDb& db, KeyKind kind, int monday);

// Calls `each(monday, entry)` for every entry of every week of the history that has
// rows of that kind.
template <class Each>
void for_each_week(HistoryDb& db, KeyKind kind, Each each);

// How a window is read: weeks whose totals are added, and days whose rows
// are added or taken off (the days of the window's first week that lie
// before it). A week may reach past the window's last day only when no
// rows lie beyond that day.
struct WindowPlan {
  std::vector<int> weeks;                       // Mondays, YYYYMMDD
  std::vector<std::pair<int, int>> added;       // YYYYMMDD, inclusive
  std::vector<std::pair<int, int>> taken_off;
};
WindowPlan plan_window(int first, int last, int latest_row_day);

// The latest day with rows of that kind (0 for none).
int latest_row_day(HistoryDb& db, KeyKind kind);

// Calls `each(entry)` for every entry of a week's totals, in the order of
// ids; a Failure for damaged bytes. decode_week collects them.
template <class Each>
void visit_week(const HistoryDb& db, std::string_view bytes, KeyKind kind, Each each);
std::vector<WeekEntry> decode_week(const HistoryDb& db, std::string_view bytes, KeyKind kind);
[[noreturn]] void fail_damaged_week(const HistoryDb& db);

// Per key in the order of ids: the id's distance from the one before, the
// counts (zigzag: two for an area, three for a node), and the first and
// last day with traffic as one number (first * 8 + last).
// A varint as get_varint reads it, the one-byte ones (most of a week's)
// without its loop.
inline const char* get_week_varint(const char* p, const char* end, std::uint64_t& v) {
  if (p < end && static_cast<unsigned char>(*p) < 0x80) {
    v = static_cast<unsigned char>(*p);
    return p + 1;
  }
  return get_varint(p, end, v);
}

template <class Each>
void visit_week(const HistoryDb& db, std::string_view bytes, KeyKind kind, Each each) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  const std::size_t columns = kind == KeyKind::areas ? 2 : 3;
  WeekEntry e;
  while (p != nullptr && p < end) {
    std::uint64_t v = 0;
    p = get_week_varint(p, end, v);
    e.id += static_cast<std::int64_t>(v);
    for (std::size_t c = 0; c < columns && p != nullptr; ++c) {
      p = get_week_varint(p, end, v);
      e.counts[c] = unzigzag(v);
    }
    if (p != nullptr) p = get_week_varint(p, end, v);
    // Both days or neither, the first not after the last.
    if (p == nullptr || v > 63 || (v / 8 == 0) != (v % 8 == 0) || v / 8 > v % 8) {
      p = nullptr;
      break;
    }
    e.first = static_cast<int>(v / 8);
    e.last = static_cast<int>(v % 8);
    each(static_cast<const WeekEntry&>(e));
  }
  if (p != end) fail_damaged_week(db);
}

template <class Each>
void for_each_week(HistoryDb& db, KeyKind kind, Each each) {
  Statement q(db, "SELECT week, totals FROM week_totals WHERE kind = ?1 ORDER BY week");
  q.bind_text(1, kind == KeyKind::areas ? "areas" : "nodes");
  while (q.step()) {
    const int monday = static_cast<int>(q.integer(0));
    visit_week(db, q.text(1), kind, [&](const WeekEntry& e) { each(monday, e); });
  }
}

}  // namespace kelvaron
