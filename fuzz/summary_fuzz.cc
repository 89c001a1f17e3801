// The summary log parser on statistics held in memory, from the date-line
// search through the counting and the sort of what it appended.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/line_reader.h"
#include "store/sort.h"

namespace {

using namespace kelvaron;

// Records that exist before the log is read, so that its lines can hit one or append another. Two
// names differ only in case and one is empty.
AreaStatsFile some_areas() {
  AreaStatsFile f;
  for (const char* name : {"FIDO.TEST", "OS2.PROG", "fido.test", ""}) {
    AreaRecord r;
    r.name.fill(' ');
    r.name.set(name);
    r.total.msgs = 2147483600;  // near the limit: additions must saturate, not overflow
    r.last_day.set("961014");
    f.append(r);
  }
  return f;
}

// The totals start 48 above the lowest 32-bit value, the opposite end from the areas. The first
// two addresses are one node written without and with its point 0.
NodeStatsFile some_nodes() {
  NodeStatsFile f;
  for (const char* addr : {"2:250/17", "2:250/17.0", "1:1/1"}) {
    NodeRecord r;
    r.address.set(addr);
    r.total.sent = -2147483600;
    f.append(r);
  }
  return f;
}

// Holds after the sort as well as before it. A key may occur twice, so the search may give an
// earlier record than i, but never a later one.
template <class File>
void check_index(const File& file) {
  FUZZ_CHECK(File::decode(file.encode()).records() == file.records());
  for (std::size_t i = 0; i < file.size(); ++i) {
    const auto found = file.find(file[i].key());
    FUZZ_CHECK(found && *found <= i && file[*found].key() == file[i].key());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  LineReader log(text);
  AreaStatsFile areas = some_areas();
  NodeStatsFile nodes = some_nodes();
  std::string line;
  // Without a date line there is no day to count under, and the input is done.
  if (!find_date_line(log, line)) return 0;
  FUZZ_CHECK(line.size() <= kMaxLine);
  const std::string_view date_line = line;
  // The date is up to nine characters from offset 16. The size test comes first because substr
  // throws when the offset is past the end; a shorter line gives an empty date.
  const std::string today = date_of_log_line(date_line.size() > 16 ? date_line.substr(16, 9) : std::string_view());
  FUZZ_CHECK(today.size() <= 6);
  // Taken before the counting, which may append to both files.
  const std::size_t area_count = areas.size();
  const std::size_t node_count = nodes.size();
  const LogCount counted = count_summary_log(log, areas, nodes, today);
  FUZZ_CHECK(counted.areas_added == (areas.size() > area_count));
  FUZZ_CHECK(counted.nodes_added == (nodes.size() > node_count));
  // Sorted only when something was appended, as the flags tell; the size check that follows shows
  // that no record was lost.
  if (counted.areas_added) sort_areas(areas);
  if (counted.nodes_added) sort_nodes(nodes);
  FUZZ_CHECK(areas.size() >= area_count && nodes.size() >= node_count);
  check_index(areas);
  check_index(nodes);
  return 0;
}
