/*
 * Turns a day's rows into one compact JSON text and back, and moves those texts in and out of the
 * database. encode_day_rows writes the text; decode_day_rows, place_day_rows and find_day_row read
 * it by the same strict rules for numbers, though the last checks only the rows it lands on. All
 * of them lean on ids that strictly rise: the search halves by them and add_day_rows merges by
 * them. The storage functions pick the table by kind, and pack_day_rows builds the same text from
 * the older layout of one row per key.
 */
#include "history/day_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "platform/failure.h"
#include "platform/parallel.h"

namespace kelvaron {

// A JSON integer as the encoder writes it: an optional minus, then 0 alone
// or digits from a non-zero one, fitting 64 bits ("-0" is not written).
bool read_packed_integer(const char*& p, const char* end, std::int64_t& value) {
  const bool negative = p != end && *p == '-';
  const char* const digits = negative ? p + 1 : p;
  const char* q = digits;
  std::uint64_t u = 0;
  // Up to 19 digits fit an unsigned 64-bit value; a twentieth never fits.
  while (q != end && static_cast<unsigned>(*q - '0') <= 9 && q - digits < 20) {
    // A twentieth digit may wrap `u`, which does no harm: the length test below refuses the number
    // before `u` is used.
    u = u * 10 + static_cast<unsigned>(*q - '0');
    ++q;
  }
  const auto length = q - digits;
  // Refuses a missing number, twenty digits, a leading zero ("07") and "-0". The length is tested
  // first, so `*digits` is not read when there is no digit.
  if (length == 0 || length == 20 || (*digits == '0' && (length > 1 || negative))) return false;
  // The negative side reaches one further: 9223372036854775808 passes only with a minus before it.
  if (u > (negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1)) return false;
  // Negated while still unsigned: for the lowest value `u` is 2^63, whose signed negation would
  // overflow, while 0 - u wraps to the right bits.
  value = negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
  // `p` and `value` change only here, so a refused number leaves both as they were.
  p = q;
  return true;
}

void append_packed_integer(std::string& out, std::int64_t value) {
  // The longest value takes 20 characters, so to_chars cannot run out of room and its error code
  // need not be looked at.
  char text[24];
  out.append(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, value).ptr - text));
}

// Written from the last digit back, two at a time.
char* put_decimal(char* p, std::int64_t value) {
  // The two digits of n, from 0 to 99, stand at offset 2n.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::uint64_t u = static_cast<std::uint64_t>(value);
  if (value < 0) {
    *p++ = '-';
    // Done in unsigned arithmetic, so that the lowest 64-bit value gets its magnitude 2^63 without
    // overflow.
    u = 0 - u;
  }
  // Counts the digits first, since they are filled in from the back: 12345 passes the bounds 10,
  // 100, 1000 and 10000, so the length is 5. The largest magnitude, 2^63, has 19 digits and stops
  // at 10^19, which still fits.
  std::size_t length = 1;
  for (std::uint64_t bound = 10; length < 20 && u >= bound; bound *= 10) ++length;
  char* const after = p + length;
  char* d = after;
  // For 12345 this writes 45, then 23, and leaves 1 for the step below.
  while (u >= 100) {
    d -= 2;
    std::memcpy(d, kPairs + (u % 100) * 2, 2);
    u /= 100;
  }
  // One or two digits are left. Zero comes here too and is written as a single 0.
  if (u >= 10) {
    d -= 2;
    std::memcpy(d, kPairs + u * 2, 2);
  } else {
    *--d = static_cast<char>('0' + u);
  }
  return after;
}

