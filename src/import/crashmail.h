// CrashMail's statistics file ("CST3") and the netmail areas of its
// configuration.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "import/reading.h"

namespace kelvaron {

// The counter rows of a CrashMail statistics file: per area its messages
// and duplicates, per node its echomail received (without the duplicates,
// which CrashMail counts in) and sent and its duplicates. The group letter
// of each area is in the file. The tosser's own pseudo-areas (BAD, and the
// netmail areas: NETMAIL unless `netmail` names them) are left out. The
// start is that of the areas' first messages and the nodes' "statistics
// since", the pseudo-areas' too.
Reading read_crashmail_statistics(std::string bytes, const std::string& name,
                                  const std::set<std::string>& netmail);

// What a CrashMail configuration (prefs file) says of the node's areas and
// addresses.
struct CrashmailConfig {
  std::set<std::string> netmail;      // tags of the NETMAIL lines (upper case)
  std::vector<std::string> areas;     // tags of the AREA lines, as written (BAD among them)
  std::vector<std::string> akas;      // the node's AKA lines, as written
};

// Reads a CrashMail configuration; a missing or unreadable file is a Failure.
CrashmailConfig read_crashmail_config(const std::string& path);

// The tags of the NETMAIL lines of a CrashMail configuration (upper case);
// a missing or unreadable file is a Failure.
std::set<std::string> read_crashmail_netmail_areas(const std::string& path);

}  // namespace kelvaron
