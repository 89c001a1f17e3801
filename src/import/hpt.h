// hpt's advanced statistics file, and the areas and groups of its
// fidoconfig configuration.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "import/reading.h"

namespace kelvaron {

// The counter rows of an hpt statistics file: per area and link, messages
// in, out and duplicates. The header holds the tosser's native time_t: the
// 64-bit layout (a 24-byte header) and the 32-bit one (16 bytes) are both
// read, whichever the file parses completely in; one that parses in neither
// is a Failure naming `name`.
Reading read_hpt_statistics(std::string bytes, const std::string& name);
// The same for a hub's file: the file checked whole, then its rows handed to
// `sink` one at a time (none held); returns its areas, which point into
// `bytes`.
std::vector<TosserArea> read_hpt_rows(std::string_view bytes, const std::string& name, const RowSink& sink);

// What the import takes from a fidoconfig file (and the files it includes).
struct FidoConfig {
  std::vector<std::shared_ptr<const std::string>> texts;  // the files read, which `areas` point into
  std::vector<TosserArea> areas;    // EchoArea lines, with their -g group
  std::set<std::string> pseudo;     // badArea, dupeArea, netmailArea tags (upper case)
};

// Reads `path` and every file it includes; a missing or unreadable file, or
// includes that nest too deep, is a Failure.
FidoConfig read_fidoconfig(const std::string& path);

}  // namespace kelvaron
