// CrashMail's configuration (its prefs file) as the imports use it: its
// areas with their base types, paths and groups, and the node's and its
// links' addresses, read in one pass.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kelvaron {

// An AREA or NETMAIL line: "AREA TAG AKA TYPE PATH", then GROUP lines.
// A word the line leaves out is empty.
struct CrashmailArea {
  bool netmail = false;   // a NETMAIL line
  std::string tag;        // as written
  std::string base_type;  // JAM, MSG, SQUISH, PASSTHROUGH, as written
  std::string path;
  std::string group;      // of the last GROUP line before the next area
  std::size_t number = 0; // its line number, from 1
};

struct CrashmailPrefs {
  std::vector<CrashmailArea> areas;  // in the file's order, NETMAIL among them
  std::vector<std::string> akas;     // the node's addresses (AKA), as written
  std::vector<std::string> nodes;    // its links' (NODE), as written
};

// Reads the prefs file at `path`; a missing or unreadable file is a Failure.
// Words are those of a fidoconfig line (quotes may hold spaces); keywords
// are told apart without regard to case; a line begun with ";" is a comment.
CrashmailPrefs read_crashmail_prefs(const std::string& path);

}  // namespace kelvaron
