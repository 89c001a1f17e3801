// A day's rows of one kind (areas or nodes), as the history keeps them from
// version 4 on: one row per day and kind whose text lists every key's counts
// in the order of ids, as compact JSON, so that SQLite's own JSON functions
// read it too: [[id,msgs,dupes],...] for areas, [[id,received,dupes,sent],...]
// for nodes. Older histories keep one row per day and key; the scans here
// read both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/database.h"
#include "history/day_scan.h"
#include "history/totals.h"

namespace kelvaron {

// One integer of a packed text: an optional minus, then 0 alone or digits
// from a non-zero one, fitting 64 bits; `p` is moved past it. False for
// anything else.
bool read_packed_integer(const char*& p, const char* end, std::int64_t& value);
// Appends an integer as a packed text writes it.
void append_packed_integer(std::string& out, std::int64_t value);
// The same at `p`, which has room for 20 bytes; past them returned.
char* put_decimal(char* p, std::int64_t value);

// The text of a day's rows; `rows` in the order of ids, each id once.
std::string encode_day_rows(KeyKind kind, const std::vector<KeyCounts>& rows);
// The rows of a text of exactly that form (at least one row, ids rising, no
// spaces, integers without a leading zero or plus sign that fit 64 bits);
// false for anything else.
bool decode_day_rows(std::string_view text, KeyKind kind, std::vector<KeyCounts>& rows);
// A row of such a text as its id and where its counts lie in the text: as
// the text writes them, with the commas between them ("3,0" of "[1,3,0]"),
// which is how a CSV line writes them too.
struct RowPlace {
  std::int64_t id;
  std::uint32_t counts_at;
  std::uint32_t counts_size;
};
// The rows of a text, checked exactly as decode_day_rows checks them;
// false for a text it refuses.
bool place_day_rows(std::string_view text, KeyKind kind, std::vector<RowPlace>& rows);
// The row of one id in such a text, found by halving the text: only the
// rows it lands on are read (strictly). False when the text is damaged
// where it reads; `found` is then left empty.
bool find_day_row(std::string_view text, KeyKind kind, std::int64_t id, std::optional<KeyCounts>& found);
// Both sets of rows (each in the order of ids) added up, in the order of ids.
std::vector<KeyCounts> add_day_rows(const std::vector<KeyCounts>& a, const std::vector<KeyCounts>& b);

// The table of the packed rows of a kind.
const char* day_rows_table(KeyKind kind);

// The stored rows of one day (none when the day has none); a Failure for a
// damaged text.
std::vector<KeyCounts> stored_day_rows(HistoryDb& db, KeyKind kind, int day);
// Writes the rows of a day (in the order of ids, each id once) in the open
// transaction, in place of any it had; no rows take the day out.
void store_day_rows(HistoryDb& db, KeyKind kind, int day, const std::vector<KeyCounts>& rows);
// The same for a text encode_day_rows made.
void store_day_text(HistoryDb& db, KeyKind kind, int day, std::string_view text);

// The days (ascending) before `before` that hold rows of that kind.
std::vector<int> days_with_rows(const HistoryDb& db, KeyKind kind, int before);

// The days from `from` to `to` (YYYYMMDD, inclusive) that hold rows of a
// kind, one after another in order, with their rows in the order of ids,
// from whichever layout the history has.
class DayRowsScan : public DayScan<KeyCounts> {
 public:
  DayRowsScan(const HistoryDb& db, KeyKind kind, int from, int to);
};

// Converts the rows of an older history (one row per day and key) into
// packed rows, in the open transaction; the old tables stay until the
// caller drops them.
void pack_day_rows(HistoryDb& db);

}  // namespace kelvaron
