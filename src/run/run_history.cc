#include "run/run_history.h"

#include "history/recording.h"
#include "platform/parallel.h"
#include "history/log_day.h"
#include "ingest/dates.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/huge_pages.h"
#include "store/sort.h"

namespace kelvaron {

namespace {

// YYMMDD as the history's day YYYYMMDD, the year through the century window.
int history_day(std::string_view yymmdd) {
  const int year = full_year(yymmdd.substr(0, 2)).value_or(1900);
  int month_day = 0;
  for (const char c : yymmdd.substr(2, 4)) month_day = month_day * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  return year * 10000 + month_day;
}

template <class File>
std::vector<std::string_view> keys_of(const File& file) {
  std::vector<std::string_view> keys;
  keys.reserve(file.size());
  for (std::size_t i = 0; i < file.size(); ++i) keys.push_back(file.key(i));
  return keys;
}

// The hash of a file's keys in the order `order` gives them (empty: as
// they stand).
template <class File>
std::uint64_t hash_of_keys(const File& file, const std::vector<std::size_t>& order = {}) {
  KeySequenceHash hash;
  file.settle();
  if (order.empty()) {
    for (std::size_t i = 0; i < file.size(); ++i) hash.add(file.key(i));
  } else {
    for (const std::size_t i : order) hash.add(file.key(i));
  }
  return hash.finish();
}

// The history's ids of a file's keys: those the last recording run left for
// exactly these keys (`kept`), else found among the history's keys.
template <class File>
std::vector<std::int64_t> ids_of(HistoryDb& db, KeyTable table, const File& file, std::uint64_t keys_hash,
                                 KeptIds kept_ids, bool& kept) {
  auto cached = kept_ids_for(std::move(kept_ids), keys_hash, file.size());
  kept = cached.has_value();
  if (kept) return std::move(*cached);
  return history_ids(db, table, keys_of(file));
}

std::int64_t id_at(const std::vector<std::int64_t>& ids, std::size_t i) { return i < ids.size() ? ids[i] : 0; }

// The new keys point into records that the sort moves: they get copies.
void keep_new_keys(LogDay& d, std::vector<NewKey>& keys) {
  for (NewKey& k : keys) k.key = d.owned.emplace_back(k.key);
}

// The ids of the file's records in the order they are left in, with the
// ids the day's new keys got.
template <class Row>
std::vector<std::int64_t> final_ids(std::vector<std::int64_t> by_position, std::size_t size,
                                    const std::vector<Row>& rows, const std::vector<NewKey>& new_keys,
                                    const std::vector<std::size_t>& order) {
  by_position.resize(size, 0);
  for (const NewKey& k : new_keys) by_position[k.position] = rows[k.row].id;
  if (order.empty()) return by_position;
  std::vector<std::int64_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = by_position[order[i]];
  return out;
}

// Keeps the ids of a file's keys in the order the run leaves them, unless
// the history keeps exactly those already: the same keys in the same order,
// no key new to the history.
template <class Row>
void keep_ids(HistoryDb& db, KeyTable table, std::uint64_t keys_hash, bool kept_for_these, std::vector<std::int64_t> ids,
              std::size_t size, const std::vector<Row>& rows, const std::vector<NewKey>& new_keys,
              const std::vector<std::size_t>& order) {
  if (kept_for_these && new_keys.empty()) return;
  store_cached_ids(db, table, keys_hash, final_ids(std::move(ids), size, rows, new_keys, order));
}

}  // namespace

void begin_opening_history(RunState& s) {
  if (s.placeholder || !path_exists(kHistoryName)) return;
  RunHistory& h = s.history;
  // Nothing reads what this fills before open_history() has waited for it.
  h.opening = std::make_unique<Background>([&h] {
    h.db = std::make_unique<HistoryDb>(kHistoryName, HistoryDb::Mode::write);
    check_history_ends(*h.db);
    h.area_max_id = highest_id(*h.db, KeyTable::areas);
    h.node_max_id = highest_id(*h.db, KeyTable::nodes);
    h.kept_area_ids = kept_ids(*h.db, KeyTable::areas);
    h.kept_node_ids = kept_ids(*h.db, KeyTable::nodes);
  });
}

void open_history(RunState& s) {
  RunHistory& h = s.history;
  if (!h.opening) return;
  // The areas' keys (the most) are hashed beside the nodes' keys; nothing
  // changes the files meanwhile. The tally the count fills gets its memory
  // there too, with room for a few new records: the count then neither
  // takes its pages one by one nor moves it when the log adds records.
  s.confs.file.settle();
  s.nodes.file.settle();
  {
    Background areas_hashed([&] {
      h.area_keys_at_open = hash_of_keys(s.confs.file);
      h.tally = LogTally{};
      h.tally.areas.reserve(s.confs.file.size() + s.confs.file.size() / 8 + 64);
      h.tally.nodes.reserve(s.nodes.file.size() + s.nodes.file.size() / 8 + 64);
      h.tally.areas.resize(s.confs.file.size());
      h.tally.nodes.resize(s.nodes.file.size());
    });
    h.node_keys_at_open = hash_of_keys(s.nodes.file);
    areas_hashed.wait();
  }
  h.opening->wait();
  h.opening.reset();
  h.area_ids = ids_of(*h.db, KeyTable::areas, s.confs.file, h.area_keys_at_open, std::move(h.kept_area_ids),
                      h.area_ids_kept);
  h.node_ids = ids_of(*h.db, KeyTable::nodes, s.nodes.file, h.node_keys_at_open, std::move(h.kept_node_ids),
                      h.node_ids_kept);
}

void keep_log_day(RunState& s) {
  RunHistory& h = s.history;
  if (!h.db || !s.delete_summary) return;
  LogDay d;
  d.day = history_day(s.today);
  d.log_size = s.summary_identity.size;
  d.log_hash = s.summary_identity.hash;
  d.counted_at = utc_timestamp();
  d.area_max_id = h.area_max_id;
  d.node_max_id = h.node_max_id;
  // The keys new to the history are copied here, before the sort moves the
  // records; the rows are made beside the run's own work.
  std::size_t rows = 0;
  for (std::size_t i = 0; i < h.tally.areas.size(); ++i) {
    const AreaTally& t = h.tally.areas[i];
    if (t.msgs == 0 && t.dupes == 0) continue;
    if (id_at(h.area_ids, i) == 0) d.new_areas.push_back(NewKey{rows, s.confs.file.key(i), i});
    ++rows;
  }
  rows = 0;
  for (std::size_t i = 0; i < h.tally.nodes.size(); ++i) {
    const NodeTally& t = h.tally.nodes[i];
    if (t.received == 0 && t.dupes == 0 && t.sent == 0) continue;
    if (id_at(h.node_ids, i) == 0) d.new_nodes.push_back(NewKey{rows, s.nodes.file.key(i), i});
    ++rows;
  }
  keep_new_keys(d, d.new_areas);
  keep_new_keys(d, d.new_nodes);
  h.day = std::move(d);
  h.run = new_run_identity();
  // The rows go into the transaction while the run sorts, encodes and
  // writes its files: nothing else uses the connection, the tally or the
  // ids until the commit waits for them. The recording gives the rows of
  // new keys their ids: a day with new keys has its redo made first, from
  // the rows as counted; any other has it made beside the rows going in.
  h.recording = std::make_unique<Background>([&h] {
    LogDay& day = *h.day;
    // A hub's rows take megabytes of fresh memory on this thread: whole
    // huge pages where they hold them.
    day.areas.reserve(h.tally.areas.size());
    advise_huge_pages(day.areas.data(), day.areas.capacity() * sizeof(AreaDay));
    for (std::size_t i = 0; i < h.tally.areas.size(); ++i) {
      const AreaTally& t = h.tally.areas[i];
      if (t.msgs != 0 || t.dupes != 0) day.areas.push_back(AreaDay{id_at(h.area_ids, i), t.msgs, t.dupes});
    }
    day.nodes.reserve(h.tally.nodes.size());
    for (std::size_t i = 0; i < h.tally.nodes.size(); ++i) {
      const NodeTally& t = h.tally.nodes[i];
      if (t.received != 0 || t.dupes != 0 || t.sent != 0) {
        day.nodes.push_back(NodeDay{id_at(h.node_ids, i), t.received, t.dupes, t.sent});
      }
    }
    h.tally = LogTally{};
    if (!day.new_areas.empty() || !day.new_nodes.empty()) {
      h.redo = encode_log_day(day);
      record_log_day(*h.db, day, h.run);
    } else {
      run_together(2, [&h, &day](std::size_t i) {
        if (i == 0) {
          record_log_day(*h.db, day, h.run);
        } else {
          h.redo = encode_log_day(day);
        }
      });
    }
  });
}

void sort_new_records(RunState& s) {
  RunHistory& h = s.history;
  std::vector<std::size_t> area_order, node_order;
  const bool sort_areas = s.areas_added && s.confs.file.size() >= 2;
  const bool sort_nodes = s.nodes_added && s.nodes.file.size() >= 2;
  {
    // The two files are sorted at once, the nodes beside the areas (whose
    // sort may have begun with the count of the node lists). The records
    // the count appended are sorted and merged into the order of those
    // before them, worked out beside the count.
    s.confs.file.settle();
    s.nodes.file.settle();
    Background nodes_sorted([&] {
      if (!sort_nodes) return;
      if (s.first_nodes_ordered) s.first_nodes_ordered->wait();
      node_order = node_sort_order(s.nodes.file, s.first_nodes);
    });
    if (sort_areas && s.area_sort) {
      s.area_sort->wait();
      area_order = std::move(s.area_order_ahead);
    } else if (sort_areas) {
      if (s.first_areas_ordered) s.first_areas_ordered->wait();
      area_order = area_sort_order(s.confs.file, s.first_areas);
    }
    nodes_sorted.wait();
  }
  // The tasks that read a sorted file's room have ended: its records may
  // move now. A file that needs no sort keeps its records where they are,
  // and the order of its first records, not needed, is left to end with the
  // run: that task only reads keys. The first records' orders are freed
  // with the run too, off the way to the commit.
  if (sort_areas) {
    s.area_sort.reset();
    s.first_areas_ordered.reset();
    s.confs.file.release_room();
  }
  if (sort_nodes) {
    s.first_nodes_ordered.reset();
    s.nodes.file.release_room();
  }
  if (h.day) {
    // The keys in the order the files are left in, read before the records
    // move; the same keys as at the start when nothing was added.
    h.area_keys_hash = s.areas_added ? hash_of_keys(s.confs.file, area_order) : h.area_keys_at_open;
    h.node_keys_hash = s.nodes_added ? hash_of_keys(s.nodes.file, node_order) : h.node_keys_at_open;
    h.area_order = area_order;
    h.node_order = node_order;
  }
  if (!area_order.empty()) s.confs.file.reorder(std::move(area_order));
  if (!node_order.empty()) s.nodes.file.reorder(std::move(node_order));
}

std::vector<TransactionalChange> history_changes(RunState& s) {
  RunHistory& h = s.history;
  // A history still being opened is one the run never came to record in.
  if (h.opening || !h.db || !h.day) return {};
  HistoryDb& db = *h.db;
  TransactionalChange change;
  change.kind = kHistoryChangeKind;
  change.target = kHistoryName;
  change.identity = h.run;
  // The redo's bytes are written after the files: they are made with the
  // rows, which go into the transaction by then.
  change.produce_redo = [&h](const PieceSink& sink) {
    h.recording->wait();
    sink(h.redo);
  };
  // The ids for the next run follow the files' final order.
  change.prepare = [&s, &h, &db] {
    h.recording->wait();
    keep_ids(db, KeyTable::areas, h.area_keys_hash, h.area_ids_kept && h.area_keys_hash == h.area_keys_at_open,
             std::move(h.area_ids), s.confs.file.size(), h.day->areas, h.day->new_areas, h.area_order);
    keep_ids(db, KeyTable::nodes, h.node_keys_hash, h.node_ids_kept && h.node_keys_hash == h.node_keys_at_open,
             std::move(h.node_ids), s.nodes.file.size(), h.day->nodes, h.day->new_nodes, h.node_order);
  };
  change.commit = [&db] { db.commit(); };
  // A transaction whose commit failed is given up with its connection, so
  // that the journal's redo opens the database afresh.
  change.abandon = [&h, &db] {
    h.recording.reset();
    db.close();
  };
  return {std::move(change)};
}

}  // namespace kelvaron
