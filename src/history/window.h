// Reading the history over a window of days: what each area and each node
// carried, day by day and in all.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/database.h"
#include "history/totals.h"

namespace kelvaron {

struct Window {
  int first = 0;  // YYYYMMDD, inclusive
  int last = 0;
  int days = 0;
};

// The window of `days` days that ends at the latest day of the history;
// nothing when the history holds no day.
std::optional<Window> window_ending_at_latest(HistoryDb& db, int days);

// The window of `days` days that ends at the day `latest_sql` selects (a
// single YYYYMMDD, 0 or NULL for none); nothing when it selects none.
std::optional<Window> window_ending_at(HistoryDb& db, const char* latest_sql, int days);

// One area or node over a window: counts {msgs, dupes, -} for an area,
// {received, dupes, sent} for a node.
struct KeyTraffic {
  std::int64_t id = 0;
  std::string key;
  std::array<std::int64_t, 3> counts{};
  int last_active = 0;  // last day of the window with messages (areas) or any traffic (nodes); 0 for none
};

struct WindowTraffic {
  Window window;
  std::vector<std::int64_t> day_msgs;   // per day of the window: messages of every area
  std::vector<std::int64_t> day_dupes;  // duplicates of every area
  std::vector<KeyTraffic> keys;         // every area or node the history knows, by id
};

// Every key of one kind the history holds, by id ("" for an id no key has).
std::vector<std::string> keys_by_id(HistoryDb& db, KeyKind kind);

// What keys are listed by: an area name by its bytes, a node address as the
// node report lists nodes (by its sort key), then by its bytes.
std::string listing_order(KeyKind kind, std::string_view key);

// Reads the window of one kind: the totals of every key and of every day,
// from the kept totals and a few days' rows when the history has them.
WindowTraffic read_window(HistoryDb& db, const Window& w, KeyKind kind);
// The same from every row of the window alone, as a history without kept
// totals is read.
WindowTraffic read_window_rows(HistoryDb& db, const Window& w, KeyKind kind);

// The daily counts (count column 0, 1 or 2) of one key over the window.
std::vector<std::int64_t> daily_counts(HistoryDb& db, const Window& w, KeyKind kind, std::int64_t id, int column);
// The same for several keys at once, all three columns: per key of `ids`,
// per day of the window.
std::vector<std::vector<std::array<std::int64_t, 3>>> daily_counts_of(HistoryDb& db, const Window& w, KeyKind kind,
                                                                    const std::vector<std::int64_t>& ids);

}  // namespace kelvaron
