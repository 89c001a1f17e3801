// The table of area names and group letters read from the tosser's area file.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace kelvaron {

struct GROUPE_REC {
  std::string NOM;  // area name, trailing spaces removed, at most 50 characters
  char GRP = '?';   // group letter
};

struct GroupTable {
  std::vector<GROUPE_REC> entries;                  // in area-file order
  std::unordered_map<std::string, char> first_grp;  // name -> letter of its first entry

  void clear() {
    entries.clear();
    first_grp.clear();
  }
};

}  // namespace kelvaron
