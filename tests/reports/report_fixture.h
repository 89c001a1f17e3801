// A run state with in-memory statistics and a temporary directory for the
// report files, and helpers to build records and read reports back.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "run/run_state.h"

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
inline CONF_REC area(std::string_view name, std::string_view last, std::int32_t msg, std::int32_t dup,
                     std::string_view start = "961001") {
  CONF_REC r;
  r.NAME.fill(' ');
  r.NAME.set(name);
  r.MSGJOUR = r.MSGSEM = r.MSGMOIS = r.MSGAN = r.MSGTOT = msg;
  r.DUPJOUR = r.DUPSEM = r.DUPMOIS = r.DUPAN = r.DUPTOT = dup;
  r.PREDS.set(start);
  r.PREDM.set(start);
  r.PREDA.set(start);
  r.DATEDEB.set(start);
  r.DATEFIN.set(last);
  return r;
}

inline NODE_REC node(std::string_view address, std::string_view last, std::int32_t recv, std::int32_t sent,
                     std::int32_t dup, std::string_view start = "961001") {
  NODE_REC r;
  r.NODE.set(address);
  r.MSGJOURR = r.MSGSEMR = r.MSGMOISR = r.MSGANR = r.MSGTOTR = recv;
  r.DUPJOURR = r.DUPSEMR = r.DUPMOISR = r.DUPANR = r.DUPTOTR = dup;
  r.MSGJOURS = r.MSGSEMS = r.MSGMOISS = r.MSGANS = r.MSGTOTS = sent;
  r.PREDS.set(start);
  r.PREDM.set(start);
  r.PREDA.set(start);
  r.DATEDEB.set(start);
  r.DATEFIN.set(last);
  return r;
}

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    s.FICHIER = dir.path() + "/rep";
    s.DERNIER = "961014";
    s.AUJOURDHUI = "961015";
  }

  std::string report(std::string_view suffix) const { return slurp(s.FICHIER + std::string(suffix)); }
  std::vector<std::string> lines(std::string_view suffix) const { return report_lines(report(suffix)); }
  void group(const std::string& name, char letter) {
    s.TAB.entries.push_back(GROUPE_REC{name, letter});
    s.TAB.first_grp.try_emplace(name, letter);
  }

  TempDir dir;
  FixedClock clock{CivilDate{1996, 10, 15, 2}};
  RecordingConsole con;
  RunState s{clock, con};
};

}  // namespace kelvaron::testing_support
