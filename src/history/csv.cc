#include "history/csv.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "history/day_rows.h"
#include "history/days.h"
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

void write_csv(HistoryDb& db, const CsvOptions& o, const PieceSink& sink) {
  const bool areas = o.kind == KeyKind::areas;
  // Each id's field as the CSV writes it, and its place in the order of a
  // day's rows; read again when a day that a run recorded meanwhile brings
  // a new one.
  std::vector<std::string> fields;
  std::vector<std::size_t> rank;
  std::size_t named = 0;  // ids with a key
  const auto read_keys = [&] {
    const std::vector<std::string> keys = keys_by_id(db, o.kind);
    fields.assign(keys.size(), std::string());
    rank.assign(keys.size(), 0);
    std::vector<std::pair<std::string, std::size_t>> sorted;
    for (std::size_t id = 1; id < keys.size(); ++id) {
      if (!keys[id].empty()) sorted.emplace_back(listing_order(o.kind, keys[id]), id);
      put_csv_field(fields[id], keys[id]);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return compare_bytes(a.first, b.first) < 0; });
    for (std::size_t i = 0; i < sorted.size(); ++i) rank[sorted[i].second] = i;
    named = sorted.size();
  };
  read_keys();
  std::string out = areas ? "day,area,msgs,dupes\r\n" : "day,node,received,dupes,sent\r\n";
  // The days, one at a time: each is read in a read of its own that ends
  // before its text is written, so that a reader whose output waits (a
  // pager) never holds the history from a run that records a day. A day's
  // rows are recorded together: each day comes whole.
  const bool packed = db.packed_rows();
  Statement next_day(db, packed ? (areas ? "SELECT min(day) FROM area_day_rows WHERE day > ?1 AND day <= ?2"
                                         : "SELECT min(day) FROM node_day_rows WHERE day > ?1 AND day <= ?2")
                                : (areas ? "SELECT min(day) FROM area_days WHERE day > ?1 AND day <= ?2"
                                         : "SELECT min(day) FROM node_days WHERE day > ?1 AND day <= ?2"));
  next_day.bind(2, o.until.value_or(99991231));
  const auto day_after = [&next_day](std::int64_t after) {
    next_day.bind(1, after);
    next_day.step();
    const std::int64_t next = next_day.integer(0);
    next_day.reset();
    return next;
  };
  const std::size_t columns = areas ? 2 : 3;
  std::vector<Row> day_rows;
  std::vector<const Row*> by_rank;  // a day's rows in order, when they are many
  std::int64_t day = 0;
  const auto put_row = [&](const std::string& when, const Row& r) {
    out += when;
    out += ',';
    const auto id = static_cast<std::size_t>(r.id);
    if (id < fields.size()) out += fields[id];
    for (std::size_t c = 0; c < columns; ++c) {
      char number[24];
      out += ',';
      out.append(number, static_cast<std::size_t>(std::to_chars(number, number + sizeof number, r.counts[c]).ptr - number));
    }
    out += "\r\n";
  };
  const auto put_day = [&] {
    const auto rank_of = [&rank](std::int64_t id) {
      const auto i = static_cast<std::size_t>(id);
      return i < rank.size() ? rank[i] : SIZE_MAX;
    };
    const std::string when = iso_day(static_cast<int>(day));
    // A day with a row for most keys is put in order through a table by
    // place; one with few rows is sorted. Rows of ids without a key (none
    // in a sound history) are sorted with the others, as they always were.
    const bool dense = day_rows.size() * 4 >= named;
    if (dense) {
      by_rank.assign(named, nullptr);
      std::vector<const Row*> unplaced;
      for (const Row& r : day_rows) {
        const std::size_t place = rank_of(r.id);
        const auto id = static_cast<std::size_t>(r.id);
        if (place < named && id < fields.size() && !fields[id].empty() && by_rank[place] == nullptr) {
          by_rank[place] = &r;
        } else {
          unplaced.push_back(&r);
        }
      }
      if (unplaced.empty()) {
        for (const Row* r : by_rank) {
          if (r != nullptr) put_row(when, *r);
        }
        day_rows.clear();
        return;
      }
    }
    std::sort(day_rows.begin(), day_rows.end(),
                     [&rank_of](const Row& a, const Row& b) { return rank_of(a.id) < rank_of(b.id); });
    for (const Row& r : day_rows) put_row(when, r);
    day_rows.clear();
  };
  for (day = day_after(o.since.value_or(1) - 1); day != 0; day = day_after(day)) {
    bool unknown_key = false;
    {
      DayRowsScan rows(db, o.kind, static_cast<int>(day), static_cast<int>(day));
      if (rows.next()) {
        for (const KeyCounts& r : rows.rows()) {
          if (static_cast<std::size_t>(r.id) >= fields.size()) unknown_key = true;
          day_rows.push_back(Row{r.id, r.counts});
        }
      }
    }
    if (unknown_key) read_keys();
    put_day();
    sink(out);
    out.clear();
  }
  sink(out);
}

}  // namespace kelvaron