namespace {

// The number of counts a text holds per row. KeyCounts has room for three; an area's third is not
// written, and is zero when read back.
std::size_t columns_of(KeyKind kind) { return kind == KeyKind::areas ? 2 : 3; }

// Steps past a number that read_packed_integer would read, without its value.
bool skip_number(const char*& p, const char* end) {
  const char* const digits = p != end && *p == '-' ? p + 1 : p;
  const char* q = digits;
  while (q != end && static_cast<unsigned>(*q - '0') <= 9) ++q;
  const auto length = q - digits;
  // `digits != p` means that a minus was there, so "-0" is refused along with "07".
  if (length == 0 || (*digits == '0' && (length > 1 || digits != p))) return false;
  // Nineteen digits may not fit 64 bits, twenty never do.
  if (length > 19) return false;
  // Both sides have nineteen digits, so their order as text is their order as numbers.
  if (length == 19 && std::string_view(digits, 19) > (digits != p ? "9223372036854775808" : "9223372036854775807")) {
    return false;
  }
  p = q;
  return true;
}

// One row from `p` (at its '['), to just past its ']'.
bool read_row(const char*& p, const char* end, std::size_t columns, KeyCounts& row) {
  if (p == end || *p != '[') return false;
  ++p;
  if (!read_packed_integer(p, end, row.id)) return false;
  // Callers pass a row without values, so the count that an area's text lacks must be set to zero
  // here.
  row.counts = {};
  for (std::size_t c = 0; c < columns; ++c) {
    if (p == end || *p != ',') return false;
    ++p;
    if (!read_packed_integer(p, end, row.counts[c])) return false;
  }
  // A row with more counts than the kind has stops here at a comma, one with fewer has already
  // failed in the loop; a node row is thus not taken for an area row.
  if (p == end || *p != ']') return false;
  ++p;
  return true;
}

}  // namespace

namespace {

// Appends the rows from `begin` to `end` to `out`, each after a comma but
// the very first of the text (`first`). Written through a pointer, the text
// grown when a row might not fit: a hub's day is a few hundred thousand
// numbers, mostly short.
void put_rows(std::string& out, std::size_t columns, const KeyCounts* begin, const KeyCounts* end, bool first) {
  const std::size_t longest_row = 3 + (columns + 1) * 21;  // ",[" numbers of up to 20 bytes, commas, "]"
  std::size_t at = out.size();
  // A guess of 10 bytes a row for areas and 13 for nodes, plus one longest row. Longer rows are
  // caught by the check in the loop.
  out.resize(at + static_cast<std::size_t>(end - begin) * (4 + columns * 3) + longest_row);
  for (const KeyCounts* r = begin; r != end; ++r) {
    // One doubling is enough: the text is at least `longest_row` long and `at` is not past its
    // end, so the added half alone holds a row.
    if (out.size() - at < longest_row + 1) out.resize(out.size() * 2);
    // Taken anew for each row, because growing the text may move it; only the offset `at` stays
    // valid.
    char* p = out.data() + at;
    if (!first || r != begin) *p++ = ',';
    *p++ = '[';
    p = put_decimal(p, r->id);
    for (std::size_t c = 0; c < columns; ++c) {
      *p++ = ',';
      p = put_decimal(p, r->counts[c]);
    }
    *p++ = ']';
    at = static_cast<std::size_t>(p - out.data());
  }
  // Cuts off the room that was not used, so that the next piece or the closing bracket follows the
  // last row directly.
  out.resize(at);
}

}  // namespace

// No rows give "[]", which decode_day_rows refuses; store_day_rows deletes the day instead of
// encoding it then.
std::string encode_day_rows(KeyKind kind, const std::vector<KeyCounts>& rows) {
  const std::size_t columns = columns_of(kind);
  // A hub's day is made in pieces on the cores and joined in order.
  constexpr std::size_t kRowsPerPiece = 16384;
  std::string out = "[";
  if (rows.size() <= kRowsPerPiece) {
    put_rows(out, columns, rows.data(), rows.data() + rows.size(), true);
  } else {
    out.reserve(2 + rows.size() * (4 + columns * 3));
    PieceBuffers buffers;
    // The number of pieces is rounded up: 40000 rows make 3, the last from row 32768 to 40000.
    make_in_parallel(
        (rows.size() + kRowsPerPiece - 1) / kRowsPerPiece, buffers,
        [&](std::size_t i, std::string& piece) {
          // put_rows appends, so anything the buffer still holds would end up in the text.
          piece.clear();
          const std::size_t from = i * kRowsPerPiece;
          const std::size_t to = std::min(rows.size(), from + kRowsPerPiece);
          // Only piece 0 starts without a comma; the others bring their own, so joining them needs
          // no separator.
          put_rows(piece, columns, rows.data() + from, rows.data() + to, i == 0);
        },
        [&](std::size_t, std::string& piece) { out.append(piece); });
  }
  out += ']';
  return out;
}

