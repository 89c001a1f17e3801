// Makes the files of a hub-sized node directory, deterministically from a
// seed: "confs.dat" and "nodes.dat" in unsorted order (as after a run that
// appended), the tosser's area file, "kelvaron.cfg" and a summary log that
// names most known areas and nodes plus some new ones.
//
// Header-only so that the benchmark tools and the reference test share it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "store/records.h"

namespace kelvaron::bench {

struct GenParams {
  std::size_t areas = 1000;      // records of "confs.dat" (and of the area file)
  std::size_t nodes = 200;       // records of "nodes.dat"
  std::size_t log_areas = 1000;  // area lines of the summary log
  std::size_t log_nodes = 200;   // node lines (received and sent lists together)
  std::uint64_t seed = 1;
  std::string last_day = "961231";                      // third line of kelvaron.cfg
  std::string date_line = "----------  Mon 06 Jan 97";  // a Monday in the next year
  std::string area_file = "areas.dat";                 // FMAIL= value
  std::string prefix = "report";                       // FIC= value
};

// Named sizes: small, hub and twice hub.
inline bool named_size(const std::string& name, GenParams& p) {
  std::size_t f = 0;
  if (name == "small") {
    p.areas = p.log_areas = 1000;
    p.nodes = p.log_nodes = 200;
    return true;
  }
  if (name == "hub") f = 1;
  else if (name == "hub2") f = 2;
  else return false;
  p.areas = p.log_areas = 100000 * f;
  p.nodes = p.log_nodes = 20000 * f;
  return true;
}

struct GenFiles {
  std::string confs;      // "confs.dat"
  std::string nodes;      // "nodes.dat"
  std::string area_file;  // the tosser's area file
  std::string config;     // "kelvaron.cfg"
  std::string summary;    // "summary.log"
};

// splitmix64: small, fast, and the same sequence on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n); n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  std::int32_t range(std::int32_t lo, std::int32_t hi) {  // [lo, hi]
    return lo + static_cast<std::int32_t>(below(static_cast<std::size_t>(hi - lo + 1)));
  }
  bool chance(unsigned percent_times_10) { return below(1000) < percent_times_10; }
  template <class T>
  void shuffle(std::vector<T>& v) {
    for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
  }

 private:
  std::uint64_t state_;
};

namespace detail {

inline std::string fmt(const char* f, long long a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

inline std::string two(int v) { return fmt("%02lld", v); }

// A date YYMMDD of 1995 or 1996, not after `max_month` of 1996 when the year is 96.
inline std::string random_date(Rng& rng, int year, int month_lo, int month_hi) {
  // The draws in their own statements: the operands of one expression may be
  // evaluated in any order, and the data must not depend on the compiler.
  const int month = rng.range(month_lo, month_hi);
  const int day = rng.range(1, 28);
  return two(year) + two(month) + two(day);
}

constexpr const char* kHier[] = {"FIDO", "NET", "R50", "Z2", "OS2", "LINUX", "AMIGA", "DOS", "COMP", "REC",
                                 "SCI",  "ALT", "EUR", "RU", "DE",  "fr",    "Local", "NL",  "UK",   "US"};
constexpr const char* kTopic[] = {"CHAT", "SYSOP", "TEST", "FILES", "NEWS", "HELP", "PROG", "GAMES", "HAM",
                                  "MUSIC", "BOOKS", "CARS", "ZOO", "POLITICS", "TRADE", "BBS", "ASM", "pascal",
                                  "c_echo", "Modem"};

// A distinct area name of at most 50 characters, from a distinct number.
inline std::string area_name(Rng& rng, std::size_t unique) {
  const char* hierarchy = kHier[rng.below(std::size(kHier))];
  const char* topic = kTopic[rng.below(std::size(kTopic))];
  std::string name = std::string(hierarchy) + "." + topic + "." + std::to_string(unique);
  if (rng.chance(50)) {  // some long names, up to the 50-character capacity
    const std::size_t want = 40 + rng.below(11);
    while (name.size() < want) name += static_cast<char>('A' + rng.below(26));
  }
  return name;
}

inline std::string node_address(Rng& rng) {
  const int zone = rng.range(1, 6);
  const int net = rng.range(10, 9999);
  const int node = rng.range(1, 999);
  std::string a = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (rng.chance(200)) {
    a += '.';
    a += std::to_string(rng.range(1, 99));
  }
  return a;
}

// Counters that grow from day to year to total, as real statistics do.
template <class F>
void period_counts(Rng& rng, std::int32_t scale, F set) {
  std::int32_t v = rng.range(0, scale);
  for (int period = 0; period < 5; ++period) {
    set(period, v);
    v += rng.range(0, scale * (period + 1));
  }
}

inline void put_i32(std::string& out, std::size_t at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xffU);
}

// A count field of the log: mostly decimal, sometimes hexadecimal or negative.
inline std::string count_field(Rng& rng, std::int32_t v) {
  char buf[16];
  if (rng.chance(10)) std::snprintf(buf, sizeof buf, "%5s", (std::string("$") + fmt("%llX", v)).c_str());
  else if (rng.chance(5)) std::snprintf(buf, sizeof buf, "%5d", -(v % 100));
  else std::snprintf(buf, sizeof buf, "%5d", v % 100000);
  return buf;
}

}  // namespace detail

