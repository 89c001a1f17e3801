#include "history/recording.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <numeric>
#include <optional>
#include <utility>

#include "history/content_recording.h"
#include "history/day_rows.h"
#include "history/history_days.h"
#include "history/totals.h"
#include "platform/failure.h"
#include "platform/content_hash.h"
#include "platform/files.h"
#include "platform/huge_pages.h"
#include "platform/parallel.h"
#include "platform/varint.h"
#include "store/order.h"
#include "store/sort.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

// Fewer unknown keys than this are looked up one by one; more, by one pass
// over the history's keys.
constexpr std::size_t kLookupsOneByOne = 64;

struct TableNames {
  const char* by_key;  // every id and key, in the order of the keys' bytes
  const char* lookup;  // the id of one key
  const char* add;     // a new key
};

const TableNames& names_of(KeyTable t) {
  static constexpr TableNames kAreas{"SELECT id, name FROM areas ORDER BY name", "SELECT id FROM areas WHERE name = ?",
                                     "INSERT INTO areas (name) VALUES (?)"};
  static constexpr TableNames kNodes{"SELECT id, address FROM nodes ORDER BY address",
                                     "SELECT id FROM nodes WHERE address = ?", "INSERT INTO nodes (address) VALUES (?)"};
  return t == KeyTable::areas ? kAreas : kNodes;
}

// Gives the rows of the new keys the ids of those keys, adding the keys the
// history does not hold.
template <class Row>
void resolve_ids(HistoryDb& db, KeyTable table, std::vector<Row>& rows, const std::vector<NewKey>& keys) {
  if (keys.empty()) return;
  std::vector<std::int64_t> ids(keys.size(), 0);
  if (keys.size() >= kLookupsOneByOne) {
    std::vector<std::string_view> names;
    for (const NewKey& k : keys) names.push_back(k.key);
    ids = history_ids(db, table, names);
  } else {
    Statement lookup(db, names_of(table).lookup);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      lookup.bind_text(1, keys[i].key);
      if (lookup.step()) ids[i] = lookup.integer(0);
      lookup.reset();
    }
  }
  std::optional<Statement> add;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (ids[i] == 0) {
      if (!add) add.emplace(db, names_of(table).add);
      add->bind_text(1, keys[i].key);
      add->step();
      add->reset();
      ids[i] = sqlite3_last_insert_rowid(db.handle());
      // A key the day holds twice (a damaged statistics file) gets one id.
      for (std::size_t j = i + 1; j < keys.size(); ++j) {
        if (ids[j] == 0 && keys[j].key == keys[i].key) ids[j] = ids[i];
      }
    }
    rows[keys[i].row].id = ids[i];
  }
}

// The positions of rows in the order of their ids: a radix sort by three
// digits of 11 bits when every id is below 2^33 (they are numbered from 1;
// the counts take a few kilobytes), else by comparison.
template <class Row>
std::vector<std::uint32_t> order_by_id(const std::vector<Row>& rows) {
  std::vector<std::uint32_t> order(rows.size());
  std::iota(order.begin(), order.end(), std::uint32_t{0});
  const auto by_id = [&rows](std::uint32_t a, std::uint32_t b) { return rows[a].id < rows[b].id; };
  if (std::is_sorted(order.begin(), order.end(), by_id)) return order;
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  const bool small = std::all_of(rows.begin(), rows.end(),
                                 [](const Row& r) { return r.id >= 0 && r.id < (std::int64_t{1} << (3 * kBits)); });
  if (!small) {
    std::sort(order.begin(), order.end(), by_id);
    return order;
  }
  const auto digit = [&rows](std::uint32_t i, int d) {
    return static_cast<std::size_t>(static_cast<std::uint64_t>(rows[i].id) >> (d * kBits) & (kBuckets - 1));
  };
  std::array<std::array<std::uint32_t, kBuckets>, 3> counts{};
  for (const std::uint32_t i : order) {
    for (int d = 0; d < 3; ++d) ++counts[static_cast<std::size_t>(d)][digit(i, d)];
  }
  std::vector<std::uint32_t> other(rows.size());
  for (int d = 0; d < 3; ++d) {
    std::array<std::uint32_t, kBuckets>& start = counts[static_cast<std::size_t>(d)];
    std::uint32_t sum = 0;
    for (std::uint32_t& c : start) sum += std::exchange(c, sum);
    for (const std::uint32_t i : order) other[start[digit(i, d)]++] = i;
    order.swap(other);
  }
  return order;
}

// The rows of a day in the order of their ids, each id once: a key the
// day holds twice (a damaged statistics file) counts once, with both rows
// added up.
template <class Row, class Counts>
std::vector<KeyCounts> key_counts(const std::vector<Row>& rows, const std::vector<std::uint32_t>& order,
                                  Counts counts) {
  std::vector<KeyCounts> out;
  out.reserve(rows.size());
  advise_huge_pages(out.data(), out.capacity() * sizeof(KeyCounts));
  for (const std::uint32_t i : order) {
    const auto c = counts(rows[i]);
    if (!out.empty() && out.back().id == rows[i].id) {
      for (std::size_t k = 0; k < c.size(); ++k) out.back().counts[k] += c[k];
      continue;
    }
    KeyCounts k{rows[i].id, {}};
    std::copy(c.begin(), c.end(), k.counts.begin());
    out.push_back(k);
  }
  return out;
}

