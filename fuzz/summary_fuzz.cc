// The summary log parser on a run state held in memory, from the date-line
// search through ingestion and the sort of what it appended.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/line_reader.h"
#include "run/run_sequence.h"
#include "run/run_state.h"
#include "store/sort.h"

namespace {

using namespace kelvaron;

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
  const FixedClock clock({1996, 10, 15, 2});
  RecordingConsole con;
  RunState s(clock, con);
  s.summary_text.assign(reinterpret_cast<const char*>(data), size);
  s.summary = LineReader(s.summary_text);
  s.summary_open = true;
  s.confs.loaded = s.confs.exists = true;
  s.confs.file = some_areas();
  s.nodes.loaded = s.nodes.exists = true;
  s.nodes.file = some_nodes();
  s.stats_open = true;
  if (!find_date_line(s)) return 0;
  FUZZ_CHECK(s.line.size() <= kMaxLine);
  const std::string_view line = s.line;
  s.today = date_of_log_line(line.size() > 16 ? line.substr(16, 9) : std::string_view());
  FUZZ_CHECK(s.today.size() <= 6);
  const std::size_t areas = s.confs.file.size();
  const std::size_t nodes = s.nodes.file.size();
  count_summary_log(s);
  FUZZ_CHECK(s.areas_added == (s.confs.file.size() > areas));
  FUZZ_CHECK(s.nodes_added == (s.nodes.file.size() > nodes));
  if (s.areas_added) sort_areas(s.confs.file);
  if (s.nodes_added) sort_nodes(s.nodes.file);
  FUZZ_CHECK(s.confs.file.size() >= areas && s.nodes.file.size() >= nodes);
  check_index(s.confs.file);
  check_index(s.nodes.file);
  return 0;
}