bool decode_day_rows(std::string_view text, KeyKind kind, std::vector<KeyCounts>& rows) {
  rows.clear();
  const std::size_t columns = columns_of(kind);
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p == end || *p != '[') return false;
  ++p;
  for (;;) {
    KeyCounts row;
    // An empty list "[]" fails here too, since ']' does not begin a row.
    if (!read_row(p, end, columns, row)) return false;
    // Refuses equal ids as well as falling ones, so a key cannot appear twice in a day.
    if (!rows.empty() && row.id <= rows.back().id) return false;
    rows.push_back(row);
    if (p == end) return false;
    // The closing bracket must be the last byte; anything after it makes the text damaged.
    if (*p == ']') return p + 1 == end;
    if (*p != ',') return false;
    ++p;
  }
}

bool place_day_rows(std::string_view text, KeyKind kind, std::vector<RowPlace>& rows) {
  rows.clear();
  const std::size_t columns = columns_of(kind);
  const char* const begin = text.data();
  const char* p = begin;
  const char* const end = p + text.size();
  // The places are kept as 32-bit offsets, so a longer text is refused rather than cut short.
  if (p == end || *p != '[' || text.size() > UINT32_MAX) return false;
  ++p;
  for (;;) {
    RowPlace row;
    if (p == end || *p != '[') return false;
    ++p;
    if (!read_packed_integer(p, end, row.id)) return false;
    if (!rows.empty() && row.id <= rows.back().id) return false;
    const char* const counts = p + 1;
    for (std::size_t c = 0; c < columns; ++c) {
      if (p == end || *p != ',') return false;
      ++p;
      // Holds each count to the same form and range as decode_day_rows does, without working out
      // its value.
      if (!skip_number(p, end)) return false;
    }
    if (p == end || *p != ']') return false;
    // In "[[1,3,0]]" the counts begin at offset 4, after the id's comma, and end before the ']' at
    // 7, so the size is 3.
    row.counts_at = static_cast<std::uint32_t>(counts - begin);
    row.counts_size = static_cast<std::uint32_t>(p - counts);
    ++p;
    rows.push_back(row);
    if (p == end) return false;
    if (*p == ']') return p + 1 == end;
    if (*p != ',') return false;
    ++p;
  }
}

bool find_day_row(std::string_view text, KeyKind kind, std::int64_t id, std::optional<KeyCounts>& found) {
  found.reset();
  const std::size_t columns = columns_of(kind);
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  // The rows lie between `low` (the '[' of a row) and `high` (just past the
  // last row of the range: the ',' or the closing ']' after it).
  std::size_t low = 1;
  std::size_t high = text.size() - 1;
  // Looking for 5 in "[[1,3,0],[5,2,1]]": the range is 1 to 16 and its middle 8, the comma, which
  // leads back to the row of 1. That id is too small, so `low` becomes 9, and the next middle, 12,
  // lands in the row of 5.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    // The row that holds `middle` begins at the '[' at or before it: a row
    // holds no other.
    const std::size_t start = text.rfind('[', middle);
    // A '[' before `low` belongs to a row already passed or to the outer list, so the range does
    // not hold the row it should.
    if (start == std::string_view::npos || start < low) return false;
    const char* p = text.data() + start;
    KeyCounts row;
    if (!read_row(p, text.data() + high, columns, row)) return false;
    const auto after = static_cast<std::size_t>(p - text.data());
    if (after != high && text[after] != ',') return false;
    if (row.id == id) {
      found = row;
      return true;
    }
    if (row.id < id) {
      // Goes on past the comma. When the row was the last of the range, `low` meets `high` and the
      // search ends.
      low = after == high ? high : after + 1;
    } else {
      if (start != low && text[start - 1] != ',') return false;
      // `start - 1` is the comma before the row, which keeps `high` just past the row before it.
      // With no row before, the range becomes empty.
      high = start == low ? low : start - 1;
    }
  }
  // The id is not there and no damage was met: true, with `found` empty.
  return true;
}