inline GenFiles generate(const GenParams& p) {
  using namespace detail;
  Rng rng(p.seed);
  GenFiles out;

  // Area names: p.areas known ones, and new ones that only the log names.
  const std::size_t new_areas = std::max<std::size_t>(1, p.log_areas / 20);
  std::vector<std::size_t> ids(p.areas + new_areas);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = i;
  rng.shuffle(ids);
  std::vector<std::string> names;
  names.reserve(ids.size());
  for (const std::size_t id : ids) names.push_back(area_name(rng, id));

  // "confs.dat", unsorted.
  out.confs.resize(p.areas * AreaRecord::kSize);
  for (std::size_t i = 0; i < p.areas; ++i) {
    AreaRecord r;
    r.name.fill(' ');
    r.name.set(names[i]);
    period_counts(rng, 40, [&r](int period, std::int32_t v) {
      std::int32_t* m[] = {&r.day.msgs, &r.week.msgs, &r.month.msgs, &r.year.msgs, &r.total.msgs};
      std::int32_t* d[] = {&r.day.dupes, &r.week.dupes, &r.month.dupes, &r.year.dupes, &r.total.dupes};
      *m[period] = v;
      *d[period] = v / 17;
    });
    r.first_day.set(rng.chance(300) ? random_date(rng, 96, 1, 12) : random_date(rng, 95, 1, 12));
    // Most areas had mail on the last day, others some time before.
    const std::size_t u = rng.below(100);
    const std::string fin = u < 70 ? p.last_day : u < 90 ? random_date(rng, 96, 12, 12) : random_date(rng, 96, 1, 11);
    r.last_day.set(std::max(fin, r.first_day.get()));
    r.week_start.set(std::max<std::string>("961230", r.first_day.get()));
    r.month_start.set(std::max<std::string>("961201", r.first_day.get()));
    r.year_start.set(std::max<std::string>("960101", r.first_day.get()));
    encode_area(r, reinterpret_cast<unsigned char*>(out.confs.data() + i * AreaRecord::kSize));
  }

  // Node addresses, distinct.
  const std::size_t new_nodes = std::max<std::size_t>(1, p.log_nodes / 20);
  std::vector<std::string> addrs;
  {
    std::unordered_set<std::string> seen;
    while (addrs.size() < p.nodes + new_nodes) {
      std::string a = node_address(rng);
      if (seen.insert(a).second) addrs.push_back(std::move(a));
    }
  }
  out.nodes.resize(p.nodes * NodeRecord::kSize);
  for (std::size_t i = 0; i < p.nodes; ++i) {
    NodeRecord r;
    r.address.set(addrs[i]);
    period_counts(rng, 400, [&r](int period, std::int32_t v) {
      std::int32_t* m[] = {&r.day.received, &r.week.received, &r.month.received, &r.year.received, &r.total.received};
      std::int32_t* d[] = {&r.day.dupes, &r.week.dupes, &r.month.dupes, &r.year.dupes, &r.total.dupes};
      std::int32_t* s[] = {&r.day.sent, &r.week.sent, &r.month.sent, &r.year.sent, &r.total.sent};
      *m[period] = v;
      *d[period] = v / 23;
      *s[period] = v / 3;
    });
    r.first_day.set(random_date(rng, 95, 1, 12));
    r.last_day.set(rng.chance(800) ? p.last_day : random_date(rng, 96, 1, 12));
    r.week_start.set("961230");
    r.month_start.set("961201");
    r.year_start.set("960101");
    encode_node(r, reinterpret_cast<unsigned char*>(out.nodes.data() + i * NodeRecord::kSize));
  }

  // The tosser's area file: the known areas in another order, a few of them
  // replaced by areas that are new in the log (those known areas get "?").
  {
    std::vector<std::string> listed(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(p.areas));
    for (std::size_t i = 0; i < listed.size(); i += 50) listed[i] = names[p.areas + rng.below(new_areas)];
    rng.shuffle(listed);
    constexpr std::size_t kHeader = 54, kRecord = 1024;
    out.area_file.assign(kHeader + kRecord * listed.size(), '\0');
    out.area_file.replace(0, 13, "AREAFILE v1.0");
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const std::size_t at = kHeader + kRecord * i;
      out.area_file.replace(at, listed[i].size(), listed[i]);
      std::int32_t mask = static_cast<std::int32_t>(1U << rng.below(26));
      if (rng.chance(200)) mask |= static_cast<std::int32_t>(1U << rng.below(26));
      if (rng.chance(10)) mask = 0;
      put_i32(out.area_file, at + 231, mask);
      out.area_file.replace(at + 240, 10, "PATH\\ECHO\\");  // tosser data, never read
    }
  }

  out.config = "FIC=" + p.prefix + "\r\nFMAIL=" + p.area_file + "\r\n" + p.last_day + "\r\n";

  // The summary log.
  std::string& log = out.summary;
  log.reserve(p.log_areas * 74 + p.log_nodes * 40 + 1024);
  log += "Tosser summary\r\n\r\n" + p.date_line + "\r\n";
  log += "\r\n  Area                                                   Msgs   Dupes\r\n";
  log += "  ----------------------------------------------------  -----  -----\r\n\r\n";
  {
    // Most known areas, in random order, plus every new one; a few twice.
    std::vector<std::size_t> pick(p.areas);
    for (std::size_t i = 0; i < p.areas; ++i) pick[i] = i;
    rng.shuffle(pick);
    const std::size_t repeats = p.log_areas / 200;
    const std::size_t room = p.log_areas > new_areas + repeats ? p.log_areas - new_areas - repeats : 0;
    const std::size_t known = std::min(p.areas, room);
    pick.resize(known);
    for (std::size_t i = 0; i < new_areas && pick.size() < p.log_areas; ++i) pick.push_back(p.areas + i);
    while (!pick.empty() && pick.size() < p.log_areas) pick.push_back(pick[rng.below(pick.size())]);
    rng.shuffle(pick);
    for (std::size_t i = 0; i < p.log_areas; ++i) {
      char buf[128];
      const std::int32_t msgs = rng.range(0, 200);
      const std::int32_t dupes = rng.chance(100) ? rng.range(1, 9) : 0;
      std::snprintf(buf, sizeof buf, "%-7s%-50s  %s  %s\r\n", "", names[pick[i]].c_str(),
                    count_field(rng, msgs).c_str(), count_field(rng, dupes).c_str());
      log += buf;
    }
  }
  log += "----- ----------------------------------------------------  -----  -----\r\n\r\n";
  {
    const std::size_t received = p.log_nodes * 3 / 5;
    const std::size_t sent = p.log_nodes - received;
    auto list = [&](const char* header, std::size_t lines, bool with_dupes) {
      log += header;
      log += "System                    Msgs   Dupes\r\n";
      for (std::size_t i = 0; i < lines; ++i) {
        const std::size_t k = p.nodes > 0 && rng.chance(950) ? rng.below(p.nodes) : p.nodes + rng.below(new_nodes);
        char buf[96];
        const std::int32_t msgs = rng.range(0, 3000);
        std::snprintf(buf, sizeof buf, "%-26s%s  %s\r\n", addrs[k].c_str(), count_field(rng, msgs).c_str(),
                      with_dupes ? count_field(rng, rng.range(0, 5)).c_str() : "");
        log += buf;
      }
      log += "\r\n";
    };
    list("Received from\r\n", received, true);
    list("Sent to\r\n", sent, false);
  }
  return out;
}

}  // namespace kelvaron::bench
