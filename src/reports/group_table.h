// The table of area names and group letters read from the tosser's area file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvaron {

struct GROUPE_REC {
  std::string NOM;  // area name, trailing spaces removed, at most 50 characters
  char GRP = '?';   // group letter
};

// Hash that lets a string_view look up a std::string key without a copy.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct GroupTable {
  std::vector<GROUPE_REC> entries;  // in area-file order
  // name -> letter of its first entry in file order
  std::unordered_map<std::string, char, NameHash, std::equal_to<>> first_grp;

  void clear() {
    entries.clear();
    first_grp.clear();
  }
};

}  // namespace kelvaron
