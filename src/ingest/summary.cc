#include "ingest/summary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/count_field.h"
#include "ingest/line_batch.h"
#include "platform/prefetch.h"
#include "platform/text.h"
#include "store/periods.h"

namespace kelvaron {

namespace {

constexpr std::string_view kTerminator = "----- ";
constexpr std::string_view kReceived = "Received";
constexpr std::string_view kSent = "Sent";
constexpr std::size_t kHeaderLines = 4;

enum class NodeList { received, sent };

// Columns a to b of a line (counted from 1), fewer when the line is shorter.
std::string_view columns(std::string_view line, std::size_t a, std::size_t b) { return piece(line, a - 1, b - a + 1); }

// Columns 8 to 57 without their trailing spaces.
std::string_view area_name(std::string_view line) {
  std::string_view name = columns(line, 8, 57);
  // Most names are short in their wide column: eight spaces at a time first.
  constexpr std::string_view kEightSpaces = "        ";
  while (name.ends_with(kEightSpaces)) name.remove_suffix(kEightSpaces.size());
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

// Everything before the first space, cut to the 24 characters a record
// holds, both to store and to search it; empty when the line has no space.
std::string_view node_address(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (space == std::string_view::npos) return {};
  return line.substr(0, std::min<std::size_t>(space, decltype(NodeRecord::address)::capacity));
}

// What counting a log works on: the log, both statistics files and the day
// the counts belong to.
struct Counting {
  LineReader& log;
  AreaStatsFile& areas;
  NodeStatsFile& nodes;
  std::string_view today;
  LogTally* tally;
  LogCount result;
};

// The tally of record `at` fetched into the cache with the record, as the
// count is about to add to both.
template <class Tally>
auto tally_fetch(std::vector<Tally>* tallies) {
  return [tallies](std::size_t at) {
    if (tallies != nullptr && at < tallies->size()) prefetch(tallies->data() + at);
  };
}

// The tally of record `at`, made when the record is new to it.
template <class Tally>
Tally& tally_at(std::vector<Tally>& tallies, std::size_t at) {
  if (at >= tallies.size()) tallies.resize(at + 1);
  return tallies[at];
}

// `name` is the line's area name and `hash` its key hash.
void area_line(Counting& c, std::string_view line, std::string_view name, std::uint64_t hash) {
  const std::int32_t msgs = parse_count(columns(line, 60, 64));
  const std::int32_t dupes = parse_count(columns(line, 67, 71));
  const std::optional<std::size_t> found = c.areas.find(name, hash);
  if (c.tally != nullptr) {
    AreaTally& t = tally_at(c.tally->areas, found ? *found : c.areas.size());
    t.msgs += msgs;
    t.dupes += dupes;
  }
  if (found) {
    AreaStatsFile::Change r = c.areas.at(*found);
    r.add_to_every_period(msgs, dupes);
    r.set_last_day(c.today);
    return;
  }
  AreaRecord r;  // all zero bytes
  r.name.fill(' ');
  r.name.set(name);
  set_every_date(r, c.today);
  c.areas.at(c.areas.append(r)).add_to_every_period(msgs, dupes);
  c.result.areas_added = true;
}

// `address` is the line's node address and `hash` its key hash.
void node_line(Counting& c, std::string_view line, std::string_view address, std::uint64_t hash, NodeList list) {
  if (address.empty()) return;
  const std::int32_t msgs = parse_count(columns(line, 27, 31));
  const std::int32_t dupes = list == NodeList::received ? parse_count(columns(line, 34, 38)) : 0;
  const std::optional<std::size_t> found = c.nodes.find(address, hash);
  if (c.tally != nullptr) {
    NodeTally& t = tally_at(c.tally->nodes, found ? *found : c.nodes.size());
    if (list == NodeList::received) {
      t.received += msgs;
      t.dupes += dupes;
    } else {
      t.sent += msgs;
    }
  }
  const auto count = [&](NodeStatsFile::Change r) {
    if (list == NodeList::received) {
      r.add_received_to_every_period(msgs, dupes);
    } else {
      r.add_sent_to_every_period(msgs);
    }
    return r;
  };
  if (found) {
    count(c.nodes.at(*found)).set_last_day(c.today);
    return;
  }
  NodeRecord r;  // all zero bytes
  r.address.set(address);
  set_every_date(r, c.today);
  count(c.nodes.at(c.nodes.append(r)));
  c.result.nodes_added = true;
}

// The caption, then the node lines up to the first empty line or the end of
// the log. The first line is taken whatever it holds (an empty one is an empty
// address); every later non-empty line counts, the last line of the log too.
// Returns the line that ended the list.
std::string_view node_list(Counting& c, LineBatch& batch, NodeList list) {
  LineReader& log = c.log;
  const auto handle = [&c, list](std::string_view line, std::string_view address, std::uint64_t hash) {
    node_line(c, line, address, hash, list);
  };
  const auto fetch = tally_fetch(c.tally != nullptr ? &c.tally->nodes : nullptr);
  log.read_line_view();
  std::string_view line = log.read_line_view();
  batch.add(line);
  for (;;) {
    line = log.read_line_view();
    if (line.empty()) break;
    batch.add(line);
    if (batch.full()) batch.handle(c.nodes, node_address, handle, fetch);
  }
  batch.handle(c.nodes, node_address, handle, fetch);
  return line;
}

}  // namespace

bool find_date_line(LineReader& log, std::string& line) {
  constexpr std::string_view kDateMarker = "---------- ";
  do {
    line = log.read_line();
  } while (line.substr(0, kDateMarker.size()) != kDateMarker && !log.at_end());
  return line.substr(0, kDateMarker.size()) == kDateMarker;
}

LogCount count_summary_log(LineReader& log, AreaStatsFile& areas, NodeStatsFile& nodes, std::string_view today,
                           LogTally* tally, const std::function<void(bool areas_added)>& areas_counted) {
  Counting c{log, areas, nodes, today, tally, LogCount{}};
  if (tally != nullptr) {
    tally->areas.assign(areas.size(), AreaTally{});
    tally->nodes.assign(nodes.size(), NodeTally{});
  }
  for (std::size_t i = 0; i < kHeaderLines; ++i) log.read_line_view();
  // The fifth line is an area line whatever it holds; the list runs to the
  // next line that begins with the terminator, or to the end of the log.
  LineBatch batch;
  const auto handle = [&c](std::string_view area, std::string_view name, std::uint64_t hash) {
    area_line(c, area, name, hash);
  };
  const auto fetch = tally_fetch(c.tally != nullptr ? &c.tally->areas : nullptr);
  std::string_view line = log.read_line_view();
  for (;;) {
    batch.add(line);
    if (log.at_end()) break;
    line = log.read_line_view();
    if (line.starts_with(kTerminator)) break;
    if (batch.full()) batch.handle(areas, area_name, handle, fetch);
  }
  batch.handle(areas, area_name, handle, fetch);
  if (areas_counted) areas_counted(c.result.areas_added);

  while (!line.starts_with(kReceived) && !line.starts_with(kSent) && !log.at_end()) line = log.read_line_view();
  if (line.starts_with(kReceived)) line = node_list(c, batch, NodeList::received);
  while (!line.starts_with(kSent) && !log.at_end()) line = log.read_line_view();
  if (line.starts_with(kSent)) line = node_list(c, batch, NodeList::sent);

  c.result.last_line.assign(line);
  return c.result;
}

}  // namespace kelvaron
