// hpt's advanced statistics file, and the areas and groups of its
// fidoconfig configuration.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "import/area_groups.h"
#include "import/reading.h"
#include "platform/content_hash.h"
#include "platform/text_blocks.h"

namespace kelvaron {

// The counter rows of an hpt statistics file: per area and link, messages
// in, out and duplicates. The header holds the time hpt began counting (the
// Reading's start) in the tosser's native time_t: the 64-bit layout (a
// 24-byte header) and the 32-bit one (16 bytes) are both read, whichever the
// file parses completely in (the 64-bit one when it parses in both); one
// that parses in neither is a Failure naming `name`.
// The bytes are handed to the reader in pieces of `piece` bytes, as a file's
// are (a hub's file comes in pieces).
Reading read_hpt_statistics(std::string bytes, const std::string& name, std::size_t piece = SIZE_MAX);
// The same for a hub's file, read at `path` in pieces: checked whole first,
// then its start told to `on_start` and its rows handed to `sink` one at a
// time (none held; the views hold while the call lasts). With `with_areas`
// the Reading holds the file's areas in its order; otherwise no areas.
Reading read_hpt_file(const std::string& path, bool with_areas, const RowSink& sink,
                      const StartSink& on_start = nullptr);

// What the import takes from a fidoconfig file (and the files it includes).
struct FidoConfig {
  std::vector<std::string> files;          // the files read, the one named first
  std::vector<ContentIdentity> contents;   // theirs, as they were read
  std::shared_ptr<TextBlocks> names = std::make_shared<TextBlocks>();  // what `areas` point into
  // EchoArea lines, with their -g group (a hub's hundred thousand in huge pages)
  std::vector<TosserArea, HugePageAllocator<TosserArea>> areas;
  std::vector<std::string> local_areas;  // LocalArea tags, as written (areas linked to no one)
  std::set<std::string> pseudo;     // badArea, dupeArea, netmailArea tags (upper case)
  std::vector<std::string> addresses;  // the node's Address lines, as written
};

// Reads `path` and every file it includes; a missing or unreadable file, or
// includes that nest too deep, is a Failure.
FidoConfig read_fidoconfig(const std::string& path);

// A digest of what decides the areas, groups and pseudo-areas the import
// takes from a fidoconfig: its files (paths and contents) and the group
// letters given. A hub's fidoconfig is megabytes: an import that finds the
// digest of the last one parses it no more.
std::string fidoconfig_digest(const FidoConfig& config, const GroupLetters& groups);
// The same for the files at `files` as they are now; nothing when one of
// them cannot be read. `hash` DigestHash::legacy gives the digest that
// states of earlier versions keep.
std::optional<std::string> fidoconfig_digest(const std::vector<std::string>& files, const GroupLetters& groups,
                                             DigestHash hash = DigestHash::xxh3);

}  // namespace kelvaron
