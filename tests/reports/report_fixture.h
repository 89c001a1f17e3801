// The inputs of the reports, with in-memory statistics and a temporary
// directory for the report files, and helpers to build records and read reports back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "reports/group_table.h"
#include "reports/groups.h"
#include "reports/last_posted.h"
#include "reports/period_reports.h"
#include "store/periods.h"

namespace kelvaron::testing_support {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelvaron-reports-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing " + path + ">";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The lines of a report; fails the test unless every line ends in CR LF and
// no CR or LF stands elsewhere.
inline std::vector<std::string> report_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << text.substr(at);
      break;
    }
    std::string line = text.substr(at, end - at);
    if (line.find_first_of("\r\n") != std::string::npos) ADD_FAILURE() << "stray CR or LF in: " << line;
    lines.push_back(std::move(line));
    at = end + 2;
  }
  return lines;
}

inline std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

inline std::string sp(std::size_t n) { return std::string(n, ' '); }

// An area with every period's counters set to msg and dup, its three start
// dates and its creation day at `start`, last seen on `last`.
inline AreaRecord area(std::string_view name, std::string_view last, std::int32_t msg, std::int32_t dup,
                     std::string_view start = "961001") {
  AreaRecord r;
  r.name.fill(' ');
  r.name.set(name);
  add_to_every_period(r, msg, dup);
  set_every_date(r, start);
  r.last_day.set(last);
  return r;
}

inline NodeRecord node(std::string_view address, std::string_view last, std::int32_t recv, std::int32_t sent,
                     std::int32_t dup, std::string_view start = "961001") {
  NodeRecord r;
  r.address.set(address);
  add_received_to_every_period(r, recv, dup);
  add_sent_to_every_period(r, sent);
  set_every_date(r, start);
  r.last_day.set(last);
  return r;
}

// What the reports read, as the run holds it: both statistics files, the
// report prefix, the days, the exclusions and the group table.
template <class File>
struct Held {
  File file;
};

struct ReportInputs {
  Held<AreaStatsFile> confs;
  Held<NodeStatsFile> nodes;
  std::string report_prefix;
  std::string area_file;
  std::string last_day;
  std::string today;
  Exclusions excluded;
  GroupTable groups;
  bool requested = false;  // asked for on the command line: ends no period
  ReportBuffer report_buffer;
};

// A period report as the run writes it: the report, then the end of its
// period unless it was asked for on the command line (the total never ends).
inline void run_period_report(ReportInputs& s, Period p) {
  const std::vector<char> letters = area_group_letters(s.groups, s.confs.file);
  const ReportData data{s.confs.file, s.nodes.file, letters, s.excluded};
  write_period_report(p, data, s.last_day, s.report_prefix, s.report_buffer);
  if (!s.requested && p != Period::total) end_period(p, s.confs.file, s.nodes.file, s.today);
}

inline void run_last_posted_report(ReportInputs& s) {
  write_last_posted_report(s.confs.file, s.groups, s.excluded, s.today, s.report_prefix, s.report_buffer.text);
}

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    s.report_prefix = dir.path() + "/rep";
    s.last_day = "961014";
    s.today = "961015";
  }

  std::string report(std::string_view suffix) const { return slurp(s.report_prefix + std::string(suffix)); }
  std::vector<std::string> lines(std::string_view suffix) const { return report_lines(report(suffix)); }
  void group(const std::string& name, char letter) {
    s.groups.add(name, letter);
  }

  TempDir dir;
  ReportInputs s;
};

}  // namespace kelvaron::testing_support
