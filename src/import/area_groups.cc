#include "import/area_groups.h"

#include <cstdint>

namespace kelvaron {

namespace {

constexpr std::size_t kHeader = 54;
constexpr std::size_t kRecord = 1024;
constexpr std::size_t kName = 50;
constexpr std::size_t kMask = 231;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

char group_letter_of(const std::string& group, const std::map<std::string, char>& mapping,
                     std::set<std::string>& unmapped) {
  if (group.empty()) return '?';
  if (group.size() == 1 && upper(group[0]) >= 'A' && upper(group[0]) <= 'Z') return upper(group[0]);
  if (const auto it = mapping.find(group); it != mapping.end()) return it->second;
  unmapped.insert(group);
  return '?';
}

std::string area_file_bytes(const std::vector<std::pair<std::string, char>>& areas) {
  std::string out(kHeader + kRecord * areas.size(), '\0');
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::size_t at = kHeader + kRecord * i;
    const std::string& name = areas[i].first;
    out.replace(at, std::min(name.size(), kName), name, 0, kName);
    const char letter = areas[i].second;
    const std::uint32_t mask = letter >= 'A' && letter <= 'Z' ? std::uint32_t{1} << (letter - 'A') : 0;
    for (std::size_t b = 0; b < 4; ++b) out[at + kMask + b] = static_cast<char>((mask >> (8 * b)) & 0xff);
  }
  return out;
}

}  // namespace kelvaron
