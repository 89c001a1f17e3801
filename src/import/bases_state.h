// The state an import of message bases keeps in the node directory, a file
// of its own: the configuration it read, and per base where the last import
// stopped and what it counted last, so that the next one reads only the
// messages added since and, after the base was packed or renumbered, knows
// which of its messages were counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bases/message_base.h"
#include "import/bases_reading.h"
#include "platform/content_hash.h"

namespace kelvaron {

inline constexpr const char* kBasesStateName = "kelvaron-bases.state";

// The last message counted from a base.
struct LastCounted {
  std::uint64_t key = 0;        // message_key of it; 0 for none
  std::uint64_t arrived = 0;    // YYYYMMDDHHMMSS when the base keeps it, else 0
  std::uint64_t written = 0;    // the same for the date written
  // What made `key`: a state of an earlier version keeps keys of the
  // earlier hash until the base's next message is counted.
  DigestHash key_hash = DigestHash::xxh3;
  bool operator==(const LastCounted&) const = default;
};

// The messages counted from a base for one day: their keys, and the oldest
// moment among them (arrival where the base keeps it, else date written).
struct CountedKeys {
  int day = 0;  // YYYYMMDD
  std::uint64_t oldest = 0;
  std::vector<std::uint64_t> keys;
  bool operator==(const CountedKeys&) const = default;
};

// The days of messages whose keys a base's state keeps: the import's day
// and the two before it.
inline constexpr int kKeptKeyDays = 3;

struct BaseState {
  BaseKind kind = BaseKind::msg;
  std::string path;
  BaseMark mark;
  LastCounted last;
  std::vector<CountedKeys> recent;  // the last days' counted messages, oldest day first
  bool operator==(const BaseState&) const = default;
};

struct BasesState {
  std::string source;  // "fidoconfig", "crashmail" or "list", a blank, the file as an absolute path
  std::string areas;   // the digest of the area file last written, a blank, its name
  DigestHash areas_hash = DigestHash::xxh3;  // what made that digest
  std::vector<BaseState> bases;
  bool operator==(const BasesState&) const = default;
};

std::string encode_bases_state(const BasesState& state);
// The same text in three pieces, for a state whose bases' lines were written
// as they were read: its first lines (the version, SOURCE and AREAS), the
// lines of each base in order (append_base_lines), and its end line, which
// sums the two before it.
std::string bases_state_head(const BasesState& state);
void append_base_lines(std::string& out, const BaseState& base);
std::string bases_state_end(std::string_view head, std::string_view lines);
// A text that is not a whole state file is a Failure naming `name`.
BasesState decode_bases_state(std::string_view text, const std::string& name);

// What identifies a message across a pack or a renumbering: its MSGID and
// date written, else its names, subject and date written. `hash`
// DigestHash::legacy gives the key that states of earlier versions keep.
std::uint64_t message_key(const BaseMessage& message, DigestHash hash = DigestHash::xxh3);

// A moment as YYYYMMDDHHMMSS; 0 for none.
std::uint64_t stamp_of(const std::optional<BaseTime>& time);

}  // namespace kelvaron
