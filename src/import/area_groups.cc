/*
 * Turns area names and their group letters into the bytes of an area file, and makes a short
 * digest of the same content. The bytes are built in one place, piece by piece, and the
 * whole-string form only joins those pieces. The digest starts with the area count, from which a
 * later check works out the size the file on disk must have.
 */
#include "import/area_groups.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <cstdio>

#include "platform/content_hash.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

constexpr std::size_t kHeader = 54;
constexpr std::size_t kRecord = 1024;
constexpr std::size_t kName = 50;
constexpr std::size_t kMask = 231;

}  // namespace

std::optional<std::pair<std::string, char>> group_option(const std::string& value) {
  const std::size_t eq = value.find('=');
  // Exactly one character may follow the first '='. With no '=' the letter stays 0 and fails the
  // range test below, so substr never sees npos.
  const char letter = eq != std::string::npos && eq + 2 == value.size() ? value[eq + 1] : '\0';
  const char up = ascii_upper_char(letter);
  if (eq == 0 || up < 'A' || up > 'Z') return std::nullopt;
  return std::pair<std::string, char>{value.substr(0, eq), up};
}

char group_letter_of(std::string_view group, const GroupLetters& mapping, std::set<std::string>& unmapped) {
  if (group.empty()) return '?';
  // Tested before the mapping, so a mapping cannot override a one-letter group.
  if (group.size() == 1 && ascii_upper_char(group[0]) >= 'A' && ascii_upper_char(group[0]) <= 'Z') return ascii_upper_char(group[0]);
  if (const auto it = mapping.find(group); it != mapping.end()) return it->second;
  unmapped.insert(std::string(group));
  return '?';
}

void area_file_pieces(const AreaLetters& areas, const std::function<void(std::string_view)>& sink) {
  constexpr std::size_t kPerPiece = 256;
  std::string piece(kHeader, '\0');
  // The header makes the first piece non-empty, so an empty list still yields one piece of 54
  // bytes; after the clear, only remaining areas keep the loop going.
  for (std::size_t first = 0; first < areas.size() || !piece.empty(); first += kPerPiece) {
    const std::size_t n = first < areas.size() ? std::min(kPerPiece, areas.size() - first) : 0;
    const std::size_t base = piece.size();
    piece.resize(base + kRecord * n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = base + kRecord * i;
      const std::string_view name = areas[first + i].first.substr(0, kName);
      piece.replace(at, name.size(), name);
      const char letter = areas[first + i].second;
      const std::uint32_t mask = letter >= 'A' && letter <= 'Z' ? std::uint32_t{1} << (letter - 'A') : 0;
      // Lowest byte first on any machine: 'C' gives mask 4, stored as 04 00 00 00.
      for (std::size_t b = 0; b < 4; ++b) piece[at + kMask + b] = static_cast<char>((mask >> (8 * b)) & 0xff);
    }
    sink(piece);
    piece.clear();
  }
}

std::string area_file_bytes(const AreaLetters& areas) {
  std::string out;
  out.reserve(area_file_size(areas.size()));
  area_file_pieces(areas, [&out](std::string_view p) { out.append(p); });
  return out;
}

std::size_t area_file_size(std::size_t areas) { return kHeader + kRecord * areas; }

bool area_file_holds(std::string_view line, const std::string& path) {
  const std::size_t space = line.find(' ');
  const std::size_t dash = line.find('-');
  // A missing dash is npos and so fails as lying after the space. The path may itself hold spaces,
  // as only the first one splits the line.
  if (space == std::string_view::npos || dash > space || line.substr(space + 1) != path) return false;
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + dash, count);
  // The bound keeps the size computation from overflowing 64 bits.
  if (error != std::errc() || end != line.data() + dash || count > (std::uint64_t{1} << 40)) return false;
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(path, size_error);
  return !size_error && size == area_file_size(static_cast<std::size_t>(count));
}

std::string area_file_digest(const AreaLetters& areas, DigestHash hash) {
  ChosenContentHasher h(hash);
  for (const auto& [name, letter] : areas) {
    const std::string_view cut = name.substr(0, kName);
    // The length before each name keeps neighbouring names from running together in the hash; at
    // 50 at most, it fits a char.
    const char len = static_cast<char>(cut.size());
    h.update(std::string_view(&len, 1));
    h.update(cut);
    h.update(std::string_view(&letter, 1));
  }
  const ContentIdentity id = h.finish();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llu-%016llx", static_cast<unsigned long long>(areas.size()),
                static_cast<unsigned long long>(id.hash));
  return buf;
}

}  // namespace kelvaron
