#include "reports/groups.h"

#include <bit>

#include "platform/files.h"
#include "run/run_state.h"

namespace kelvaron {

namespace {

std::string_view without_trailing_spaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::uint32_t read_u32le(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

char group_letter(std::uint32_t mask) {
  if (mask == 0) return '?';
  return static_cast<char>(65 + (std::bit_width(mask) - 1));
}

void load_group_table(GroupTable& tab, std::string_view bytes) {
  tab.clear();
  // Record n counts when its name and its mask lie within the file.
  constexpr std::size_t kNeeded = kAreaMaskOffset + 4;
  if (bytes.size() < kAreaFileHeader + kNeeded) return;
  const std::size_t count = (bytes.size() - kAreaFileHeader - kNeeded) / kAreaRecordSize + 1;
  tab.entries.reserve(count);
  tab.first_grp.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t at = kAreaFileHeader + kAreaRecordSize * n;
    std::string_view name = bytes.substr(at, kAreaNameBytes);
    if (const std::size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
    name = without_trailing_spaces(name);
    const auto* mask = reinterpret_cast<const unsigned char*>(bytes.data() + at + kAreaMaskOffset);
    const char letter = group_letter(read_u32le(mask));
    tab.entries.push_back(GROUPE_REC{std::string(name), letter});
    tab.first_grp.try_emplace(std::string(name), letter);
  }
}

void CHERCHE_GROUPES(RunState& s) {
  s.TAB.clear();
  const std::string bytes = read_file_or_fail(s.FMAIL, "cannot read area file");
  load_group_table(s.TAB, bytes);
}

char TROUVE_GROUPE(const GroupTable& tab, std::string_view name) {
  const auto it = tab.first_grp.find(without_trailing_spaces(name));
  return it == tab.first_grp.end() ? '?' : it->second;
}

bool area_excluded(const RunState& s, std::string_view name) {
  if (s.INTERDIT.empty()) return false;
  return s.INTERDIT.find(TROUVE_GROUPE(s.TAB, name)) != std::string::npos;
}

bool node_excluded(const RunState& s, std::string_view address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  return s.INTERDIT.find(address.substr(0, colon + 1)) != std::string::npos;
}

}  // namespace kelvaron
