// The MSGID serials of the node's posted messages: the last one used is kept
// in the node directory, so that a serial never comes twice.
#pragma once

#include <cstdint>
#include <string>

#include "platform/journal.h"

namespace kelvaron {

inline constexpr const char* kSerialFileName = "kelvaron-post.serial";

// The last serial used, as the file in the current directory holds it; 0
// when there is none yet. A damaged file is a Failure.
std::uint32_t last_serial();

// The first of `count` serials that follow `last`: past it, and never below
// the clock's seconds `now`, so that a lost serial file does not bring back
// the serials of the last years. A Failure when the 32 bits are used up.
std::uint32_t next_serials(std::uint32_t last, std::uint32_t count, std::uint64_t now);

// The change that records `last` as the last serial used.
FileChange serial_change(std::uint32_t last);

}  // namespace kelvaron
