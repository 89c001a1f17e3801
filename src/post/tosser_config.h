// What the tosser's configuration says a post may use: the echo areas it
// carries and the node's addresses, from a fidoconfig (hpt) or a CrashMail
// prefs file, whichever the file is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ftn_address.h"

namespace kelvaron {

struct TosserCarries {
  std::string kind;                     // "fidoconfig" or "CrashMail configuration"
  std::vector<std::string> areas;       // echo and local areas, as the configuration spells them
  std::vector<std::string> own_areas;   // the tosser's areas for bad messages, duplicates, netmail
  std::vector<FtnAddress> addresses;    // the node's addresses
};

// Reads `path` as a fidoconfig when it has Address or EchoArea lines, else
// as a CrashMail prefs file when it has AKA or AREA lines; a Failure naming
// the file when it is neither, cannot be read, or gives no address that
// can be read.
TosserCarries read_tosser_config(const std::string& path);

// The area's spelling in the configuration (areas are told apart without
// regard to case); nothing when the tosser does not carry it.
std::optional<std::string> carried_area(const TosserCarries& carries, std::string_view area);

}  // namespace kelvaron
