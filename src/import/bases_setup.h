// What an import of message bases needs to know of the node: its echo
// areas with the kind and place of their bases, the areas that hold the
// tosser's bad messages and duplicates, the node's own addresses and its
// links. Read from the tosser's configuration (fidoconfig, CrashMail's
// prefs) or from a plain list of areas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bases/message_base.h"
#include "platform/ftn_address.h"

namespace kelvaron {

// What a base holds for the count.
enum class BaseRole {
  echo,    // an echo area's messages
  bad,     // the tosser's bad messages (CrashMail's also hold its duplicates)
  dupes,   // the tosser's duplicates (hpt's dupe area)
};

struct BaseArea {
  std::string tag;     // the area's name, as the configuration writes it
  BaseKind kind = BaseKind::msg;
  std::string path;    // JAM and Squish: the base's name without extension; *.MSG: the directory
  std::string group;   // the group as the configuration names it (a letter or a word); empty for none
  BaseRole role = BaseRole::echo;
  bool operator==(const BaseArea&) const = default;
};

struct BaseSetup {
  std::vector<BaseArea> areas;      // in the configuration's order
  std::vector<FtnAddress> own;      // the node's addresses, main one first
  std::vector<FtnAddress> links;    // the nodes and points it exchanges echomail with
  std::vector<std::string> files;   // the files read, the one named first
};

// Where the areas come from.
enum class SetupSource { fidoconfig, crashmail, list };

// Reads the areas and addresses at `path`. A missing or unreadable file, an
// area line without a base type or path that can be read, is a Failure
// naming the file and line.
//  - fidoconfig: "address", "link"/"aka" and EchoArea, BadArea and DupeArea
//    lines ("-b Jam|Squish|Msg", else the EchoAreaDefaults' or *.MSG;
//    "passthrough" areas have no base), "include" followed;
//  - crashmail: "AKA", "NODE", and AREA lines ("JAM" or "MSG", the area
//    "BAD" holding the bad messages and duplicates) with their GROUP;
//  - list: per line "NAME TYPE PATH", then optionally "-g GROUP" and "bad"
//    or "dupes"; "#" begins a comment.
BaseSetup read_base_setup(SetupSource source, const std::string& path);

// The kind named "Jam", "Squish" or "Msg" (any case).
std::optional<BaseKind> base_kind_named(std::string_view name);
const char* base_kind_name(BaseKind kind);  // "jam", "squish", "msg"

}  // namespace kelvaron
