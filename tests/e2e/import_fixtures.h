// Node directories for kelvaron-import: the real statistics files of a small
// node, and the state an earlier import left.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e/harness.h"
#include "import/area_groups.h"
#include "import/hpt.h"
#include "import/state.h"

namespace kelvaron::e2e {

inline const std::string kImport = KELVARON_IMPORT_BINARY;

inline std::string sample(const std::string& relative) {
  std::ifstream in(std::string(KELVARON_SAMPLES) + "/" + relative, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline RunResult import(const NodeDir& dir, const std::vector<std::string>& args,
                        const std::vector<std::string>& wrapper = {}) {
  return dir.run_program(kImport, args, wrapper);
}

// The path the import records for a statistics file.
inline std::string recorded_path(const std::string& path) {
  return std::filesystem::weakly_canonical(std::filesystem::absolute(path)).string();
}

// A node directory before hpt's second day: the day-2 statistics as hpt.sta,
// its fidoconfig, and the state that the import of day 1 left.
inline void hpt_second_day(const NodeDir& dir) {
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=kelvaron-areas.dat\r\n261224\r\n");
  dir.write("config", sample("hpt/config"));
  const std::string day1 = sample("hpt/hpt.sta.day1");
  dir.write("hpt.sta", sample("hpt/hpt.sta.day2"));
  const Reading before = read_hpt_statistics(day1, "day1");
  dir.write(kImportStateName, encode_state(state_head("hpt", recorded_path(dir.at("hpt.sta"))), before));
}

}  // namespace kelvaron::e2e
