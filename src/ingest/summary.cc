#include "ingest/summary.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/count_field.h"
#include "platform/text.h"
#include "run/run_state.h"
#include "run/working_files.h"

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
  return line.substr(0, std::min<std::size_t>(space, decltype(NODE_REC::NODE)::capacity));
}

// `name` is the line's area name and `hash` its key hash.
void area_line(RunState& s, std::string_view line, std::string_view name, std::uint64_t hash) {
  const std::int32_t msgs = parse_count(columns(line, 60, 64));
  const std::int32_t dupes = parse_count(columns(line, 67, 71));
  ConfFile& confs = s.confs.file;
  if (const auto found = confs.find(name, hash)) {
    CONF_REC& r = confs.at(*found);
    for (std::int32_t* c : {&r.MSGJOUR, &r.MSGSEM, &r.MSGMOIS, &r.MSGAN, &r.MSGTOT}) *c = add_count(*c, msgs);
    for (std::int32_t* c : {&r.DUPJOUR, &r.DUPSEM, &r.DUPMOIS, &r.DUPAN, &r.DUPTOT}) *c = add_count(*c, dupes);
    r.DATEFIN.set(s.AUJOURDHUI);
    return;
  }
  CONF_REC r;  // all zero bytes
  r.NAME.fill(' ');
  r.NAME.set(name);
  r.MSGJOUR = r.MSGSEM = r.MSGMOIS = r.MSGAN = r.MSGTOT = msgs;
  r.DUPJOUR = r.DUPSEM = r.DUPMOIS = r.DUPAN = r.DUPTOT = dupes;
  for (Date6* d : {&r.PREDS, &r.PREDM, &r.PREDA, &r.DATEDEB, &r.DATEFIN}) d->set(s.AUJOURDHUI);
  confs.append(r);
  s.NEWCONF = true;
}

void node_line(RunState& s, std::string_view line, NodeList list) {
  const std::string_view address = node_address(line);
  if (address.empty()) return;
  const std::int32_t msgs = parse_count(columns(line, 27, 31));
  const std::int32_t dupes = list == NodeList::received ? parse_count(columns(line, 34, 38)) : 0;
  NodeFile& nodes = s.nodes.file;
  if (const auto found = nodes.find(address)) {
    NODE_REC& r = nodes.at(*found);
    if (list == NodeList::received) {
      for (std::int32_t* c : {&r.MSGJOURR, &r.MSGSEMR, &r.MSGMOISR, &r.MSGANR, &r.MSGTOTR}) *c = add_count(*c, msgs);
      for (std::int32_t* c : {&r.DUPJOURR, &r.DUPSEMR, &r.DUPMOISR, &r.DUPANR, &r.DUPTOTR}) *c = add_count(*c, dupes);
    } else {
      for (std::int32_t* c : {&r.MSGJOURS, &r.MSGSEMS, &r.MSGMOISS, &r.MSGANS, &r.MSGTOTS}) *c = add_count(*c, msgs);
    }
    r.DATEFIN.set(s.AUJOURDHUI);
    return;
  }
  NODE_REC r;  // all zero bytes
  r.NODE.set(address);
  if (list == NodeList::received) {
    r.MSGJOURR = r.MSGSEMR = r.MSGMOISR = r.MSGANR = r.MSGTOTR = msgs;
    r.DUPJOURR = r.DUPSEMR = r.DUPMOISR = r.DUPANR = r.DUPTOTR = dupes;
  } else {
    r.MSGJOURS = r.MSGSEMS = r.MSGMOISS = r.MSGANS = r.MSGTOTS = msgs;
  }
  for (Date6* d : {&r.PREDS, &r.PREDM, &r.PREDA, &r.DATEDEB, &r.DATEFIN}) d->set(s.AUJOURDHUI);
  nodes.append(r);
  s.NEWNODE = true;
}

// The caption, then the node lines up to the first empty line or the end of
// the log. The first line is taken whatever it holds (an empty one is an empty
// address); every later non-empty line counts, the last line of the log too.
// Returns the line that ended the list.
std::string_view node_list(RunState& s, NodeList list) {
  LineReader& log = s.summary;
  log.read_line_view();
  std::string_view line = log.read_line_view();
  node_line(s, line, list);
  for (;;) {
    line = log.read_line_view();
    if (line.empty()) return line;
    node_line(s, line, list);
  }
}

}  // namespace

void TRAITE_SUMMARY(RunState& s) {
  s.NEWCONF = false;
  s.NEWNODE = false;
  LineReader& log = s.summary;

  for (std::size_t i = 0; i < kHeaderLines; ++i) log.read_line_view();
  // The fifth line is an area line whatever it holds; the list runs to the
  // next line that begins with the terminator, or to the end of the log.
  // The lines are counted in batches: the areas come in random order, so
  // each line's index slot is fetched some lines ahead of its count, and the
  // record that slot names half as far ahead, overlapping the cache misses.
  constexpr std::size_t kBatch = 256;
  constexpr std::size_t kAhead = 8;
  const ConfFile& confs = s.confs.file;
  std::vector<std::string> batch(kBatch);
  std::vector<std::string_view> names(kBatch);
  std::vector<std::uint64_t> hashes(kBatch);
  std::string_view line = log.read_line_view();
  for (bool last = false; !last;) {
    std::size_t n = 0;
    for (;;) {
      batch[n++].assign(line);
      if (log.at_end()) {
        last = true;
        break;
      }
      line = log.read_line_view();
      if (line.starts_with(kTerminator)) {
        last = true;
        break;
      }
      if (n == kBatch) break;
    }
    for (std::size_t i = 0; i < n + 2 * kAhead; ++i) {
      if (i < n) {
        names[i] = area_name(batch[i]);
        hashes[i] = ConfFile::key_hash(names[i]);
        confs.prefetch_slot(hashes[i]);
      }
      if (i >= kAhead && i - kAhead < n) confs.prefetch_match(hashes[i - kAhead]);
      if (i >= 2 * kAhead) {
        const std::size_t at = i - 2 * kAhead;
        area_line(s, batch[at], names[at], hashes[at]);
      }
    }
  }

  while (!line.starts_with(kReceived) && !line.starts_with(kSent) && !log.at_end()) line = log.read_line_view();
  if (line.starts_with(kReceived)) line = node_list(s, NodeList::received);
  while (!line.starts_with(kSent) && !log.at_end()) line = log.read_line_view();
  if (line.starts_with(kSent)) line = node_list(s, NodeList::sent);

  s.LIGNE.assign(line);
  if (!s.BIDON) s.delete_summary = true;
  close_summary(s);
}

}  // namespace kelvaron
