#include "history/csv.h"

#include <algorithm>
#include <array>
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
#include "platform/parallel.h"
#include "store/order.h"

namespace kelvaron {

namespace {

}  // namespace

void put_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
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

  CsvKeys(HistoryDb& db, KeyKind kind) {
    const std::vector<std::string> keys = keys_by_id(db, kind);
    fields.assign(keys.size(), std::string());
    rank.assign(keys.size(), 0);
    std::vector<std::pair<std::string, std::size_t>> sorted;
    for (std::size_t id = 1; id < keys.size(); ++id) {
      if (!keys[id].empty()) sorted.emplace_back(listing_order(kind, keys[id]), id);
      put_csv_field(fields[id], keys[id]);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return compare_bytes(a.first, b.first) < 0; });
    for (std::size_t i = 0; i < sorted.size(); ++i) rank[sorted[i].second] = i;
    named = sorted.size();
  }

  bool knows(std::int64_t id) const { return static_cast<std::size_t>(id) < fields.size(); }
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
  std::string text;                 // its first text_size bytes: the day's lines
  std::size_t text_size = 0;        // (the buffer keeps its size from day to day)
};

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
  if (d.text.size() < room) d.text.resize(room);
  std::size_t at = 0;
  const auto put_row = [&](const RowPlace& r) {
    const auto id = static_cast<std::size_t>(r.id);
    const std::string_view field = id < keys.fields.size() ? std::string_view(keys.fields[id]) : std::string_view();
    const std::size_t line = when.size() + field.size() + r.counts_size + 4;
    if (d.text.size() - at < line) d.text.resize(std::max(d.text.size() * 2, at + line));
    char* p = d.text.data() + at;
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
    at = static_cast<std::size_t>(p - d.text.data());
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
                if (!place_day_rows(d.stored, o.kind, d.rows)) fail_damaged_day(own);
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
          sink(std::string_view(d.text.data(), d.text_size));
        });
  }
  sink("");
}

}  // namespace kelvaron
