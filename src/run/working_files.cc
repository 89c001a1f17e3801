#include "run/working_files.h"

#include "run/run_history.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <vector>

#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/fresh_memory.h"
#include "platform/parallel.h"
#include "run/run_state.h"
#include "store/sort.h"

namespace kelvaron {

namespace {

constexpr std::array<const char*, 7> kJours = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Room for the records of a statistics file not read yet, reserved from its
// size with room for the records that the day's log appends (growing the
// bytes would copy the whole file into fresh memory). Returns the bytes the
// file's reading is about to fill (0 when its size is unknown).
template <class File>
std::size_t reserve_room(const StagedStats<File>& st, const char* name, std::size_t record_size,
                         typename File::Bytes& records) {
  if (st.loaded) return 0;
  std::error_code size_error;
  const std::uintmax_t size_hint = std::filesystem::file_size(name, size_error);
  if (size_error) return 0;
  const auto n = static_cast<std::size_t>(size_hint / record_size);
  records.reserve((n + n / 4 + 64) * record_size);
  return std::min(static_cast<std::size_t>(size_hint), records.capacity());
}

// Reads a statistics file from disk into the run's view, without creating it,
// into the room reserved for it. The records are kept as the bytes read,
// each piece read where it then lies.
template <class File>
void load_stats(StagedStats<File>& st, const char* name, std::size_t record_size, typename File::Bytes records) {
  if (st.loaded) return;
  std::size_t total = 0;
  // Each piece is read where its records then lie.
  const ReadResult r = read_file_into(
      name, record_size * 512,
      [&](std::size_t n) {
        records.resize(total + n);
        return reinterpret_cast<char*>(records.data() + total);
      },
      [&](std::size_t got) {
        total += got;
        records.resize(total);
      });
  const bool partial = total % record_size != 0;
  if (r.status == ReadStatus::unreadable) throw Failure("cannot open statistics file", name, r.reason);
  if (r.status == ReadStatus::ok) {
    if (partial) {
      throw Failure("damaged statistics file", name,
                    "size " + std::to_string(total) + " is not a multiple of " + std::to_string(record_size) +
                        " bytes");
    }
    // The file is kept for reading and writing: one that may not be written
    // is refused, never replaced.
    std::string reason;
    if (!writable(name, reason)) throw Failure("cannot open statistics file", name, reason);
    st.file = File();
    st.file.adopt(std::move(records));
    st.file.mark_unchanged();  // the image is the file's bytes
    st.exists = true;
    st.existed_on_disk = true;
    st.disk_size = total;
  } else {
    st.exists = false;
    st.existed_on_disk = false;
  }
  st.loaded = true;
}

template <class File>
void create_if_missing(StagedStats<File>& st) {
  if (!st.exists) {
    st.file = File();
    st.exists = true;
  }
}

template <class File>
void purge_stats(StagedStats<File>& st, const char* name) {
  // A file that is there but could not be deleted stops the run here,
  // before anything else of it happens.
  if (path_exists(name)) check_replaceable(name, "cannot delete statistics file");
  st.purged = true;
  if (!st.loaded) {
    st.existed_on_disk = path_exists(name);
    st.disk_size.reset();  // unknown: the file is written whatever it holds
    st.loaded = true;
  }
  st.file = File();
  st.exists = false;
}

}  // namespace

bool open_summary_log(RunState& s) {
  close_summary(s);
  ReadResult r;
  const int fd = open_for_reading(kSummaryName, r);
  if (fd < 0) {
    if (r.status == ReadStatus::unreadable) throw Failure("cannot open summary log", kSummaryName, r.reason, r.error);
    return false;
  }
  // Read in pieces as the lines are taken; every byte read goes into the
  // log's identity, which close_summary completes when the log is consumed.
  s.summary_hash = ContentHasher();
  try {
    s.summary = LineReader(fd, kSummaryName, [&hash = s.summary_hash](std::string_view bytes) { hash.update(bytes); });
  } catch (const Failure& f) {
    throw Failure("cannot open summary log", kSummaryName, f.reason(), f.error());
  }
  s.summary_open = true;
  return true;
}

std::string placeholder_line(const CivilDate& d) {
  char day[8];
  char year[8];
  std::snprintf(day, sizeof day, "%2d", d.day % 100);
  std::snprintf(year, sizeof year, "%02d", d.year % 100);
  return std::string("----------  ") + kJours[static_cast<std::size_t>(d.weekday % 7)] + " " + day + " " +
         std::string(kMonthAbbreviations[static_cast<std::size_t>((d.month + 11) % 12)]) + " " + year;
}

void placeholder_log(RunState& s) {
  close_summary(s);
  s.summary_text = placeholder_line(s.clock.today()) + "\r\n";
  s.summary = LineReader(s.summary_text);
  s.summary_open = true;
  s.placeholder = true;
}

void discard_summary_log(RunState& s) {
  close_summary(s);
  s.placeholder = false;
}

void count_and_consume_summary_log(RunState& s) {
  // The records the files hold are put in order beside the count (it
  // changes their counters, never their keys), in the room they lie in now:
  // the files keep it while the count appends. Once the area list is
  // counted, the areas it appended are sorted and merged in while the node
  // lists are counted.
  s.confs.file.settle();
  s.nodes.file.settle();
  if (!s.placeholder && s.confs.file.size() > 0) {
    const unsigned char* records = s.confs.file.hold_room();
    s.first_areas_ordered = std::make_unique<Background>(
        [&s, records, n = s.confs.file.size()] { s.first_areas = FirstRecordsOrder::of_areas(records, n); });
  }
  if (!s.placeholder && s.nodes.file.size() > 0) {
    const unsigned char* records = s.nodes.file.hold_room();
    s.first_nodes_ordered = std::make_unique<Background>(
        [&s, records, n = s.nodes.file.size()] { s.first_nodes = FirstRecordsOrder::of_nodes(records, n); });
  }
  const auto areas_counted = [&s](bool added) {
    if (!added || s.confs.file.size() < 2) return;
    s.area_sort = std::make_unique<Background>([&s] {
      if (s.first_areas_ordered) s.first_areas_ordered->wait();
      s.area_order_ahead = area_sort_order(s.confs.file, s.first_areas);
      s.first_areas = FirstRecordsOrder();
    });
  };
  const LogCount counted = count_summary_log(s.summary, s.confs.file, s.nodes.file, s.today,
                                             s.history.db ? &s.history.tally : nullptr, areas_counted);
  s.line = counted.last_line;
  s.areas_added = counted.areas_added;
  s.nodes_added = counted.nodes_added;
  if (!s.placeholder) s.delete_summary = true;
  close_summary(s);
  keep_log_day(s);
}

void close_summary(RunState& s) {
  if (s.summary_open && s.delete_summary && s.summary.from_file()) {
    // The deletion is checked against the whole file as it was read.
    s.summary.drain();
    s.summary_identity = s.summary_hash.finish();
  }
  s.summary_open = false;
  s.summary = LineReader();
  s.summary_text.clear();
  s.summary_text.shrink_to_fit();
}

void open_statistics(RunState& s, bool to_count) {
  {
    // The two files are read at once, the nodes beside the areas. A failure
    // of the areas' file is the one told, as when they are read in turn.
    AreaStatsFile::Bytes area_room;
    NodeStatsFile::Bytes node_room;
    const std::size_t area_bytes = reserve_room(s.confs, kConfsName, AreaRecord::kSize, area_room);
    const std::size_t node_bytes = reserve_room(s.nodes, kNodesName, NodeRecord::kSize, node_room);
    // The areas' index, for a run that counts a log, gets its room with them.
    AreaStatsFile::IndexRoom area_index;
    if (to_count && area_bytes > 0) area_index.resize(AreaStatsFile::index_slots(area_bytes / AreaRecord::kSize));
    // The pages both reads are about to fill, and the index's, are faulted
    // in first, on several threads at once: the reading threads then only
    // copy, and the count finds the index's room cleared.
    const MemoryBlock rooms[] = {{area_room.data(), area_bytes},
                                 {node_room.data(), node_bytes},
                                 {area_index.data(), area_index.size() * sizeof(std::uint64_t), true}};
    fault_in(rooms);
    const bool index_nodes = to_count && !s.nodes.loaded;
    Background nodes_loaded([&s, &node_room, index_nodes] {
      load_stats(s.nodes, kNodesName, NodeRecord::kSize, std::move(node_room));
      // The count searches the nodes from its first node list on.
      if (index_nodes && s.nodes.exists) s.nodes.file.index_now();
    });
    load_stats(s.confs, kConfsName, AreaRecord::kSize, std::move(area_room));
    if (s.confs.exists) s.confs.file.keep_index_room(std::move(area_index));
    nodes_loaded.wait();
  }
  create_if_missing(s.confs);
  create_if_missing(s.nodes);
  s.stats_open = true;
}

void close_statistics(RunState& s) { s.stats_open = false; }

void purge_statistics(RunState& s) {
  purge_stats(s.confs, kConfsName);
  purge_stats(s.nodes, kNodesName);
}

}  // namespace kelvaron
