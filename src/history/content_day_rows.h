// A day's content rows of one kind, as the history keeps them from version
// 4 on: one row per day and kind whose text lists every row's keys and
// counts in the order of the keys, as compact JSON, so that SQLite's own
// JSON functions read it too:
//   posters  [[area,poster,msgs,text_bytes,quoted_bytes],...]
//   subjects [[area,subject,msgs],...]
//   software [[area,software,msgs],...]
//   hours    [[area,weekday,hour,msgs],...]
// Older histories keep one row per day and key; the scan here reads both.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "history/database.h"
#include "history/day_scan.h"

namespace kelvaron {

enum class ContentKind { posters, subjects, software, hours };

inline constexpr std::array<ContentKind, 4> kContentKinds = {ContentKind::posters, ContentKind::subjects,
                                                             ContentKind::software, ContentKind::hours};

// A row: its keys, then its counts (as many as the kind has).
struct ContentRow {
  std::array<std::int64_t, 5> values{};
};

// How many of a row's values are keys, and how many values it has.
std::size_t content_keys(ContentKind kind);
std::size_t content_values(ContentKind kind);

// The text of a day's rows; `rows` in the order of keys, each key once.
std::string encode_content_rows(ContentKind kind, const std::vector<ContentRow>& rows);
// The rows of a text of exactly that form (at least one row, keys rising,
// no spaces, integers without a leading zero or plus sign that fit 64
// bits); false for anything else.
bool decode_content_rows(std::string_view text, ContentKind kind, std::vector<ContentRow>& rows);
// Both sets of rows (each in the order of keys) added up, in that order.
std::vector<ContentRow> add_content_rows(ContentKind kind, const std::vector<ContentRow>& a,
                                         const std::vector<ContentRow>& b);

// The stored rows of one day (none when the day has none); a Failure for a
// damaged text.
std::vector<ContentRow> stored_content_rows(HistoryDb& db, ContentKind kind, int day);
// Writes the rows of a day (in the order of keys, each key once) in the
// open transaction, in place of any it had; no rows take the day out.
void store_content_rows(HistoryDb& db, ContentKind kind, int day, const std::vector<ContentRow>& rows);

// The days from `from` to `to` (YYYYMMDD, inclusive) that hold content rows
// of a kind, one after another in order, with their rows in the order of
// keys, from whichever layout the history has.
class ContentRowsScan : public DayScan<ContentRow> {
 public:
  ContentRowsScan(const HistoryDb& db, ContentKind kind, int from, int to);
};

// The tables of the packed content rows.
std::string_view packed_content_tables();
// The statements that drop the content tables of one row per day and key
// and put views of the packed rows in their place, with the same names,
// columns and rows, a row written to them going into its day's packed row.
std::string packed_content_views();
// Converts the content rows of an older history (one row per day and key)
// into packed rows, in the open transaction; the old tables stay until
// packed_content_views() drops them.
void pack_content_rows(HistoryDb& db);

}  // namespace kelvaron
