// The tosser's areas and groups as an area file of the layout kelvaron reads
// for group letters.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "import/reading.h"

namespace kelvaron {

inline constexpr const char* kDefaultAreasOut = "kelvaron-areas.dat";

// The letter of a tosser's group: a one-letter group (either case) is that
// letter in upper case; another name is what `mapping` gives it, else '?'
// (and the name goes into `unmapped`); no group is '?'.
char group_letter_of(const std::string& group, const std::map<std::string, char>& mapping,
                     std::set<std::string>& unmapped);

// The bytes of an area file: a 54-byte header, then a 1024-byte record per
// area with its name (cut to 50 bytes, ended by a byte 0) at offset 0 and
// its group mask at offset 231: the bit of its letter ('A' bit 0), 0 for '?'.
std::string area_file_bytes(const std::vector<std::pair<std::string, char>>& areas);

}  // namespace kelvaron
