// The tosser's areas and groups as an area file of the layout kelvaron reads
// for group letters.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/reading.h"
#include "platform/content_hash.h"
#include "platform/huge_pages.h"

namespace kelvaron {

inline constexpr const char* kDefaultAreasOut = "kelvaron-areas.dat";

// The letter of a tosser's group: a one-letter group (either case) is that
// letter in upper case; another name is what `mapping` gives it, else '?'
// (and the name goes into `unmapped`); no group is '?'.
using GroupLetters = std::map<std::string, char, std::less<>>;
char group_letter_of(std::string_view group, const GroupLetters& mapping, std::set<std::string>& unmapped);

// The name and letter (in upper case) of a --group value NAME=LETTER: the
// name not empty, the letter A to Z in either case; nothing when the value
// is not one.
std::optional<std::pair<std::string, char>> group_option(const std::string& value);

// The bytes of an area file: a 54-byte header, then a 1024-byte record per
// area with its name (cut to 50 bytes, ended by a byte 0) at offset 0 and
// its group mask at offset 231: the bit of its letter ('A' bit 0), 0 for '?'.
using AreaLetters = std::vector<std::pair<std::string_view, char>, HugePageAllocator<std::pair<std::string_view, char>>>;
std::string area_file_bytes(const AreaLetters& areas);
// The same, handed to `sink` in pieces (a hub's file is a hundred
// megabytes).
void area_file_pieces(const AreaLetters& areas, const std::function<void(std::string_view)>& sink);
// The size of that file for `areas` areas.
std::size_t area_file_size(std::size_t areas);

// A digest of the area file's content, to know without reading it that the
// file written last time holds it already. `hash` DigestHash::legacy gives
// the digest that states of earlier versions keep.
std::string area_file_digest(const AreaLetters& areas, DigestHash hash = DigestHash::xxh3);

// True when `line` (a digest, a space, the area file's name) names `path`
// and the file there has the size of the areas the digest counts: the file
// written with that digest is still there.
bool area_file_holds(std::string_view line, const std::string& path);

}  // namespace kelvaron
