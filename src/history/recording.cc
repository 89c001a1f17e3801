#include "history/recording.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <span>
#include <cstdio>
#include <optional>

#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

// Rows bound to one statement at a time: fewer statement steps, the same
// rows in key order.
constexpr std::size_t kBatch = 50;

// The ids of `keys`, adding those the name table (`areas` or `nodes`)
// does not hold yet.
std::vector<std::int64_t> ids_of(HistoryDb& db, KeyIds& known, std::string_view table, std::string_view column,
                                 const std::vector<std::string_view>& keys) {
  std::vector<std::int64_t> ids(keys.size(), 0);
  std::optional<Statement> add;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (const auto it = known.find(keys[i]); it != known.end()) {
      ids[i] = it->second;
      continue;
    }
    if (!add) add.emplace(db, "INSERT INTO " + std::string(table) + " (" + std::string(column) + ") VALUES (?)");
    add->bind_text(1, keys[i]);
    add->step();
    add->reset();
    ids[i] = sqlite3_last_insert_rowid(db.handle());
    known.emplace(std::string(keys[i]), ids[i]);
  }
  return ids;
}

void read_keys(HistoryDb& db, KeyIds& into, const char* sql) {
  Statement all(db, sql);
  while (all.step()) into.emplace(std::string(all.text(1)), all.integer(0));
}

std::string values_list(std::size_t rows, std::size_t columns) {
  std::string row = "(";
  for (std::size_t c = 0; c < columns; ++c) row += c == 0 ? "?" : ", ?";
  row += ")";
  std::string out;
  for (std::size_t r = 0; r < rows; ++r) out += (r == 0 ? "" : ", ") + row;
  return out;
}

// Inserts rows of one day in key order, `counts` values per row after the
// day and the id; a row already there for the day (an earlier log of it)
// gets the counts added.
template <class Row, class Counts>
void insert_rows(HistoryDb& db, std::string_view table, std::string_view key, std::span<const std::string_view> count_columns,
                 int day, const std::vector<std::int64_t>& ids, const std::vector<Row>& rows, Counts counts) {
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&ids](std::size_t a, std::size_t b) { return ids[a] < ids[b]; });
  std::string columns = "day, " + std::string(key);
  std::string update;
  for (const std::string_view c : count_columns) {
    columns += ", " + std::string(c);
    update += (update.empty() ? "" : ", ") + std::string(c) + " = " + std::string(c) + " + excluded." + std::string(c);
  }
  const std::size_t width = 2 + count_columns.size();
  const auto statement = [&](std::size_t n) {
    return "INSERT INTO " + std::string(table) + " (" + columns + ") VALUES " + values_list(n, width) +
           " ON CONFLICT (day, " + std::string(key) + ") DO UPDATE SET " + update;
  };
  Statement batch(db, statement(kBatch));
  Statement single(db, statement(1));
  std::size_t i = 0;
  const auto bind_row = [&](Statement& s, int& p, std::size_t at) {
    s.bind(p++, day);
    s.bind(p++, ids[at]);
    for (const std::int64_t v : counts(rows[at])) s.bind(p++, v);
  };
  for (; i + kBatch <= order.size(); i += kBatch) {
    int p = 1;
    for (std::size_t k = 0; k < kBatch; ++k) bind_row(batch, p, order[i + k]);
    batch.step();
    batch.reset();
  }
  for (; i < order.size(); ++i) {
    int p = 1;
    bind_row(single, p, order[i]);
    single.step();
    single.reset();
  }
}

std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
  return buf;
}

void redo_history(const std::string& target, const std::string& run, std::string_view redo) {
  if (!path_exists(target)) return;
  const std::optional<LogDay> day = decode_log_day(redo);
  if (!day) throw Failure("cannot read", redo_file_name(target), "damaged");
  HistoryDb db(target, HistoryDb::Mode::write);
  if (!holds_run(db, run)) {
    HistoryKeys keys = read_history_keys(db);
    record_log_day(db, keys, *day, run);
    db.commit();
  }
}

}  // namespace

std::string new_run_identity() {
  unsigned char bytes[16];
  sqlite3_randomness(sizeof bytes, bytes);
  std::string out;
  for (const unsigned char b : bytes) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

HistoryKeys read_history_keys(HistoryDb& db) {
  HistoryKeys keys;
  read_keys(db, keys.areas, "SELECT id, name FROM areas");
  read_keys(db, keys.nodes, "SELECT id, address FROM nodes");
  for (const char* last : {"SELECT max(day), max(area) FROM area_days WHERE day = (SELECT max(day) FROM area_days)",
                           "SELECT max(day), max(node) FROM node_days WHERE day = (SELECT max(day) FROM node_days)",
                           "SELECT count(*) FROM logs"}) {
    Statement q(db, last);
    while (q.step()) {
    }
  }
  return keys;
}

void record_log_day(HistoryDb& db, HistoryKeys& keys, const LogDay& day, std::string_view run) {
  static constexpr std::string_view kAreaCounts[] = {"msgs", "dupes"};
  static constexpr std::string_view kNodeCounts[] = {"received", "dupes", "sent"};
  std::vector<std::string_view> names;
  names.reserve(day.areas.size());
  for (const AreaDay& a : day.areas) names.push_back(a.name);
  insert_rows(db, "area_days", "area", kAreaCounts, day.day, ids_of(db, keys.areas, "areas", "name", names), day.areas,
              [](const AreaDay& a) { return std::array<std::int64_t, 2>{a.msgs, a.dupes}; });
  std::vector<std::string_view> addresses;
  addresses.reserve(day.nodes.size());
  for (const NodeDay& n : day.nodes) addresses.push_back(n.address);
  insert_rows(db, "node_days", "node", kNodeCounts, day.day, ids_of(db, keys.nodes, "nodes", "address", addresses), day.nodes,
              [](const NodeDay& n) { return std::array<std::int64_t, 3>{n.received, n.dupes, n.sent}; });
  Statement log(db, "INSERT INTO logs (run, day, size, hash, counted_at) VALUES (?, ?, ?, ?, ?)");
  log.bind_text(1, run);
  log.bind(2, day.day);
  log.bind(3, static_cast<std::int64_t>(day.log_size));
  log.bind_text(4, hex64(day.log_hash));
  log.bind_text(5, day.counted_at);
  log.step();
}

bool holds_run(HistoryDb& db, std::string_view run) {
  Statement q(db, "SELECT count(*) FROM logs WHERE run = ?");
  q.bind_text(1, run);
  q.step();
  return q.integer(0) > 0;
}

RedoHandlers database_redo_handlers() { return RedoHandlers{{kHistoryChangeKind, redo_history}}; }

}  // namespace kelvaron