void redo_history(const std::string& target, const std::string& run, std::string_view redo) {
  if (!path_exists(target)) return;
  std::optional<LogDay> day = decode_log_day(redo);
  if (!day) throw Failure("cannot read", redo_file_name(target), "damaged");
  HistoryDb db(target, HistoryDb::Mode::write);
  if (holds_run(db, run)) return;
  // The day's ids are those of the history as the run found it; a history
  // whose keys changed since cannot take them.
  if (highest_id(db, KeyTable::areas) != day->area_max_id || highest_id(db, KeyTable::nodes) != day->node_max_id) {
    throw Failure("cannot record the day of an earlier run", target,
                  "its areas or nodes changed since that run (move it away, then run kelvaron again)");
  }
  record_log_day(db, *day, run);
  db.commit();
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

std::vector<std::int64_t> history_ids(HistoryDb& db, KeyTable table, const std::vector<std::string_view>& keys) {
  std::vector<std::int64_t> ids(keys.size(), 0);
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto by_bytes = [&keys](std::size_t a, std::size_t b) { return compare_bytes(keys[a], keys[b]) < 0; };
  // The statistics files are kept in key order: mostly nothing to sort.
  if (!std::is_sorted(order.begin(), order.end(), by_bytes)) order = byte_order(keys);
  Statement all(db, names_of(table).by_key);
  std::size_t at = 0;
  while (at < order.size() && all.step()) {
    const std::string_view known = all.text(1);
    while (at < order.size() && compare_bytes(keys[order[at]], known) < 0) ++at;
    while (at < order.size() && keys[order[at]] == known) ids[order[at++]] = all.integer(0);
  }
  return ids;
}

void KeySequenceHash::flush() {
  hasher_.update(std::string_view(pending_.data(), used_));
  used_ = 0;
}

// A key longer than a piece goes to the hasher as it stands.
void KeySequenceHash::add_long(std::string_view key) {
  char length[kLengthRoom];
  hasher_.update(std::string_view(length, static_cast<std::size_t>(put_varint(length, key.size()) - length)));
  hasher_.update(key);
}

std::uint64_t KeySequenceHash::finish() {
  flush();
  return hasher_.finish().hash;
}

namespace {

const char* kind_of(KeyTable t) { return t == KeyTable::areas ? "areas" : "nodes"; }

}  // namespace

std::int64_t highest_id(HistoryDb& db, KeyTable t) {
  Statement q(db, t == KeyTable::areas ? "SELECT max(id) FROM areas" : "SELECT max(id) FROM nodes");
  q.step();
  return q.integer(0);
}

KeptIds kept_ids(HistoryDb& db, KeyTable table) {
  KeptIds kept;
  Statement q(db, "SELECT keys_hash, max_id, ids FROM key_orders WHERE kind = ?");
  q.bind_text(1, kind_of(table));
  if (!q.step() || q.integer(1) != highest_id(db, table)) return kept;
  const std::string_view blob = q.text(2);
  // Most ids take three bytes.
  kept.ids.reserve(blob.size() / 3 + 16);
  const char* p = blob.data();
  const char* const end = p + blob.size();
  while (p != nullptr && p < end) {
    std::uint64_t v = 0;
    p = get_varint(p, end, v);
    kept.ids.push_back(static_cast<std::int64_t>(v));
  }
  if (p == nullptr) return KeptIds{};
  kept.keys_hash = std::string(q.text(0));
  kept.found = true;
  return kept;
}

std::optional<std::vector<std::int64_t>> kept_ids_for(KeptIds kept, std::uint64_t keys_hash, std::size_t count) {
  if (!kept.found || kept.keys_hash != hex64(keys_hash) || kept.ids.size() != count) return std::nullopt;
  return std::move(kept.ids);
}

std::optional<std::vector<std::int64_t>> cached_ids(HistoryDb& db, KeyTable table, std::uint64_t keys_hash,
                                                    std::size_t count) {
  return kept_ids_for(kept_ids(db, table), keys_hash, count);
}

void store_cached_ids(HistoryDb& db, KeyTable table, std::uint64_t keys_hash, const std::vector<std::int64_t>& ids) {
  std::string blob;
  blob.reserve(ids.size() * 3);
  for (const std::int64_t id : ids) put_varint(blob, static_cast<std::uint64_t>(id));
  Statement q(db, "INSERT OR REPLACE INTO key_orders (kind, keys_hash, max_id, ids) VALUES (?, ?, ?, ?)");
  q.bind_text(1, kind_of(table));
  q.bind_text(2, hex64(keys_hash));
  q.bind(3, highest_id(db, table));
  q.bind_blob_in_place(4, blob);
  q.step();
}

void check_history_ends(HistoryDb& db) {
  const bool packed = db.packed_rows();
  for (const char* last : {packed ? "SELECT day FROM area_day_rows ORDER BY day DESC LIMIT 1"
                                  : "SELECT day, area FROM area_days ORDER BY day DESC, area DESC LIMIT 1",
                           packed ? "SELECT day FROM node_day_rows ORDER BY day DESC LIMIT 1"
                                  : "SELECT day, node FROM node_days ORDER BY day DESC, node DESC LIMIT 1",
                           "SELECT max(id) FROM areas", "SELECT max(id) FROM nodes", "SELECT count(*) FROM logs"}) {
    Statement q(db, last);
    while (q.step()) {
    }
  }
}

void record_log_day(HistoryDb& db, LogDay& day, std::string_view run) {
  // A history opened for writing is of this version: its rows are packed.
  if (!db.packed_rows()) throw Failure("cannot record", db.path(), "the history is not open for writing");
  resolve_ids(db, KeyTable::areas, day.areas, day.new_areas);
  resolve_ids(db, KeyTable::nodes, day.nodes, day.new_nodes);
  if (std::max(day.areas.size(), day.nodes.size()) >= (std::size_t{1} << 32)) {
    throw Failure("cannot record", db.path(), "too many rows for one day");
  }
  const auto area_counts = [](const AreaDay& a) { return std::array<std::int64_t, 2>{a.msgs, a.dupes}; };
  const auto node_counts = [](const NodeDay& n) { return std::array<std::int64_t, 3>{n.received, n.dupes, n.sent}; };
  const std::vector<KeyCounts> area_rows = key_counts(day.areas, order_by_id(day.areas), area_counts);
  const std::vector<KeyCounts> node_rows = key_counts(day.nodes, order_by_id(day.nodes), node_counts);
  // The rows an earlier log of the day left, which the day's rows add to.
  const std::vector<KeyCounts> stored_areas = stored_day_rows(db, KeyKind::areas, day.day);
  const std::vector<KeyCounts> stored_nodes = stored_day_rows(db, KeyKind::nodes, day.day);
  const bool areas_there = !stored_areas.empty();
  const bool nodes_there = !stored_nodes.empty();
  // A day new to its week is added to the week's totals, which are merged
  // from their stored bytes while the rows are written; a day that had rows
  // already (a later log of it) gets its week made again from its rows,
  // since adding up may change a key's days with traffic.
  const bool merge_areas = !areas_there && !area_rows.empty();
  const bool merge_nodes = !nodes_there && !node_rows.empty();
  std::string area_week = merge_areas ? stored_week(db, KeyKind::areas, day.day) : std::string();
  std::string node_week = merge_nodes ? stored_week(db, KeyKind::nodes, day.day) : std::string();
  // The nodes' text and the weeks are made on another thread while the
  // areas' text is made and written.
  std::string node_text;
  Background merged([&] {
    if (merge_areas) area_week = week_with_day(db, area_week, KeyKind::areas, day.day, area_rows);
    if (merge_nodes) node_week = week_with_day(db, node_week, KeyKind::nodes, day.day, node_rows);
    if (!node_rows.empty()) {
      node_text = encode_day_rows(KeyKind::nodes, nodes_there ? add_day_rows(stored_nodes, node_rows) : node_rows);
    }
  });
  if (!area_rows.empty()) {
    store_day_text(db, KeyKind::areas, day.day,
                   encode_day_rows(KeyKind::areas, areas_there ? add_day_rows(stored_areas, area_rows) : area_rows));
  }
  merged.wait();
  if (!node_rows.empty()) store_day_text(db, KeyKind::nodes, day.day, node_text);
  if (merge_areas) store_week_bytes(db, KeyKind::areas, day.day, area_week);
  if (areas_there && !area_rows.empty()) rebuild_week(db, KeyKind::areas, day.day);
  if (merge_nodes) store_week_bytes(db, KeyKind::nodes, day.day, node_week);
  if (nodes_there && !node_rows.empty()) rebuild_week(db, KeyKind::nodes, day.day);
  std::int64_t msgs = 0, dupes = 0;
  for (const AreaDay& a : day.areas) {
    msgs += a.msgs;
    dupes += a.dupes;
  }
  if (!day.areas.empty()) add_day_total(db, day.day, msgs, dupes);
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

bool day_pending_in_journal(HistoryDb& db) {
  for (const JournalTransaction& t : journal_transactions()) {
    if (t.kind == kHistoryChangeKind && t.target == db.path() && !holds_run(db, t.identity)) return true;
  }
  return false;
}

RedoHandlers database_redo_handlers() {
  return RedoHandlers{{kHistoryChangeKind, redo_history},
                      {kContentChangeKind, redo_content_day},
                      {kDaysChangeKind, redo_history_days}};
}

}  // namespace kelvaron
