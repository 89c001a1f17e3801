// A straightforward implementation of a whole run, kept beside the program so
// that its fast paths (key index, sort, group lookup, report writing) can be
// checked against the plain algorithms: every lookup scans the records from
// the first one, the sort inserts each record into a sorted chain, the group
// of an area is found by a scan of the table.
//
// It works on a node directory held in memory (file name -> bytes) and
// returns the directory as the run leaves it, with the exit code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/dates.h"
#include "store/order.h"
#include "platform/clock.h"
#include "platform/line_reader.h"
#include "run/working_files.h"
#include "store/records.h"

namespace kelvaron::reference {

using Files = std::map<std::string, std::string>;

// The exit code is 0 for a finished run, 255 when there is no log, or the code carried by a Stop.
// The files are filled in whichever of these it is.
struct Outcome {
  int exit_code = 0;
  Files files;
};

namespace detail {

// Thrown to end the run from any depth; go() turns it into the exit code. Damaged or missing data
// files raise std::runtime_error instead, which go() lets through to the caller.
struct Stop {
  int code;
};

// A substring that is empty when it starts past the end, where substr would throw. This lets the
// fixed columns of a short log line be read without a length check; a missing count then becomes
// 0.
inline std::string_view piece(std::string_view s, std::size_t from, std::size_t count) {
  return from >= s.size() ? std::string_view() : s.substr(from, count);
}

inline bool begins(std::string_view s, std::string_view with) { return s.substr(0, with.size()) == with; }

inline std::string rtrim_spaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// Pads but does not cut: a longer text keeps its length and pushes the following columns to the
// right. The same holds for pad_left and num.
inline std::string pad_right(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

inline std::string pad_left(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

inline std::string num(long long v, std::size_t width) { return pad_left(std::to_string(v), width); }

// A count field: trimmed of spaces; an optional "-", then decimal digits or
// "$" and hexadecimal digits; anything else counts 0.
inline std::int32_t count_field(std::string_view f) {
  while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
  while (!f.empty() && f.back() == ' ') f.remove_suffix(1);
  bool neg = false;
  int base = 10;
  if (!f.empty() && f.front() == '-') {
    neg = true;
    f.remove_prefix(1);
  }
  if (!f.empty() && f.front() == '$') {
    base = 16;
    f.remove_prefix(1);
  }
  // A lone "-" or "$" has nothing left here and counts 0. The sign must come before the "$":
  // "-$1F" is -31, while "$-1F" fails on its "-" and counts 0.
  if (f.empty()) return 0;
  long long v = 0;
  for (const char c : f) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return 0;
    v = v * base + d;
    // The cap keeps a long row of digits from overflowing: from 2^40 the next step reaches at most
    // 2^44 + 15, well inside 64 bits. The capped value is still beyond the 32-bit range, so the
    // limits below give the same result as the full number would.
    if (v > (1LL << 40)) v = 1LL << 40;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// Adds with saturation: the sum is made in 64 bits and held at the 32-bit limits, so 2147483600 +
// 100 stays at 2147483647 rather than wrapping.
inline void add(std::int32_t& counter, std::int32_t v) {
  long long s = static_cast<long long>(counter) + v;
  if (s > INT32_MAX) s = INT32_MAX;
  if (s < INT32_MIN) s = INT32_MIN;
  counter = static_cast<std::int32_t>(s);
}

// Strictly later; equal dates give false, so a second log of the same day does not count as a new
// day.
inline bool later(std::string_view a, std::string_view b) {
  return compare_bytes(date_order_key(a), date_order_key(b)) > 0;
}

// Both ends belong to the interval.
inline bool between(std::string_view lo, std::string_view d, std::string_view hi) {
  return compare_bytes(date_order_key(lo), date_order_key(d)) <= 0 &&
         compare_bytes(date_order_key(d), date_order_key(hi)) <= 0;
}

// What sets one report apart from another. The letter selects the counters and start date in
// area_fields and node_fields, the record filter in in_period and the clearing at the end of
// rapport; the suffix completes the report's file name.
struct Period {
  char letter;  // J S M A T
  const char* suffix;
  std::size_t title_indent;
  const char* title;
  const char* area_label;
  const char* node_label;
};

inline std::string spaces(std::size_t n) { return std::string(n, ' '); }

// One run over a directory held in disk_. The steps pass their results on through members, so
// their order counts: initialisation sets area_file, last_day and today, which cherche_groupes and
// the reports need, and leaves the log's date line in `line`. Made for a single call of go().
class Run {
 public:
  Run(Files files, std::vector<std::string> args, CivilDate today, std::string credits)
      : disk_(std::move(files)), args_(std::move(args)), today_(today), credits_(std::move(credits)) {}

  Outcome go() {
    Outcome out;
    try {
      out.exit_code = sequence();
    } catch (const Stop& s) {
      out.exit_code = s.code;
    }
    // Outside the try, so records already loaded are written back after a Stop as well, for
    // example when the log has no date line.
    store_stats();
    out.files = disk_;
    return out;
  }

 private:
  // ---- run sequence ----
  int sequence() {
    // Comes first because requested reports show the counters as they stood before this log is
    // added.
    parse_cmdline();
    // Looked up again although parse_cmdline may have done so: this puts the reader back at the
    // start of the log after a requested report has read past the date line. Without a log the run
    // ends here, with any requested reports kept.
    if (!summary_present()) return 255;
    initialisation();
    const bool new_day = later(today, last_day);
    if (new_day) {
      // Only the file receives the new date. last_day keeps the old one in memory, since the
      // reports below describe the time up to that day.
      disk_["kelvaron.cfg"] = "FIC=" + report_prefix + "\r\nFMAIL=" + area_file + "\r\n" + today + "\r\n";
    }
    // A configuration without its third line gives an empty last_day: there is no earlier day to
    // report on, so the run only takes in the log.
    if (new_day && !last_day.empty()) {
      cherche_groupes();
      rapport(kJ);
      // `line` still holds the log's date line from initialisation, with the weekday in columns 12
      // to 14. Code added in between must not overwrite it.
      if (piece(line, 12, 3) == "Mon") rapport(kS);
      const bool yearly = year_greater();
      // A higher month number alone would miss the turn of the year: from 261231 to 270101 the
      // month falls from 12 to 01, and yearly closes the month.
      if (yearly || compare_bytes(piece(today, 2, 2), piece(last_day, 2, 2)) > 0) rapport(kM);
      if (yearly) rapport(kA);
    }
    // After the reports, which clear the counters of the periods they close; the new log's figures
    // then start the new periods.
    traite_summary();
    // Ingestion appends unknown names at the end, so the order is broken only when something was
    // added.
    if (areas_added) tri(confs_, [](const AreaRecord& r) { return r.name.get(); });
    if (nodes_added) tri(nodes_, [](const NodeRecord& r) { return node_sort_key(r.address.view()); });
    return 0;
  }

  // Compares the expanded years when both can be expanded, otherwise the two characters as they
  // stand.
  bool year_greater() const {
    const auto a = full_year(piece(today, 0, 2));
    const auto b = full_year(piece(last_day, 0, 2));
    if (a && b) return *a > *b;
    return compare_bytes(piece(today, 0, 2), piece(last_day, 0, 2)) > 0;
  }

  // Looks at the first two arguments only. Options act in the order of this code, not of the
  // command line: sort, purge, exclusions, then reports. So "/JOUR /NO:A" and "/NO:A /JOUR" give
  // the same report.
  void parse_cmdline() {
    requested = placeholder = false;
    excluded.clear();
    const std::string a1 = args_.size() > 0 ? args_[0] : "";
    const std::string a2 = args_.size() > 1 ? args_[1] : "";
    auto has = [&](const char* o) { return a1 == o || a2 == o; };
    // Nothing has been loaded yet, so the directory comes back unchanged.
    if (a1 == "/?") throw Stop{100};
    // The sorted tables reach the directory through store_stats, even if the run then ends for
    // lack of a log.
    if (has("/TRI")) {
      open_fichiers();
      tri(confs_, [](const AreaRecord& r) { return r.name.get(); });
      tri(nodes_, [](const NodeRecord& r) { return node_sort_key(r.address.view()); });
    }
    if (has("/PURGE")) {
      disk_.erase("confs.dat");
      disk_.erase("nodes.dat");
      // Makes the next open_fichiers load from the files just erased, which gives empty tables. If
      // the run ends before that, store_stats writes nothing and the files stay gone.
      stats_loaded_ = false;
      confs_.clear();
      nodes_.clear();
    }
    // Group letters and zones share one string: "/NO:AB2:" leaves out the areas of groups A and B
    // and the nodes of zone 2. If both arguments are exclusions, the second replaces the first.
    if (begins(a1, "/NO:")) excluded = a1.substr(4);
    if (begins(a2, "/NO:")) excluded = a2.substr(4);
    // The null period marks the report of last message dates, which has its own routine,
    // rapport_d.
    const std::pair<const char*, const Period*> reports[] = {
        {"/JOUR", &kJ}, {"/SEMAINE", &kS}, {"/MOIS", &kM}, {"/AN", &kA}, {"/GENERAL", &kT}, {"/DERNIER", nullptr}};
    for (const auto& [opt, period] : reports) {
      if (!has(opt)) continue;
      if (!summary_present()) {
        // Without a log there is no date line, and initialisation would stop with code 20. The
        // made-up line goes into the reader's text and not into disk_, so sequence() still finds
        // no log and returns 255.
        summary_text_ = placeholder_line(today_) + "\r\n";
        summary_ = LineReader(summary_text_);
        placeholder = true;
      }
      initialisation();
      cherche_groupes();
      if (period == nullptr) {
        rapport_d();
      } else {
        // Tells rapport to leave the counters alone, since a report on request does not close its
        // period. It is reset right after, or the reports run by sequence() would not clear
        // theirs.
        requested = period->letter != 'T';
        rapport(*period);
        requested = false;
      }
      placeholder = false;
    }
  }

  // Also rewinds: each successful call starts a new reader at the first line of the log.
  bool summary_present() {
    const auto it = disk_.find("summary.log");
    if (it == disk_.end()) return false;
    summary_text_ = it->second;
    summary_ = LineReader(summary_text_);
    return true;
  }

  // Reads the configuration (FIC= line, FMAIL= line, optional last day), loads the records and
  // moves the log reader just past its date line. A bad configuration stops with 10, a log without
  // a date line with 20.
  void initialisation() {
    // configuration
    const auto cfg = disk_.find("kelvaron.cfg");
    if (cfg == disk_.end()) throw Stop{10};
    LineReader r(cfg->second);
    line = r.read_line();
    if (!begins(line, "FIC=")) throw Stop{10};
    // Drops "FIC=" and keeps at most 250 characters.
    report_prefix = line.substr(4, 250);
    if (r.at_end()) throw Stop{10};
    line = r.read_line();
    if (!begins(line, "FMAIL=")) throw Stop{10};
    area_file = line.substr(6);
    last_day = r.at_end() ? std::string() : r.read_line();
    open_fichiers();
    // date line
    do {
      line = summary_.read_line();
    } while (!begins(line, "---------- ") && !summary_.at_end());
    // The loop also ends at the end of the log, and the date line may be the very last line, so
    // the text itself has to be tested again.
    if (!begins(line, "---------- ")) throw Stop{20};
    today = date_of_log_line(piece(line, 16, 9));
  }

  // Records lie end to end without a header, so the size must be a whole multiple of kSize;
  // anything else is refused before decoding, which would read past the end. An empty file gives
  // no records.
  template <class Rec>
  static std::vector<Rec> load(const std::string& bytes, Rec (*decode)(const unsigned char*)) {
    if (bytes.size() % Rec::kSize != 0) throw std::runtime_error("damaged statistics file");
    std::vector<Rec> v;
    for (std::size_t at = 0; at < bytes.size(); at += Rec::kSize) {
      v.push_back(decode(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
    }
    return v;
  }

  template <class Rec>
  static std::string save(const std::vector<Rec>& v, void (*encode)(const Rec&, unsigned char*)) {
    std::string out(v.size() * Rec::kSize, '\0');
    for (std::size_t i = 0; i < v.size(); ++i) encode(v[i], reinterpret_cast<unsigned char*>(out.data() + i * Rec::kSize));
    return out;
  }

  // Loads once. Later calls keep the tables in memory, with whatever has been sorted or cleared
  // since. A missing file is created empty by the [] on the map and so means no records.
  void open_fichiers() {
    if (stats_loaded_) return;
    confs_ = load<AreaRecord>(disk_["confs.dat"], decode_area);
    nodes_ = load<NodeRecord>(disk_["nodes.dat"], decode_node);
    stats_loaded_ = true;
  }

  void store_stats() {
    // If nothing was loaded the tables are empty for that reason alone; writing them would wipe
    // the existing statistics.
    if (!stats_loaded_) return;
    disk_["confs.dat"] = save(confs_, encode_area);
    disk_["nodes.dat"] = save(nodes_, encode_node);
  }

  // ---- ingestion ----
  std::optional<std::size_t> search_conf(std::string_view name) const {
    for (std::size_t i = 0; i < confs_.size(); ++i) {
      // The first match wins, should a name occur twice. The whole name must match, including
      // case.
      if (confs_[i].name.view() == name) return i;
    }
    return std::nullopt;
  }

  std::optional<std::size_t> search_node(std::string_view addr) const {
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].address.view() == addr) return i;
    }
    return std::nullopt;
  }

  // Fixed columns: name from 7 (50 wide), messages from 59, duplicates from 66, five wide each. A
  // known area has the figures added to all five periods; its start dates are left alone, as only
  // rapport moves them.
  void area_line(const std::string& line) {
    const std::string name = rtrim_spaces(piece(line, 7, 50));
    const std::int32_t msgs = count_field(piece(line, 59, 5));
    const std::int32_t dupes = count_field(piece(line, 66, 5));
    if (const auto i = search_conf(name)) {
      AreaRecord& r = confs_[*i];
      for (std::int32_t* f : {&r.day.msgs, &r.week.msgs, &r.month.msgs, &r.year.msgs, &r.total.msgs}) add(*f, msgs);
      for (std::int32_t* f : {&r.day.dupes, &r.week.dupes, &r.month.dupes, &r.year.dupes, &r.total.dupes}) add(*f, dupes);
      // The reports use this date to decide whether the area belongs to their period.
      r.last_day.set(today);
    } else {
      AreaRecord r;
      r.name.fill(' ');
      r.name.set(name);
      // A new area starts every period with this log's figures, and below its periods all begin
      // today.
      r.day.msgs = r.week.msgs = r.month.msgs = r.year.msgs = r.total.msgs = msgs;
      r.day.dupes = r.week.dupes = r.month.dupes = r.year.dupes = r.total.dupes = dupes;
      for (Date* d : {&r.week_start, &r.month_start, &r.year_start, &r.first_day, &r.last_day}) d->set(today);
      confs_.push_back(r);
      areas_added = true;
    }
  }

  void node_line(const std::string& line, bool received) {
    const std::size_t sp = line.find(' ');
    // Lines without a space, or starting with one, carry no address and are passed over. This
    // covers a blank line directly under the caption.
    if (sp == std::string::npos || sp == 0) return;
    const std::string addr = line.substr(0, std::min<std::size_t>(sp, 24));
    const std::int32_t msgs = count_field(piece(line, 26, 5));
    // The list of sent mail has no duplicates to read, so its records keep their count.
    const std::int32_t dupes = received ? count_field(piece(line, 33, 5)) : 0;
    if (const auto i = search_node(addr)) {
      NodeRecord& r = nodes_[*i];
      // Both lists feed one record per address; each list touches its own counters, so a node
      // found in both ends up with both figures.
      if (received) {
        for (std::int32_t* f : {&r.day.received, &r.week.received, &r.month.received, &r.year.received, &r.total.received}) add(*f, msgs);
        for (std::int32_t* f : {&r.day.dupes, &r.week.dupes, &r.month.dupes, &r.year.dupes, &r.total.dupes}) add(*f, dupes);
      } else {
        for (std::int32_t* f : {&r.day.sent, &r.week.sent, &r.month.sent, &r.year.sent, &r.total.sent}) add(*f, msgs);
      }
      r.last_day.set(today);
    } else {
      NodeRecord r;
      r.address.set(addr);
      if (received) {
        r.day.received = r.week.received = r.month.received = r.year.received = r.total.received = msgs;
        r.day.dupes = r.week.dupes = r.month.dupes = r.year.dupes = r.total.dupes = dupes;
      } else {
        r.day.sent = r.week.sent = r.month.sent = r.year.sent = r.total.sent = msgs;
      }
      for (Date* d : {&r.week_start, &r.month_start, &r.year_start, &r.first_day, &r.last_day}) d->set(today);
      nodes_.push_back(r);
      nodes_added = true;
    }
  }

  // A node list: its first line whatever it holds, then every line up to
  // the first empty one or the end of the log.
  void node_list(bool received) {
    summary_.read_line();  // caption
    line = summary_.read_line();
    node_line(line, received);
    while (!summary_.at_end()) {
      line = summary_.read_line();
      // Leaves `line` empty, from where traite_summary goes on looking for the "Sent" list.
      if (line.empty()) break;
      node_line(line, received);
    }
  }

  // Expects the reader just behind the date line, where initialisation left it. Takes in the area
  // table, then the received and sent lists if the log has them.
  void traite_summary() {
    areas_added = nodes_added = false;
    for (int i = 0; i < 4; ++i) summary_.read_line();
    line = summary_.read_line();
    bool ended = false;
    for (;;) {
      // Runs before the test for the closing rule, so the first line of the table is always taken
      // as an area.
      area_line(line);
      if (summary_.at_end()) {
        ended = true;
        break;
      }
      line = summary_.read_line();
      // The space after five dashes matters: it tells this rule from the ten dashes of a date
      // line.
      if (begins(line, "----- ")) break;
    }
    if (!ended) {
      while (!begins(line, "Received") && !begins(line, "Sent") && !summary_.at_end()) line = summary_.read_line();
      // The search above stops at either caption. In a log without a received list `line` is
      // already "Sent", so this is skipped and the next search ends at once.
      if (begins(line, "Received")) node_list(true);
      while (!begins(line, "Sent") && !summary_.at_end()) line = summary_.read_line();
      if (begins(line, "Sent")) node_list(false);
    }
    // Removed once counted, otherwise the next run would add the same figures again.
    disk_.erase("summary.log");
  }

  // ---- sorting: insertion into a sorted chain, keys worked out at every comparison ----
  template <class Rec, class Key>
  static void tri(std::vector<Rec>& recs, Key key) {
    if (recs.size() < 2) return;
    std::vector<Rec> sorted;
    sorted.push_back(recs[0]);
    for (std::size_t i = 1; i < recs.size(); ++i) {
      std::size_t at = 0;
      while (at < sorted.size() && compare_bytes(key(recs[i]), key(sorted[at])) > 0) ++at;
      // Goes in front of the first record whose key is not smaller, so records with equal keys
      // come out in the reverse of their input order. A sort compared with this one has to agree
      // on that too.
      sorted.insert(sorted.begin() + static_cast<std::ptrdiff_t>(at), recs[i]);
    }
    recs = std::move(sorted);
  }

  // ---- groups ----
  void cherche_groupes() {
    groups.clear();
    const auto it = disk_.find(area_file);
    if (it == disk_.end()) throw std::runtime_error("missing area file");
    const std::string& f = it->second;
    // A 54-byte header, then entries of 1024 bytes. Only the name at 0 and the four mask bytes at
    // 231 are used, so a last entry cut short still counts if its first 235 bytes are there.
    for (std::size_t n = 0; 54 + 1024 * n + 235 <= f.size(); ++n) {
      const std::size_t at = 54 + 1024 * n;
      std::string name;
      for (std::size_t i = 0; i < 50 && f[at + i] != '\0'; ++i) name += f[at + i];
      std::uint32_t mask = 0;
      // Low byte first. The cast through unsigned char stops a byte of 0x80 or more from being
      // sign-extended over the higher bits.
      for (int i = 0; i < 4; ++i) mask |= static_cast<std::uint32_t>(static_cast<unsigned char>(f[at + 231 + static_cast<std::size_t>(i)])) << (8 * i);
      char letter = '?';
      if (mask != 0) {
        int k = 0;
        while ((mask >> k) > 1) ++k;
        // k is the highest bit set, with bit 0 as A: a mask of 5 has bits 0 and 2 and gives C. An
        // area with several groups thus shows one letter, and one with none keeps '?'.
        letter = static_cast<char>(65 + k);
      }
      groups.emplace_back(rtrim_spaces(name), letter);
    }
  }

  // The first entry of that name decides. An unknown area gets '?', the same as an area with an
  // empty mask.
  char trouve_groupe(std::string_view name) const {
    const std::string n = rtrim_spaces(name);
    for (const auto& [nom, grp] : groups) {
      if (nom == n) return grp;
    }
    return '?';
  }

  // With no exclusions the search fails and the area stays in. As '?' is searched like a letter,
  // "/NO:?" leaves out the areas without a group.
  bool area_out(std::string_view name) const { return excluded.find(trouve_groupe(name)) != std::string::npos; }

  // Looks for the zone with its colon, "2:" for 2:250/17, so a node is not left out because of a
  // bare digit. An address without a colon stays in.
  bool node_out(std::string_view addr) const {
    const std::size_t c = addr.find(':');
    if (c == std::string_view::npos) return false;
    return excluded.find(addr.substr(0, c + 1)) != std::string::npos;
  }

  // ---- reports ----
  static constexpr Period kJ{'J', "-J.TXT", 34, "Daily Report",
                             "Total of the day", "Total of the day"};
  static constexpr Period kS{'S', "-S.TXT", 33, "Weekly Report",
                             "Total of the week", "Total of the week"};
  static constexpr Period kM{'M', "-M.TXT", 33, "Monthly Report",
                             "Total of the month", "Total of the month"};
  static constexpr Period kA{'A', "-A.TXT", 33, "Yearly Report",
                             "Total of the year", "Total of the year"};
  static constexpr Period kT{'T', "-T.TXT", 34, "Total Report", "Total", "Total"};

  static std::string year_text(std::string_view yy) {
    const auto y = full_year(yy);
    return y ? std::to_string(*y) : "19" + std::string(yy);
  }

  // Turns YYMMDD into text: 261224 becomes "December 24, " and the year. A month outside 01 to 12,
  // or a date too short to have one, gives an empty string.
  static std::string preparedate(std::string_view d) {
    static const char* kMonths[] = {"January ", "February ", "March ",   "April ",   "May ",      "June ",
                                    "Jully ",   "August ",   "September ", "October ", "November ", "December "};
    const std::string_view month = piece(d, 2, 2);
    for (int m = 1; m <= 12; ++m) {
      char mm[3];
      std::snprintf(mm, sizeof mm, "%02d", m);
      if (month == mm) return std::string(kMonths[m - 1]) + std::string(piece(d, 4, 2)) + ", " + year_text(piece(d, 0, 2));
    }
    return "";
  }

  // Adds one blank on each side at a time, so a text of odd length ends at 79 characters instead
  // of 78. Longer texts are unchanged.
  static std::string centre(std::string t) {
    while (t.size() < 78) t = " " + t + " ";
    return t;
  }

  std::string header(const std::string& title) const {
    return "\r\n" + spaces(23) + "Traffic Statistics (Kelvaron) v1.00\r\n" + spaces(34) + "OS/2 version\r\n" +
           credits_ + "\r\n" + spaces(34) + std::string(12, '-') + "\r\n" + title + "\r\n" + spaces(37) +
           std::string(6, '-') + "\r\n";
  }

  static std::string percent(long long c, long long t) {
    // Seven blanks, the width of a six-character figure and its space, keep the columns in line
    // and avoid a division by zero.
    if (t == 0) return spaces(7);
    // c * 100 / t to two decimals, an exact half away from zero.
    const long long n = c * 10000;
    const long long an = n < 0 ? -n : n;
    const long long at = t < 0 ? -t : t;
    // Integer rounding in hundredths of a percent. For 1 of 32, n is 10000 and q = (20000 + 32) /
    // 64 = 313, printed 3.13, where the exact value is 3.125.
    const long long q = (2 * an + at) / (2 * at);
    const bool neg = (n < 0) != (t < 0);
    char buf[48];
    // q is built from absolute values, so q % 100 cannot be negative; the sign is added here and
    // dropped for a result that rounds to zero.
    std::snprintf(buf, sizeof buf, "%s%lld.%02lld", neg && q != 0 ? "-" : "", q / 100, q % 100);
    return pad_left(buf, 6) + " ";
  }

  // Pointers into a record, so that one report routine can read and clear whichever period it is
  // given. They are valid only while the record stays in place. `start` is null for the day and
  // the total, which have no start date.
  struct AreaFields {
    std::int32_t* msg;
    std::int32_t* dup;
    Date* start;
  };

  AreaFields area_fields(AreaRecord& r, char p) {
    switch (p) {
      case 'J': return {&r.day.msgs, &r.day.dupes, nullptr};
      case 'S': return {&r.week.msgs, &r.week.dupes, &r.week_start};
      case 'M': return {&r.month.msgs, &r.month.dupes, &r.month_start};
      case 'A': return {&r.year.msgs, &r.year.dupes, &r.year_start};
      default: return {&r.total.msgs, &r.total.dupes, nullptr};
    }
  }

  struct NodeFields {
    std::int32_t* recv;
    std::int32_t* sent;
    std::int32_t* dup;
    Date* start;
  };

  NodeFields node_fields(NodeRecord& r, char p) {
    switch (p) {
      case 'J': return {&r.day.received, &r.day.sent, &r.day.dupes, nullptr};
      case 'S': return {&r.week.received, &r.week.sent, &r.week.dupes, &r.week_start};
      case 'M': return {&r.month.received, &r.month.sent, &r.month.dupes, &r.month_start};
      case 'A': return {&r.year.received, &r.year.sent, &r.year.dupes, &r.year_start};
      default: return {&r.total.received, &r.total.sent, &r.total.dupes, nullptr};
    }
  }

  // Chooses records by the day they last had traffic: the day report wants exactly last_day, the
  // longer ones anything from the record's own start to last_day. `start` is used only after the
  // two letters for which it is null have returned.
  bool in_period(char p, const Date* start, const Date& fin) const {
    if (p == 'T') return true;
    if (p == 'J') return fin.view() == last_day;
    return between(start->view(), fin.view(), last_day);
  }

  // Builds the whole text first, stores it, and clears the counters last. Counters excluded from
  // the report are cleared with the others.
  void rapport(const Period& p) {
    std::string d = header(spaces(p.title_indent) + p.title);
    if (p.letter == 'J') {
      d += centre("Day is " + preparedate(last_day)) + "\r\n";
    } else if (p.letter == 'T') {
      d += centre("Interval from January 01, 1901 to " + preparedate(last_day)) + "\r\n";
    } else {
      // The earliest start of the period among the areas whose start is a
      // date of six digits; none such: the first area's start.
      std::string first = last_day;
      // Only the week, month and year reach this branch, so `start` is not null. Without any area
      // the interval begins and ends at last_day.
      if (!confs_.empty()) first = area_fields(confs_[0], p.letter).start->get();
      bool dated = false;
      for (auto& r : confs_) {
        const std::string d = area_fields(r, p.letter).start->get();
        const bool six_digits =
            d.size() == 6 && d.find_first_not_of("0123456789") == std::string::npos;
        if (!six_digits) continue;
        // The first dated area replaces the provisional value whatever it is; after that only an
        // earlier start does.
        if (!dated || later(first, d)) first = d;
        dated = true;
      }
      const char* lib = p.letter == 'S' ? "Week" : p.letter == 'M' ? "Month" : "Year";
      d += centre(std::string(lib) + " from " + preparedate(first) + " to " + preparedate(last_day)) + "\r\n";
    }
    d += spaces(37) + std::string(6, '-') + "\r\n" + spaces(33) + "Echomail Areas\r\n\r\n";
    d += "Area name                                            Grp       Msgs      Dupes\r\n";
    d += std::string(78, '-') + "\r\n";
    long long totmsg = 0, totdup = 0;
    for (AreaRecord& r : confs_) {
      const AreaFields f = area_fields(r, p.letter);
      if (!in_period(p.letter, f.start, r.last_day) || area_out(r.name.view())) continue;
      d += pad_right(r.name.get(), 50) + spaces(4) + trouve_groupe(r.name.view()) + spaces(4) + num(*f.msg, 8) +
           spaces(3) + num(*f.dup, 8) + "\r\n";
      totmsg += *f.msg;
      totdup += *f.dup;
    }
    d += std::string(78, '-') + "\r\n";
    // 59 is the width of name, gap, group letter and gap (50 + 4 + 1 + 4), which puts the totals
    // under their columns.
    d += pad_right(p.area_label, 59) + num(totmsg, 8) + spaces(3) + num(totdup, 8) + "\r\n";
    d += "\r\n\r\n" + spaces(37) + std::string(6, '-') + "\r\n" + spaces(37) + "Nodes\r\n\r\n";
    d += "System                       % Received      % Sent          %    Dupes\r\n";
    d += std::string(71, '-') + "\r\n";
    long long tr = 0, ts = 0, td = 0;
    // The percentages need the final totals, hence a pass of its own. The filter must be the same
    // as in the second pass, or the shares would not refer to the nodes listed.
    for (NodeRecord& r : nodes_) {
      const NodeFields f = node_fields(r, p.letter);
      if (!in_period(p.letter, f.start, r.last_day) || node_out(r.address.view())) continue;
      tr += *f.recv;
      ts += *f.sent;
      td += *f.dup;
    }
    for (NodeRecord& r : nodes_) {
      const NodeFields f = node_fields(r, p.letter);
      if (!in_period(p.letter, f.start, r.last_day) || node_out(r.address.view())) continue;
      d += pad_right(r.address.get(), 23) + " " + percent(*f.recv, tr) + num(*f.recv, 8) + " " + percent(*f.sent, ts) +
           num(*f.sent, 8) + " " + percent(*f.dup, td) + num(*f.dup, 8) + "\r\n";
    }
    d += std::string(71, '-') + "\r\n";
    // 31 is the address (23), a space and the seven characters of percent; the gaps of 8 stand for
    // a space and the next percentage.
    d += pad_right(p.node_label, 31) + num(tr, 8) + spaces(8) + num(ts, 8) + spaces(8) + num(td, 8) + "\r\n";
    d += "\r\n";
    // Names end at 255 characters: a prefix of 250 and a suffix of 6 make 256, so the last letter
    // is dropped.
    disk_[(report_prefix + p.suffix).substr(0, 255)] = d;

    // The total is never cleared, and a report on request does not end its period.
    if (requested || p.letter == 'T') return;
    for (AreaRecord& r : confs_) {
      const AreaFields f = area_fields(r, p.letter);
      *f.msg = *f.dup = 0;
      // The next period begins on the day of the new log, not on the day just reported.
      if (f.start) f.start->set(today);
    }
    for (NodeRecord& r : nodes_) {
      const NodeFields f = node_fields(r, p.letter);
      *f.recv = *f.sent = *f.dup = 0;
      if (f.start) f.start->set(today);
    }
  }

  // Guards the year and month conversions in rapport_d: std::stoi throws on text that is no
  // number, and the full years are dereferenced unchecked.
  static bool four_digits(std::string_view d) {
    if (d.size() < 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      if (d[i] < '0' || d[i] > '9') return false;
    }
    return true;
  }

  // Lists the last message date of every area not excluded, whatever the period, and changes no
  // record.
  void rapport_d() {
    std::string d = header(spaces(19) + "Last posted message Date in Echomail Areas");
    d += "\r\n" + spaces(64) + "Empty since" + spaces(3) + "\r\n";
    d += "Echomail Name" + spaces(40) + "Date" + spaces(7) + "Months Years  \r\n";
    d += std::string(78, '-') + "\r\n";
    for (const AreaRecord& r : confs_) {
      if (area_out(r.name.view())) continue;
      const std::string_view fin = r.last_day.view();
      std::string mark = spaces(10);
      if (four_digits(fin) && four_digits(today)) {
        // Counts calendar months and ignores the day: from 261031 to 261201 is 2, though little
        // more than a month has passed.
        const int m = 12 * (*full_year(piece(today, 0, 2)) - *full_year(piece(fin, 0, 2))) +
                      (std::stoi(std::string(piece(today, 2, 2))) - std::stoi(std::string(piece(fin, 2, 2))));
        // Both marks are ten characters wide: 12 months or more fall under "Years", 2 to 11 under
        // "Months". Less than 2, or a date after today, leaves the blanks.
        if (m >= 12) mark = spaces(8) + "XX";
        else if (m >= 2) mark = "XX" + spaces(8);
      }
      d += pad_right(r.name.get(), 50) + spaces(3) + std::string(piece(fin, 4, 2)) + "/" +
           std::string(piece(fin, 2, 2)) + "/" + year_text(piece(fin, 0, 2)) + spaces(2) + mark + "\r\n";
    }
    d += std::string(78, '-') + "\r\n\r\n";
    disk_[(report_prefix + "-D.TXT").substr(0, 255)] = d;
  }

  Files disk_;
  std::vector<std::string> args_;
  CivilDate today_;
  std::string credits_;

  // `today` is the date of the log, not of the clock (that is today_), and last_day the one read
  // from the configuration. Both are YYMMDD text.
  std::string line, report_prefix, area_file, last_day, today, excluded;
  bool requested = false, placeholder = false, areas_added = false, nodes_added = false;
  std::vector<std::pair<std::string, char>> groups;

  std::string summary_text_;
  LineReader summary_;
  // Tells empty tables from tables not yet read; store_stats writes only when it is true.
  bool stats_loaded_ = false;
  std::vector<AreaRecord> confs_;
  std::vector<NodeRecord> nodes_;
};

}  // namespace detail

// The node directory after a run with these arguments on the day `today`
// (used only for the placeholder log). `credits` is the header's credits line.
inline Outcome run(Files files, std::vector<std::string> args, CivilDate today, std::string credits) {
  return detail::Run(std::move(files), std::move(args), today, std::move(credits)).go();
}

}  // namespace kelvaron::reference
