// Node directories for kelvaron-import: the real statistics files of a small
// node, and the state an earlier import left.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"
#include "import/area_groups.h"
#include "import/hpt.h"
#include "import/state.h"
#include "platform/content_hash.h"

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

// A state that the earlier version of kelvaron-import left, from
// tests/e2e/data/earlier-states, made the state of `dir`: its node
// directory's path put in, the end line's check sum made again by `hash`.
inline std::string earlier_state(const std::string& name, const NodeDir& dir, DigestHash hash) {
  std::ifstream in(std::string(KELVARON_SOURCE_DIR) + "/tests/e2e/data/earlier-states/" + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  const std::string node = std::filesystem::weakly_canonical(dir.path()).string();
  for (std::size_t at = 0; (at = text.find("@NODE@", at)) != std::string::npos; at += node.size()) {
    text.replace(at, 6, node);
  }
  const std::size_t end = text.rfind("END ");
  if (end == std::string::npos) return text;
  const std::string body = text.substr(0, end);
  // The statistics import's sum leaves out the newline before the end line.
  const std::string summed = text.compare(0, 21, "KELVARON-IMPORT-STATE") == 0 ? body.substr(0, body.size() - 1) : body;
  ChosenContentHasher h(hash);
  h.update(summed);
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(h.finish().hash));
  return body + "END " + sum + "\n";
}

// The bytes of an hpt statistics file (the 64-bit layout) whose header says
// that counting started at `start`.
inline std::string hpt_started(std::string bytes, std::uint64_t start) {
  for (std::size_t i = 0; i < 8; ++i) bytes[8 + i] = static_cast<char>(start >> (8 * i) & 0xff);
  return bytes;
}

// An hpt statistics file (the 64-bit layout) of areas whose links are all
// of net 250, zone 2: per link its node and its messages in, out and
// duplicates.
struct HptLink {
  unsigned node;
  std::uint32_t in, out, dupes;
};
inline std::string hpt_file(std::uint64_t start, const std::vector<std::pair<std::string, std::vector<HptLink>>>& areas) {
  const auto le = [](std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(v >> (8 * i) & 0xff);
  };
  std::string out = "vk";
  le(out, 1, 2);
  le(out, 0, 4);
  le(out, start, 8);
  le(out, 0, 8);
  for (const auto& [tag, links] : areas) {
    le(out, links.size(), 2);
    le(out, tag.size(), 2);
    out += tag;
    for (const HptLink& l : links) {
      for (const unsigned part : {2U, 250U, l.node, 0U}) le(out, part, 2);
      for (const std::uint32_t c : {l.in, l.out, l.dupes, 0U, 0U, 0U}) le(out, c, 4);
    }
  }
  return out;
}

}  // namespace kelvaron::e2e
