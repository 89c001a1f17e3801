#include "history/csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "history/day_rows.h"
#include "history/days.h"
#include "platform/parallel.h"
#include "store/order.h"

namespace kelvaron {

namespace {

struct Row {
  std::int64_t id;
  std::array<std::int64_t, 3> counts;
};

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
struct CsvDay {
  std::int64_t day = 0;
  std::vector<Row> rows;
  std::vector<const Row*> by_rank;  // scratch: the rows in order, when they are many
  bool unknown_key = false;         // a row of an id newer than the keys
  std::string text;
};

// The day's rows in the listing's order as CSV lines. A day with a row for
// most keys is put in order through a table by place; one with few rows is
// sorted. Rows of ids without a key (none in a sound history) are sorted
// with the others, as they always were.
void put_day(const CsvKeys& keys, std::size_t columns, CsvDay& d) {
  const std::string when = iso_day(static_cast<int>(d.day));
  d.text.reserve(d.rows.size() * (when.size() + 16 + columns * 4));
  const auto put_row = [&](const Row& r) {
    std::string& out = d.text;
    out += when;
    out += ',';
    const auto id = static_cast<std::size_t>(r.id);
    if (id < keys.fields.size()) out += keys.fields[id];
    for (std::size_t c = 0; c < columns; ++c) {
      char number[24];
      out += ',';
      out.append(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, r.counts[c]).ptr - number));
    }
    out += "\r\n";
  };
  const auto rank_of = [&keys](std::int64_t id) {
    const auto i = static_cast<std::size_t>(id);
    return i < keys.rank.size() ? keys.rank[i] : SIZE_MAX;
  };
  if (d.rows.size() * 4 >= keys.named) {
    d.by_rank.assign(keys.named, nullptr);
    bool unplaced = false;
    for (const Row& r : d.rows) {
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
      for (const Row* r : d.by_rank) {
        if (r != nullptr) put_row(*r);
      }
      return;
    }
  }
  std::sort(d.rows.begin(), d.rows.end(), [&rank_of](const Row& a, const Row& b) { return rank_of(a.id) < rank_of(b.id); });
  for (const Row& r : d.rows) put_row(r);
}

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
          d.text.clear();
          d.unknown_key = false;
          {
            const HistoryDb own(db.path(), HistoryDb::Mode::read);
            DayRowsScan rows(own, o.kind, static_cast<int>(d.day), static_cast<int>(d.day));
            if (rows.next()) {
              for (const KeyCounts& r : rows.rows()) {
                if (!round_keys->knows(r.id)) d.unknown_key = true;
                d.rows.push_back(Row{r.id, r.counts});
              }
            }
          }
          if (!d.unknown_key) put_day(*round_keys, columns, d);
        },
        [&](std::size_t, CsvDay& d) {
          if (d.unknown_key) {
            keys = std::make_shared<const CsvKeys>(db, o.kind);
            put_day(*keys, columns, d);
          }
          sink(d.text);
        });
  }
  sink("");
}

}  // namespace kelvaron