std::vector<KeyCounts> add_day_rows(const std::vector<KeyCounts>& a, const std::vector<KeyCounts>& b) {
  std::vector<KeyCounts> out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    // The smaller id goes first, and a side that has run out gives way to the other. The ends are
    // tested before the ids, so neither list is read past its end.
    if (j == b.size() || (i < a.size() && a[i].id < b[j].id)) {
      out.push_back(a[i++]);
    } else if (i == a.size() || b[j].id < a[i].id) {
      out.push_back(b[j++]);
    } else {
      // The same id in both: one row with the counts added, and both sides move on, so the result
      // again holds each id once.
      KeyCounts sum = a[i++];
      for (std::size_t c = 0; c < 3; ++c) sum.counts[c] += b[j].counts[c];
      ++j;
      out.push_back(sum);
    }
  }
  return out;
}

void fail_damaged_day(const HistoryDb& db) {
  throw Failure("cannot use history", db.path(), "damaged (the rows of a day)");
}

const char* day_rows_table(KeyKind kind) { return kind == KeyKind::areas ? "area_day_rows" : "node_day_rows"; }

std::vector<KeyCounts> stored_day_rows(HistoryDb& db, KeyKind kind, int day) {
  std::vector<KeyCounts> rows;
  // A range of one day yields at most one step, and the scan reads either layout.
  DayRowsScan scan(db, kind, day, day);
  if (scan.next()) rows = scan.rows();
  return rows;
}

void store_day_rows(HistoryDb& db, KeyKind kind, int day, const std::vector<KeyCounts>& rows) {
  // An empty day must have no row at all, since its text "[]" would be read back as damaged.
  if (rows.empty()) {
    Statement remove(db, kind == KeyKind::areas ? "DELETE FROM area_day_rows WHERE day = ?1"
                                                : "DELETE FROM node_day_rows WHERE day = ?1");
    remove.bind(1, day);
    remove.step();
    return;
  }
  store_day_text(db, kind, day, encode_day_rows(kind, rows));
}

void store_day_text(HistoryDb& db, KeyKind kind, int day, std::string_view text) {
  Statement put(db, kind == KeyKind::areas ? "INSERT OR REPLACE INTO area_day_rows (day, rows) VALUES (?1, ?2)"
                                           : "INSERT OR REPLACE INTO node_day_rows (day, rows) VALUES (?1, ?2)");
  put.bind(1, day);
  put.bind_text_in_place(2, text);
  put.step();
}

std::vector<int> days_with_rows(const HistoryDb& db, KeyKind kind, int before) {
  const bool areas = kind == KeyKind::areas;
  // The older tables repeat a day for each of its keys, hence DISTINCT there.
  Statement q(db, db.packed_rows()
                      ? (areas ? "SELECT day FROM area_day_rows WHERE day < ?1 ORDER BY day"
                               : "SELECT day FROM node_day_rows WHERE day < ?1 ORDER BY day")
                      : (areas ? "SELECT DISTINCT day FROM area_days WHERE day < ?1 ORDER BY day"
                               : "SELECT DISTINCT day FROM node_days WHERE day < ?1 ORDER BY day"));
  q.bind(1, before);
  std::vector<int> out;
  while (q.step()) out.push_back(static_cast<int>(q.integer(0)));
  return out;
}

