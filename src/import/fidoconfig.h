// The lines of a fidoconfig (hpt's configuration) that the imports use, read
// in one pass over it and the files it includes: its areas with their names,
// groups, base types and paths, and the node's and its links' addresses.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bases/message_base.h"
#include "platform/content_hash.h"

namespace kelvaron {

enum class FidoConfigKeyword {
  echo_area,      // EchoArea
  local_area,     // LocalArea: an area of the node's own, linked to no one
  bad_area,       // BadArea
  dupe_area,      // DupeArea
  netmail_area,   // NetmailArea
  area_defaults,  // EchoAreaDefaults: options for the areas after it
  address,        // Address: the node's own
  aka,            // AKA: a link's
  other,
};

// A line with a keyword and at least one word after it ("include" lines are
// followed, not handed on). The views hold while the call lasts.
struct FidoConfigLine {
  FidoConfigKeyword keyword = FidoConfigKeyword::other;
  std::string_view name;                  // the word after the keyword: an area's name, an address
  std::optional<std::string_view> path;   // the word after that, when there is one
  std::string_view group;                 // the last "-g" word after the name (of an EchoArea without one, the
                                          // last EchoAreaDefaults line's); empty for none
  const std::string* file = nullptr;      // the file it stands in
  std::size_t number = 0;                 // its line number there, from 1
  std::span<const std::string_view> words;  // all of them, the keyword first

  struct BaseType {
    // The kind the last "-b" word names; none when there is no "-b", or
    // it is "passthrough" or unknown.
    std::optional<BaseKind> kind;
    // The first "-b" word that names neither a kind nor "passthrough".
    std::optional<std::string_view> unknown;
  };
  // Of the "-b" words after the path (right after the keyword on
  // EchoAreaDefaults, which has neither name nor path); looked for only by
  // whoever needs the bases.
  BaseType base_type() const;
};

struct FidoConfigFiles {
  std::vector<std::string> files;         // the files read, the one named first, in the order read
  std::vector<ContentIdentity> contents;  // theirs, as they were read
};

// Told the size of each file before it is read (0 when unknown).
using FidoConfigFileSink = std::function<void(const std::string& path, std::uintmax_t size)>;

// Reads the fidoconfig at `path` and every file it includes (a relative
// include from the including file's directory) and hands `on_line` their
// lines in order. A missing or unreadable file, or includes that nest more
// than 16 deep, is a Failure.
FidoConfigFiles read_fidoconfig_lines(const std::string& path, const std::function<void(const FidoConfigLine&)>& on_line,
                                      const FidoConfigFileSink& on_file = nullptr);

}  // namespace kelvaron
