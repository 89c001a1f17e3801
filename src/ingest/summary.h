// Counting the tosser's summary log into the statistics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_reader.h"
#include "store/stat_file.h"

namespace kelvaron {

// What counting a log found besides its counts.
struct LogCount {
  bool areas_added = false;  // records were appended to the area file
  bool nodes_added = false;  // records were appended to the node file
  std::string last_line;     // the line that ended the reading
};

// What one log added to each record, by the record's position in its file
// (records appended by the log at the end), for the history.
struct AreaTally {
  std::int64_t msgs = 0;
  std::int64_t dupes = 0;
};
struct NodeTally {
  std::int64_t received = 0;
  std::int64_t dupes = 0;
  std::int64_t sent = 0;
};
struct LogTally {
  std::vector<AreaTally> areas;
  std::vector<NodeTally> nodes;
};

// Reads the log forward to its date line, the first line that begins with
// ten hyphens and a space; `line` is the last line read. False when the log
// ended without one.
bool find_date_line(LineReader& log, std::string& line);

// Reads the rest of the summary log (after its date line) into the area and
// node statistics as the traffic of `today`: the area list, then the
// received and the sent node lists. New areas and nodes are appended. With
// a `tally`, what the log added to each record is kept in it as well.
// `areas_counted`, when given, is called once the area list is counted and
// before the node lists are (which do not touch `areas`), with whether it
// appended areas.
LogCount count_summary_log(LineReader& log, AreaStatsFile& areas, NodeStatsFile& nodes, std::string_view today,
                           LogTally* tally = nullptr,
                           const std::function<void(bool areas_added)>& areas_counted = {});

}  // namespace kelvaron
