// Node directories with realistic content for the fault-injection and
// hostile-input tests: a configuration, a summary log with areas and nodes,
// the tosser's area file and statistics files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "store/periods.h"
#include "store/records.h"

namespace kelvaron::e2e {

using Files = std::map<std::string, std::string>;

// An empty `last_day` leaves the date line out, which is the configuration before a first run. The
// area file is named areas.bbs here, so a test has to store areas_bbs() under that name.
inline std::string config_with(const std::string& last_day, const std::string& prefix = "rep") {
  std::vector<std::string> lines = {"FIC=" + prefix, "FMAIL=areas.bbs"};
  if (!last_day.empty()) lines.push_back(last_day);
  return crlf(lines);
}

// Puts `text` right-aligned so that it ends in column `last` (from 1).
inline void put_right(std::string& line, std::size_t last, const std::string& text) {
  // Only lengthens the line; a longer one keeps its tail, and the text overwrites whatever stands
  // in its columns. With `last` 64, "12" lands in columns 63 and 64. The text must not be longer
  // than `last`, or the subtraction wraps round and replace() throws.
  if (line.size() < last) line.resize(last, ' ');
  line.replace(last - text.size(), text.size(), text);
}

struct Traffic {
  std::string name;
  int msgs;
  int dups;
};

// A summary log: `date` is columns 13 to 25 of the date line ("Mon 06 Jan 97").
inline std::string summary_log(const std::string& date, const std::vector<Traffic>& areas,
                               const std::vector<Traffic>& received, const std::vector<Traffic>& sent) {
  // The date line is followed by four lines before the first area, the same distance as in the
  // other tests' logs.
  std::vector<std::string> lines = {"Tosser summary", "----------  " + date, "", "Area", "----", ""};
  for (const Traffic& a : areas) {
    // Seven blanks stand where the area number would be, so the name starts in column 8.
    std::string l(7, ' ');
    l += a.name;
    put_right(l, 64, std::to_string(a.msgs));
    put_right(l, 71, std::to_string(a.dups));
    lines.push_back(l);
  }
  lines.push_back("----- ------");
  lines.push_back("");
  // Writes one node section: header, column titles, rows and a closing blank line, or nothing for
  // an empty list. Without `dups` the duplicates column is left out and the value in Traffic is
  // ignored.
  const auto nodes = [&lines](const char* header, const std::vector<Traffic>& list, bool dups) {
    if (list.empty()) return;
    lines.push_back(header);
    lines.push_back("Node                      Msgs   Dups");
    for (const Traffic& n : list) {
      std::string l = n.name + " ";
      put_right(l, 31, std::to_string(n.msgs));
      if (dups) put_right(l, 38, std::to_string(n.dups));
      lines.push_back(l);
    }
    lines.push_back("");
  };
  nodes("Received from", received, true);
  nodes("Sent to", sent, false);
  lines.push_back("end of summary");
  return crlf(lines);
}

// Each period gets its own multiple of `n`, so that mixed-up periods show. For n = 7 the messages
// are 7, 14, 21, 28 and 35, and the duplicates 2, 3, 7, 14 and 21, with integer division for the
// first two.
inline AreaRecord conf_rec(const std::string& name, std::int32_t n, const std::string& since, const std::string& last) {
  AreaRecord r;
  // Blanks go in before the name; the other way round they would wipe it.
  r.name.fill(' ');
  r.name.set(name);
  r.day.msgs = n;
  r.day.dupes = n / 3;
  r.week.msgs = 2 * n;
  r.week.dupes = n / 2;
  r.month.msgs = 3 * n;
  r.month.dupes = n;
  r.year.msgs = 4 * n;
  r.year.dupes = 2 * n;
  r.total.msgs = 5 * n;
  r.total.dupes = 3 * n;
  set_every_date(r, since);
  // Set after the call above, so that `last` stands whatever that call writes.
  r.last_day.set(last);
  return r;
}

// Received counts are multiples of `n` and sent counts run from n + 1 to n + 5; for n = 9 that
// gives 9 to 45 and 10 to 14, without a value in common. Of the duplicates only the day's are set.
inline NodeRecord node_rec(const std::string& addr, std::int32_t n, const std::string& since, const std::string& last) {
  NodeRecord r;
  r.address.set(addr);
  r.day.received = n;
  r.day.dupes = 1;
  r.week.received = 2 * n;
  r.month.received = 3 * n;
  r.year.received = 4 * n;
  r.total.received = 5 * n;
  r.day.sent = n + 1;
  r.week.sent = n + 2;
  r.month.sent = n + 3;
  r.year.sent = n + 4;
  r.total.sent = n + 5;
  set_every_date(r, since);
  r.last_day.set(last);
  return r;
}

// Records lie end to end without a header, record i at i * kSize, in the order given: nothing is
// sorted here. No records give an empty file.
inline std::string encode(const std::vector<AreaRecord>& recs) {
  std::string out(recs.size() * AreaRecord::kSize, '\0');
  for (std::size_t i = 0; i < recs.size(); ++i) {
    encode_area(recs[i], reinterpret_cast<unsigned char*>(out.data() + i * AreaRecord::kSize));
  }
  return out;
}

inline std::string encode(const std::vector<NodeRecord>& recs) {
  std::string out(recs.size() * NodeRecord::kSize, '\0');
  for (std::size_t i = 0; i < recs.size(); ++i) {
    encode_node(recs[i], reinterpret_cast<unsigned char*>(out.data() + i * NodeRecord::kSize));
  }
  return out;
}

// Built on the first call and kept until the program ends, so the reference stays valid. Each area
// has a single bit of its own, up to bit 25 for ZETA.NEWS.
inline const std::string& areas_bbs() {
  static const std::string file =
      area_file({{"FIDO.TEST", 1}, {"OS2.PROG", 2}, {"LOCAL.CHAT", 4}, {"ZETA.NEWS", 1 << 25}});
  return file;
}

// Statistics as they stand after some days of traffic up to `last`, in the
// order the sort keeps them.
inline Files statistics(const std::string& since, const std::string& last) {
  // LOCAL.CHAT and 2:320/100 have `since` as their last day, so they stand for entries idle since
  // then. The vector types are spelled out to pick the right encode() overload.
  return {{"confs.dat", encode(std::vector<AreaRecord>{conf_rec("FIDO.TEST", 7, since, last),
                                                     conf_rec("LOCAL.CHAT", 3, since, since),
                                                     conf_rec("OS2.PROG", 11, since, last)})},
          {"nodes.dat", encode(std::vector<NodeRecord>{node_rec("2:250/17", 9, since, last),
                                                     node_rec("2:320/100", 4, since, since)})}};
}

// A day's log with known and new areas and nodes.
inline std::string a_days_log(const std::string& date) {
  // The areas are out of name order on purpose of the mix: NEW.AREA is neither in the statistics
  // nor in areas_bbs(), and 2:999/1.5 is a new node. 2:250/17 occurs in both node lists, so its
  // two counts belong in one record.
  return summary_log(date, {{"OS2.PROG", 12, 1}, {"NEW.AREA", 5, 0}, {"FIDO.TEST", 3, 2}},
                     {{"2:250/17", 10, 1}, {"2:999/1.5", 4, 0}}, {{"2:320/100", 6, 0}, {"2:250/17", 2, 0}});
}

// Writes only the files named in the map and leaves others in the directory alone.
inline void put_files(const NodeDir& dir, const Files& files) {
  for (const auto& [name, bytes] : files) dir.write(name, bytes);
}

}  // namespace kelvaron::e2e
