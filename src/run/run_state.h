// The run state: every run-wide value, the working files as the run sees
// them, and the platform services. One instance lives for the whole run and
// is passed by reference to every procedure.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/database.h"
#include "history/log_day.h"
#include "history/recording.h"
#include "ingest/summary.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/content_hash.h"
#include "platform/line_reader.h"
#include "platform/parallel.h"
#include "reports/group_table.h"
#include "reports/groups.h"
#include "reports/period_reports.h"
#include "store/sort.h"
#include "store/stat_file.h"

namespace kelvaron {

// Names of the working files, in the node directory (the current directory).
inline constexpr const char* kSummaryName = "summary.log";
inline constexpr const char* kConfigName = "kelvaron.cfg";

// Exit codes of the foreseen ends of a run.
inline constexpr int kExitDone = 0;
inline constexpr int kExitConfig = 10;
inline constexpr int kExitNoDateLine = 20;
inline constexpr int kExitHelp = 100;
inline constexpr int kExitNoSummary = 255;

// Thrown to end the run with a foreseen exit code; nothing is printed.
struct ExitRun {
  int code;
};

// A statistics file as this run sees it: the image that will be committed,
// and what was on disk when the run loaded it.
template <class File>
struct StagedStats {
  bool loaded = false;          // looked at in this run
  bool exists = false;          // the file exists in the run's view
  File file;                    // its records, when it exists
  bool existed_on_disk = false;
  // The size of the file read from disk; none when it is not known. Only a
  // file of the new image's size can hold that image already.
  std::optional<std::uint64_t> disk_size;
  // Deleted by "/PURGE" in this run: a file made again is a new file.
  bool purged = false;
};

// The run's part in the traffic history: the database, open with its write
// lock held from before the log is counted to the commit; the history's id
// of each record's key; what the log added to each record, then the day as
// the history keeps it; the order the files are left in.
struct RunHistory {
  std::unique_ptr<HistoryDb> db;
  std::vector<std::int64_t> area_ids;  // by record position, 0 for a key the history lacks
  std::vector<std::int64_t> node_ids;
  std::int64_t area_max_id = 0;  // the history's highest ids when it was opened
  std::int64_t node_max_id = 0;
  LogTally tally;
  std::optional<LogDay> day;
  std::string redo;                      // the day as the journal's redo carries it
  std::string run;                       // the identity the history keeps the day's log by
  // The day's rows made from the tally and going into the open transaction
  // beside the run's own work (the sort, the files' encoding and writing),
  // with the redo's bytes; waited for when the commit writes those, and,
  // being declared after the connection, ended before it.
  std::unique_ptr<Background> recording;
  // The files' order after the run's sort (empty: as they stand), and the
  // hash of their keys in that order.
  std::vector<std::size_t> area_order;
  std::vector<std::size_t> node_order;
  std::uint64_t area_keys_hash = 0;
  std::uint64_t node_keys_hash = 0;
  // The hash of the files' keys as the run found them, and whether the
  // history's kept ids were those of exactly these keys.
  std::uint64_t area_keys_at_open = 0;
  std::uint64_t node_keys_at_open = 0;
  bool area_ids_kept = false;
  bool node_ids_kept = false;
  // The history opened beside the reading of the statistics files (its
  // connection, its write lock, its checks, the ids it keeps), taken by
  // open_history() once the files are read; being declared last, it ends
  // before anything it fills goes.
  KeptIds kept_area_ids;
  KeptIds kept_node_ids;
  std::unique_ptr<Background> opening;
};

struct RunState {
  RunState(const Clock& c, Console& con) : clock(c), console(con) {}

  // Run-wide values.
  std::string line;
  std::string report_prefix;
  std::string area_file;
  std::string last_day;
  std::string today;
  bool placeholder = false;
  bool new_day = false;
  bool areas_added = false;
  bool nodes_added = false;
  Exclusions excluded;
  GroupTable groups;
  // The area file was read into `groups` beside the statistics files, for
  // the reports the day ends; a failure to read it waits here to be told
  // where the reports would have read it.
  bool groups_read_ahead = false;
  std::exception_ptr groups_failure;

  // Command-line arguments, without the program name.
  std::vector<std::string> args;

  // The summary log: the reader positioned in it (reading the tosser's file
  // in pieces, or the in-memory placeholder held in summary_text).
  bool summary_open = false;
  std::string summary_text;
  LineReader summary;
  ContentIdentity summary_identity;  // of the tosser's log, for its deletion
  ContentHasher summary_hash;        // of the bytes of the log read so far
  bool delete_summary = false;       // ingestion consumed the log

  // "confs.dat" and "nodes.dat".
  StagedStats<AreaStatsFile> confs;
  StagedStats<NodeStatsFile> nodes;
  bool stats_open = false;
  // The order of the records the files held before the count, worked out
  // beside it, and the areas' whole order, made beside the count of the
  // log's node lists once its area list appended areas (the tasks are
  // declared last, each after what it uses, so that each ends before what
  // it uses goes).
  FirstRecordsOrder first_areas;
  FirstRecordsOrder first_nodes;
  std::vector<std::size_t> area_order_ahead;
  std::unique_ptr<Background> first_areas_ordered;
  std::unique_ptr<Background> first_nodes_ordered;
  std::unique_ptr<Background> area_sort;

  // Where the reports compose their text, a piece at a time; kept between
  // reports so that a run writing several reports touches this memory once.
  ReportBuffer report_buffer;

  // The traffic history, when the node directory has one.
  RunHistory history;

  // The rewritten configuration file, when the run recorded a new day.
  std::optional<std::string> new_config;

  const Clock& clock;
  Console& console;
};

}  // namespace kelvaron
