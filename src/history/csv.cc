#include "history/csv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "history/day_rows.h"
#include "history/days.h"
#include "platform/huge_pages.h"
#include "platform/parallel.h"
#include "store/order.h"

namespace kelvaron {

namespace {

}  // namespace

void put_csv_field(std::string& out, std::string_view field) {
  const bool plain =
      std::none_of(field.begin(), field.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
  if (plain) {
    out.append(field);
    return;
  }
  out.push_back('"');
  for (const char c : field) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

namespace {

// Each id's field as the CSV writes it and its place in the order of a
// day's rows.
struct CsvKeys {
  std::vector<std::string> fields;
  std::vector<std::size_t> rank;
  std::size_t named = 0;  // ids with a key
  // For the quick path of a day: each id's place (kNoPlace for an id
  // without a key) and its field between two commas, all in one text with
  // room after its end, so that a line copies it in blocks of 16 bytes.
  static constexpr std::uint32_t kNoPlace = UINT32_MAX;
  std::vector<std::uint32_t> place;
  std::vector<std::uint32_t> id_of_place;
  std::vector<std::uint32_t> field_at;  // where an id's ",field," begins in `framed`; its end: the next id's
  std::string framed;
  bool quick = false;  // the fields fit that text

  CsvKeys(HistoryDb& db, KeyKind kind) {
    const std::vector<std::string> keys = keys_by_id(db, kind);
    fields.assign(keys.size(), std::string());
    rank.assign(keys.size(), 0);
    // Areas are listed by their names themselves, nodes by a key made of
    // their addresses.
    std::vector<std::string> orders;
    if (kind != KeyKind::areas) orders.resize(keys.size());
    std::vector<std::pair<std::string_view, std::size_t>> sorted;
    for (std::size_t id = 1; id < keys.size(); ++id) {
      if (!keys[id].empty()) {
        if (kind != KeyKind::areas) orders[id] = listing_order(kind, keys[id]);
        sorted.emplace_back(kind == KeyKind::areas ? std::string_view(keys[id]) : std::string_view(orders[id]), id);
      }
      put_csv_field(fields[id], keys[id]);
    }
    const auto before = [](const auto& a, const auto& b) { return compare_bytes(a.first, b.first) < 0; };
    // Ids are mostly given in the order of the keys: then nothing moves.
    if (!std::is_sorted(sorted.begin(), sorted.end(), before)) std::sort(sorted.begin(), sorted.end(), before);
    for (std::size_t i = 0; i < sorted.size(); ++i) rank[sorted[i].second] = i;
    named = sorted.size();
    place.assign(keys.size(), kNoPlace);
    field_at.assign(keys.size() + 1, 0);
    for (std::size_t id = 0; id < keys.size(); ++id) {
      field_at[id] = static_cast<std::uint32_t>(framed.size());
      if (id == 0 || keys[id].empty()) continue;
      place[id] = static_cast<std::uint32_t>(rank[id]);
      framed += ',';
      framed += fields[id];
      framed += ',';
    }
    field_at[keys.size()] = static_cast<std::uint32_t>(framed.size());
    id_of_place.assign(named, 0);
    for (const auto& [order, id] : sorted) id_of_place[rank[id]] = static_cast<std::uint32_t>(id);
    framed.append(kBlock, '\0');
    quick = framed.size() < UINT32_MAX / 2;
  }

  bool knows(std::int64_t id) const { return static_cast<std::size_t>(id) < fields.size(); }

  static constexpr std::size_t kBlock = 16;
};

// One day of the CSV, made on any thread: its rows as read, then its text.
// A row's counts are written as the stored text has them (the same digits
// and commas a CSV line has), never decoded and written again.
struct CsvDay {
  std::int64_t day = 0;
  std::string stored;            // the day's stored text, or its rows' counts as text
  std::vector<RowPlace> rows;    // each row's id and counts in `stored`
  std::vector<const RowPlace*> by_rank;  // scratch: the rows in order, when they are many
  bool unknown_key = false;         // a row of an id newer than the keys
  // Its first text_size bytes: the day's lines. The room is kept from day
  // to day and never cleared (a hub's day is megabytes of lines).
  std::unique_ptr<ByteRoom> text = std::make_unique<ByteRoom>();
  std::size_t text_size = 0;
  // The quick path: by place, where each key's counts lie in `stored`
  // (size 0 for a key without a row); emptied again as the lines are made.
  struct Slot {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  std::vector<Slot> slots;
};

// Copies n bytes in blocks of 16: up to 15 bytes more are read after the
// source's n and written after the target's, both of which have that room.
inline char* put_blocks(char* to, const char* from, std::size_t n) {
  for (std::size_t i = 0; i < n; i += CsvKeys::kBlock) std::memcpy(to + i, from + i, CsvKeys::kBlock);
  return to + n;
}

// Eight bytes from `p` as a number, the first byte lowest.
inline std::uint64_t eight_bytes(const char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// A number as the quick path takes it: 0 alone or up to 18 digits from a
// non-zero one (which always fit); `p` moved past them. Anything else (a
// minus, a longer number, none) is left to the general reader, which knows
// the whole form. Up to eight digits are found and added up in one load of
// eight bytes: bytes after the text are never digits.
inline bool quick_number(const char*& p, const char* end, std::uint64_t& value) {
  constexpr std::uint64_t kZeros = 0x3030303030303030ULL, kOverNine = 0x7676767676767676ULL,
                          kHighBits = 0x8080808080808080ULL;
  const std::uint64_t x = eight_bytes(p) ^ kZeros;  // a digit's byte now holds its value
  // A byte whose high bit is set here is no digit; a carry into a later
  // byte changes only bytes after the first that is none.
  const std::uint64_t others = ((x + kOverNine) | x) & kHighBits;
  if (others == 0) {
    // Eight digits or more: one at a time.
    const char* const digits = p;
    std::uint64_t v = 0;
    while (p != end && static_cast<unsigned>(*p - '0') <= 9) {
      v = v * 10 + static_cast<unsigned>(*p - '0');
      ++p;
    }
    value = v;
    return p - digits <= 18 && *digits != '0';
  }
  const auto length = static_cast<unsigned>(__builtin_ctzll(others)) / 8;
  if (length == 0 || (length > 1 && (x & 0xFF) == 0)) return false;
  // The digits moved up to the end of an eight-digit number with leading
  // zeros, then joined in pairs, fours and eights.
  std::uint64_t v = x << (8 * (8 - length));
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  value = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
  p += length;
  return true;
}

// The bytes of a block of 16 that are no digit, as bits (bit i: byte i).
inline unsigned others_in_block(const char* p) {
  constexpr std::uint64_t kZeros = 0x3030303030303030ULL, kOverNine = 0x7676767676767676ULL,
                          kHighBits = 0x8080808080808080ULL, kGather = 0x0102040810204080ULL;
  // As in quick_number; a carry out of a byte comes only from one that is
  // no digit and no separator of a row, which the caller refuses.
  const auto others = [&](std::uint64_t x) {
    x ^= kZeros;
    return static_cast<unsigned>((((((x + kOverNine) | x) & kHighBits) >> 7) * kGather) >> 56);
  };
  return others(eight_bytes(p)) | others(eight_bytes(p + 8)) << 8;
}

// A whole row within the 16 bytes from its '[' at `p`, as the quick path
// takes it: the place of its ']' (0 when the row is not such a one: the
// caller then reads it number by number). Its separators are found at once
// from the bytes that are no digit, not one number after the other.
template <std::size_t Columns>
inline unsigned row_in_block(const char* p, std::uint64_t& id, const char*& counts) {
  unsigned others = others_in_block(p) & ~1u;  // past the '['
  unsigned at[Columns + 1];
  unsigned previous = 0;
  for (std::size_t c = 0; c <= Columns; ++c) {
    if (others == 0) return 0;
    at[c] = static_cast<unsigned>(__builtin_ctz(others));
    others &= others - 1;
    // Digits between: 0 alone (not for an id) or from a non-zero one.
    const unsigned length = at[c] - previous - 1;
    if (length == 0 || (p[previous + 1] == '0' && (length > 1 || c == 0))) return 0;
    if (p[at[c]] != (c == Columns ? ']' : ',')) return 0;
    previous = at[c];
  }
  const unsigned id_length = at[0] - 1;
  if (id_length > 7) return 0;
  // The id's digits, moved up to the end of an eight-digit number.
  std::uint64_t v = ((eight_bytes(p) ^ 0x3030303030303030ULL) >> 8) << (8 * (8 - id_length));
  v = (v * 2561) >> 8;
  v = ((v & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  id = ((v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
  counts = p + at[0] + 1;
  return at[Columns];
}

// The quick path of a day that has a row for most keys, every one of them
// named, in the form the recording writes (no minus, no number of 19 digits
// or more): each row's counts put straight at its key's place, then the
// lines made in that order. False for any other day, which then goes the
// general way (and is found damaged there when it is): the same lines.
// `stored` holds at least CsvKeys::kBlock bytes after the text's `size`.
template <std::size_t Columns>
bool put_day_quickly(const CsvKeys& keys, CsvDay& d, std::size_t size, std::string_view when) {
  if (!keys.quick || when.size() > CsvKeys::kBlock || size > UINT32_MAX) return false;
  if (d.slots.size() != keys.named) d.slots.assign(keys.named, CsvDay::Slot{});
  const char* const begin = d.stored.data();
  const char* p = begin;
  const char* const end = p + size;
  std::size_t rows = 0, line_bytes = 0;
  std::uint64_t last = 0;
  const auto refuse = [&d] {
    std::fill(d.slots.begin(), d.slots.end(), CsvDay::Slot{});
    return false;
  };
  if (p == end || *p != '[') return false;
  ++p;
  for (;;) {
    if (p == end || *p != '[') return refuse();
    std::uint64_t id = 0;
    const char* counts = nullptr;
    if (const unsigned close = row_in_block<Columns>(p, id, counts); close != 0) {
      p += close;
    } else {
      ++p;
      if (!quick_number(p, end, id)) return refuse();
      counts = p + 1;
      for (std::size_t c = 0; c < Columns; ++c) {
        std::uint64_t value = 0;
        if (p == end || *p != ',') return refuse();
        ++p;
        if (!quick_number(p, end, value)) return refuse();
      }
      if (p == end || *p != ']') return refuse();
    }
    if ((rows > 0 && id <= last) || id >= keys.place.size()) return refuse();
    last = id;
    const std::uint32_t place = keys.place[id];
    if (place == CsvKeys::kNoPlace) return refuse();
    const auto counts_size = static_cast<std::uint32_t>(p - counts);
    d.slots[place] = CsvDay::Slot{static_cast<std::uint32_t>(counts - begin), counts_size};
    line_bytes += counts_size + (keys.field_at[id + 1] - keys.field_at[id]);
    ++rows;
    ++p;
    if (p == end) return refuse();
    if (*p == ']') {
      if (p + 1 != end) return refuse();
      break;
    }
    if (*p != ',') return refuse();
    ++p;
  }
  if (rows * 4 < keys.named) return refuse();
  // A line: the day, ",field," and the counts as the text has them, CR LF.
  const std::size_t room = line_bytes + rows * (when.size() + 2) + 4 * CsvKeys::kBlock;
  d.text->reserve(room, 0);
  char day[CsvKeys::kBlock] = {};
  std::memcpy(day, when.data(), when.size());
  char* out = d.text->data();
  const char* const framed = keys.framed.data();
  const std::vector<std::uint32_t>& id_of_place = keys.id_of_place;
  for (std::size_t place = 0; place < d.slots.size(); ++place) {
    CsvDay::Slot& slot = d.slots[place];
    if (slot.size == 0) continue;
    const std::uint32_t id = id_of_place[place];
    std::memcpy(out, day, CsvKeys::kBlock);
    out += when.size();
    out = put_blocks(out, framed + keys.field_at[id], keys.field_at[id + 1] - keys.field_at[id]);
    out = put_blocks(out, begin + slot.at, slot.size);
    std::memcpy(out, "\r\n", 2);
    out += 2;
    slot = CsvDay::Slot{};
  }
  d.text_size = static_cast<std::size_t>(out - d.text->data());
  return true;
}

// The day's rows in the listing's order as CSV lines. A day with a row for
// most keys is put in order through a table by place; one with few rows is
// sorted. Rows of ids without a key (none in a sound history) are sorted
// with the others, as they always were.
void put_day(const CsvKeys& keys, CsvDay& d) {
  const std::string when = iso_day(static_cast<int>(d.day));
  // The lines are written through a pointer into the day's buffer, grown
  // when a line might not fit.
  std::size_t room = d.rows.size() * (when.size() + 4);
  for (const RowPlace& r : d.rows) {
    const auto id = static_cast<std::size_t>(r.id);
    room += r.counts_size + (id < keys.fields.size() ? keys.fields[id].size() : 0);
  }
  d.text->reserve(room, 0);
  std::size_t at = 0;
  const auto put_row = [&](const RowPlace& r) {
    const auto id = static_cast<std::size_t>(r.id);
    const std::string_view field = id < keys.fields.size() ? std::string_view(keys.fields[id]) : std::string_view();
    const std::size_t line = when.size() + field.size() + r.counts_size + 4;
    if (d.text->size() - at < line) d.text->reserve(std::max(d.text->size() * 2, at + line), at);
    char* p = d.text->data() + at;
    std::memcpy(p, when.data(), when.size());
    p += when.size();
    *p++ = ',';
    if (!field.empty()) std::memcpy(p, field.data(), field.size());
    p += field.size();
    *p++ = ',';
    std::memcpy(p, d.stored.data() + r.counts_at, r.counts_size);
    p += r.counts_size;
    *p++ = '\r';
    *p++ = '\n';
    at = static_cast<std::size_t>(p - d.text->data());
  };
  const auto rank_of = [&keys](std::int64_t id) {
    const auto i = static_cast<std::size_t>(id);
    return i < keys.rank.size() ? keys.rank[i] : SIZE_MAX;
  };
  if (d.rows.size() * 4 >= keys.named) {
    d.by_rank.assign(keys.named, nullptr);
    bool unplaced = false;
    for (const RowPlace& r : d.rows) {
      const std::size_t place = rank_of(r.id);
      const auto id = static_cast<std::size_t>(r.id);
      if (place < keys.named && id < keys.fields.size() && !keys.fields[id].empty() && d.by_rank[place] == nullptr) {
        d.by_rank[place] = &r;
      } else {
        unplaced = true;
        break;
      }
    }
    if (!unplaced) {
      for (const RowPlace* r : d.by_rank) {
        if (r != nullptr) put_row(*r);
      }
      d.text_size = at;
      return;
    }
  }
  std::sort(d.rows.begin(), d.rows.end(),
            [&rank_of](const RowPlace& a, const RowPlace& b) { return rank_of(a.id) < rank_of(b.id); });
  for (const RowPlace& r : d.rows) put_row(r);
  d.text_size = at;
}

// The connections the threads read days on, each opened once (opening one
// reads the whole schema) and handed from day to day. A read ends with the
// day it reads: between days a connection holds nothing.
class DayReaders {
 public:
  DayReaders(const HistoryDb& db, KeyKind kind) : path_(db.path()), kind_(kind), packed_(db.packed_rows()) {}

  struct Reader {
    Reader(const std::string& path, KeyKind kind, bool packed) : db(path, HistoryDb::Mode::read) {
      // A day's text is read from its pages straight into the day's buffer:
      // the cache holds only the few pages that lead there.
      db.exec("PRAGMA cache_size = -2048");
      if (packed) {
        has_day.emplace(db, kind == KeyKind::areas ? "SELECT day FROM area_day_rows WHERE day = ?1"
                                                   : "SELECT day FROM node_day_rows WHERE day = ?1");
      }
    }
    HistoryDb db;
    std::optional<Statement> has_day;  // for packed rows
  };

  // A reader for one day, given back when it is done with.
  std::unique_ptr<Reader> take() {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Reader> r = std::move(idle_.back());
        idle_.pop_back();
        return r;
      }
    }
    return std::make_unique<Reader>(path_, kind_, packed_);
  }
  void give(std::unique_ptr<Reader> r) {
    const std::lock_guard<std::mutex> hold(mutex_);
    idle_.push_back(std::move(r));
  }

 private:
  std::string path_;
  KeyKind kind_;
  bool packed_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Reader>> idle_;
};

}  // namespace

void write_csv(HistoryDb& db, const CsvOptions& o, const PieceSink& sink) {
  const bool areas = o.kind == KeyKind::areas;
  const std::size_t columns = areas ? 2 : 3;
  // Read again when a day that a run recorded meanwhile brings a new key.
  std::shared_ptr<const CsvKeys> keys = std::make_shared<const CsvKeys>(db, o.kind);
  sink(areas ? "day,area,msgs,dupes\r\n" : "day,node,received,dupes,sent\r\n");
  // The days, some at a time, each read in a read of its own (on a
  // connection of its own) that ends before its text is written, so that a
  // reader whose output waits (a pager) never holds the history from a run
  // that records a day; a day's rows are recorded together: each day comes
  // whole. The days are read, decoded and made text on several cores and
  // written in order; the next days are looked for after those, so that a
  // day recorded meanwhile comes too.
  const bool packed = db.packed_rows();
  Statement next_days(db, packed ? (areas ? "SELECT day FROM area_day_rows WHERE day > ?1 AND day <= ?2 ORDER BY day LIMIT ?3"
                                          : "SELECT day FROM node_day_rows WHERE day > ?1 AND day <= ?2 ORDER BY day LIMIT ?3")
                                 : (areas ? "SELECT DISTINCT day FROM area_days WHERE day > ?1 AND day <= ?2 ORDER BY day LIMIT ?3"
                                          : "SELECT DISTINCT day FROM node_days WHERE day > ?1 AND day <= ?2 ORDER BY day LIMIT ?3"));
  next_days.bind(2, o.until.value_or(99991231));
  constexpr std::int64_t kDaysAtOnce = 64;
  next_days.bind(3, kDaysAtOnce);
  DayReaders readers(db, o.kind);
  std::vector<CsvDay> buffers;
  std::vector<std::int64_t> days;
  for (std::int64_t after = o.since.value_or(1) - 1;; after = days.back()) {
    days.clear();
    next_days.bind(1, after);
    while (next_days.step()) days.push_back(next_days.integer(0));
    next_days.reset();
    if (days.empty()) break;
    // The keys every piece of this round reads; a day with a newer key is
    // made on this thread once the keys are read again.
    const std::shared_ptr<const CsvKeys> round_keys = keys;
    make_in_parallel<CsvDay>(
        days.size(), buffers,
        [&](std::size_t i, CsvDay& d) {
          d.day = days[i];
          d.rows.clear();
          d.text_size = 0;
          d.unknown_key = false;
          bool quick = false;
          {
            std::unique_ptr<DayReaders::Reader> reader = readers.take();
            const HistoryDb& own = reader->db;
            if (packed) {
              // The day's statement stays open while its text is read: the
              // row cannot go meanwhile.
              Statement& has = *reader->has_day;
              has.bind(1, d.day);
              if (has.step()) {
                StoredValue text(own, day_rows_table(o.kind), "rows");
                text.read(d.day, d.stored);
                const std::size_t size = d.stored.size();
                d.stored.append(CsvKeys::kBlock, '\0');
                const std::string when = iso_day(static_cast<int>(d.day));
                if (areas ? put_day_quickly<2>(*round_keys, d, size, when)
                          : put_day_quickly<3>(*round_keys, d, size, when)) {
                  quick = true;
                } else if (!place_day_rows(std::string_view(d.stored.data(), size), o.kind, d.rows)) {
                  fail_damaged_day(own);
                }
              }
              has.reset();
            } else {
              d.stored.clear();
              DayRowsScan rows(own, o.kind, static_cast<int>(d.day), static_cast<int>(d.day));
              if (rows.next()) {
                for (const KeyCounts& r : rows.rows()) {
                  const std::size_t at = d.stored.size();
                  for (std::size_t c = 0; c < columns; ++c) {
                    char number[24];
                    if (c > 0) d.stored += ',';
                    d.stored.append(number, static_cast<std::size_t>(
                                                std::to_chars(number, number + sizeof number, r.counts[c]).ptr - number));
                  }
                  d.rows.push_back(RowPlace{r.id, static_cast<std::uint32_t>(at),
                                            static_cast<std::uint32_t>(d.stored.size() - at)});
                }
              }
            }
            readers.give(std::move(reader));
          }
          if (quick) return;
          for (const RowPlace& r : d.rows) {
            if (!round_keys->knows(r.id)) d.unknown_key = true;
          }
          if (!d.unknown_key) put_day(*round_keys, d);
        },
        [&](std::size_t, CsvDay& d) {
          if (d.unknown_key) {
            keys = std::make_shared<const CsvKeys>(db, o.kind);
            put_day(*keys, d);
          }
          sink(std::string_view(d.text->data(), d.text_size));
        });
  }
  sink("");
}

}  // namespace kelvaron
