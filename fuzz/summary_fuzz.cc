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

ConfFile some_areas() {
  ConfFile f;
  for (const char* name : {"FIDO.TEST", "OS2.PROG", "fido.test", ""}) {
    CONF_REC r;
    r.NAME.fill(' ');
    r.NAME.set(name);
    r.MSGTOT = 2147483600;  // near the limit: additions must saturate, not overflow
    r.DATEFIN.set("961014");
    f.append(r);
  }
  return f;
}

NodeFile some_nodes() {
  NodeFile f;
  for (const char* addr : {"2:250/17", "2:250/17.0", "1:1/1"}) {
    NODE_REC r;
    r.NODE.set(addr);
    r.MSGTOTS = -2147483600;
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
  if (!TROUVE_DATE(s)) return 0;
  FUZZ_CHECK(s.LIGNE.size() <= kMaxLine);
  const std::string_view line = s.LIGNE;
  s.AUJOURDHUI = TRANSFORME_DATE(line.size() > 16 ? line.substr(16, 9) : std::string_view());
  FUZZ_CHECK(s.AUJOURDHUI.size() <= 6);
  const std::size_t areas = s.confs.file.size();
  const std::size_t nodes = s.nodes.file.size();
  TRAITE_SUMMARY(s);
  FUZZ_CHECK(s.NEWCONF == (s.confs.file.size() > areas));
  FUZZ_CHECK(s.NEWNODE == (s.nodes.file.size() > nodes));
  if (s.NEWCONF) TRI_CONFS(s.confs.file);
  if (s.NEWNODE) TRI_NODES(s.nodes.file);
  FUZZ_CHECK(s.confs.file.size() >= areas && s.nodes.file.size() >= nodes);
  check_index(s.confs.file);
  check_index(s.nodes.file);
  return 0;
}