namespace {

const char* scan_query(const HistoryDb& db, KeyKind kind) {
  if (db.packed_rows()) {
    return kind == KeyKind::areas ? "SELECT day, rows FROM area_day_rows WHERE day BETWEEN ?1 AND ?2 ORDER BY day"
                                  : "SELECT day, rows FROM node_day_rows WHERE day BETWEEN ?1 AND ?2 ORDER BY day";
  }
  // The constant 0 gives areas as many columns as nodes, so one function can make the rows of
  // both. The order by day matters: DayScan ends a day where the day column changes.
  return kind == KeyKind::areas
             ? "SELECT day, area, msgs, dupes, 0 FROM area_days WHERE day BETWEEN ?1 AND ?2 ORDER BY day, area"
             : "SELECT day, node, received, dupes, sent FROM node_days WHERE day BETWEEN ?1 AND ?2 ORDER BY day, node";
}

}  // namespace

DayRowsScan::DayRowsScan(const HistoryDb& db, KeyKind kind, int from, int to)
    : DayScan<KeyCounts>(
          db, scan_query(db, kind), db.packed_rows(), from, to,
          [kind](std::string_view text, std::vector<KeyCounts>& rows) { return decode_day_rows(text, kind, rows); },
          [](const Statement& q) {
            return KeyCounts{q.integer(1), {q.integer(2), q.integer(3), q.integer(4)}};
          }) {}

void pack_day_rows(HistoryDb& db) {
  // Day by day, each day's old rows taken out once its text is in: the
  // pages they free hold the next days' texts, so that the file does not
  // grow by the size of the rows.
  for (const KeyKind kind : {KeyKind::areas, KeyKind::nodes}) {
    const bool areas = kind == KeyKind::areas;
    // min() over no rows still gives one row, holding NULL; the first column tells that end apart
    // from a real day.
    Statement next_day(db, areas ? "SELECT min(day) IS NOT NULL, min(day) FROM area_days WHERE day > ?1"
                                 : "SELECT min(day) IS NOT NULL, min(day) FROM node_days WHERE day > ?1");
    Statement old(db, areas ? "SELECT area, msgs, dupes, 0 FROM area_days WHERE day = ?1 ORDER BY area"
                            : "SELECT node, received, dupes, sent FROM node_days WHERE day = ?1 ORDER BY node");
    Statement put(db, areas ? "INSERT INTO area_day_rows (day, rows) VALUES (?1, ?2)"
                            : "INSERT INTO node_day_rows (day, rows) VALUES (?1, ?2)");
    Statement remove(db, areas ? "DELETE FROM area_days WHERE day = ?1" : "DELETE FROM node_days WHERE day = ?1");
    // For areas this is 2, so the constant 0 that the query above selects is not written.
    const std::size_t columns = columns_of(kind);
    std::string text;
    std::int64_t day = INT64_MIN;
    for (;;) {
      next_day.bind(1, day);
      next_day.step();
      const bool more = next_day.integer(0) != 0;
      day = next_day.integer(1);
      next_day.reset();
      if (!more) break;
      text.clear();
      text.push_back('[');
      old.bind(1, day);
      while (old.step()) {
        // A length of 1 means that only the opening bracket is there, so the first row takes no
        // comma.
        text += text.size() == 1 ? "[" : ",[";
        append_packed_integer(text, old.integer(0));
        for (std::size_t c = 0; c < columns; ++c) {
          text += ',';
          append_packed_integer(text, old.integer(1 + static_cast<int>(c)));
        }
        text += ']';
      }
      old.reset();
      text += ']';
      put.bind(1, day);
      put.bind_text(2, text);
      put.step();
      put.reset();
      remove.bind(1, day);
      remove.step();
      remove.reset();
    }
  }
}

}  // namespace kelvaron
