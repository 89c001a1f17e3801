#include "history/csv.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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
  // Names by id, and each id's place in the order of a day's rows; read
  // again when a day that a run recorded meanwhile brings a new one.
  std::vector<std::string> keys;
  std::vector<std::size_t> rank;
  const auto read_keys = [&] {
    keys = keys_by_id(db, o.kind);
    rank.assign(keys.size(), 0);
    std::vector<std::pair<std::string, std::size_t>> sorted;
    for (std::size_t id = 1; id < keys.size(); ++id) {
      if (!keys[id].empty()) sorted.emplace_back(listing_order(o.kind, keys[id]), id);
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return compare_bytes(a.first, b.first) < 0; });
    for (std::size_t i = 0; i < sorted.size(); ++i) rank[sorted[i].second] = i;
  };
  read_keys();
  std::string out = areas ? "day,area,msgs,dupes\r\n" : "day,node,received,dupes,sent\r\n";
  Statement span(db, areas ? "SELECT min(day), max(day) FROM area_days WHERE day BETWEEN ?1 AND ?2"
                           : "SELECT min(day), max(day) FROM node_days WHERE day BETWEEN ?1 AND ?2");
  span.bind(1, o.since.value_or(0));
  span.bind(2, o.until.value_or(99991231));
  span.step();
  const auto first = static_cast<int>(span.integer(0));
  const auto last = static_cast<int>(span.integer(1));
  span.reset();
  Statement rows(db,
                 areas ? "SELECT day, area, msgs, dupes, 0 FROM area_days WHERE day BETWEEN ?1 AND ?2"
                       : "SELECT day, node, received, dupes, sent FROM node_days WHERE day BETWEEN ?1 AND ?2");
  const std::size_t columns = areas ? 2 : 3;
  std::vector<Row> day_rows;
  std::int64_t day = -1;
  const auto put_day = [&] {
    const auto rank_of = [&rank](std::int64_t id) {
      const auto i = static_cast<std::size_t>(id);
      return i < rank.size() ? rank[i] : SIZE_MAX;
    };
    std::sort(day_rows.begin(), day_rows.end(),
              [&rank_of](const Row& a, const Row& b) { return rank_of(a.id) < rank_of(b.id); });
    const std::string when = iso_day(static_cast<int>(day));
    for (const Row& r : day_rows) {
      out += when;
      out += ',';
      const auto id = static_cast<std::size_t>(r.id);
      put_csv_field(out, id < keys.size() ? keys[id] : std::string());
      for (std::size_t c = 0; c < columns; ++c) {
        out += ',';
        out += std::to_string(r.counts[c]);
      }
      out += "\r\n";
    }
    day_rows.clear();
  };
  // A few days at a time, each part in a read of its own that ends before
  // its text is written: a reader whose output waits (a pager) never holds
  // the history from a run that records a day. A day's rows are recorded
  // together, so each day comes whole.
  constexpr int kDaysPerRead = 8;
  for (int from = first; first != 0 && from <= last;) {
    const int to = std::min(last, day_of_count(day_count(from) + kDaysPerRead - 1));
    rows.bind(1, from);
    rows.bind(2, to);
    bool unknown_key = false;
    while (rows.step()) {
      if (rows.integer(0) != day) {
        if (!day_rows.empty()) put_day();
        day = rows.integer(0);
      }
      const std::int64_t id = rows.integer(1);
      if (static_cast<std::size_t>(id) >= keys.size()) unknown_key = true;
      day_rows.push_back(Row{id, {rows.integer(2), rows.integer(3), rows.integer(4)}});
    }
    rows.reset();
    if (unknown_key) read_keys();
    if (!day_rows.empty()) put_day();
    sink(out);
    out.clear();
    from = day_of_count(day_count(to) + 1);
  }
  sink(out);
}

}  // namespace kelvaron
