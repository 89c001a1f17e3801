// kelvaron-post: the command line of the tool that posts text files (the
// reports) as echomail, in a packet for the tosser.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "post/packet.h"

namespace kelvaron {

// The moment a post is made: the local time, its offset from UTC in
// minutes, and the seconds since 1970 (for the serials).
struct PostClock {
  PacketTime local;
  int utc_offset_minutes = 0;
  std::uint64_t seconds = 0;
};

// The current moment from the system's clock and time zone.
PostClock post_clock_now();

// Runs the command `args` (without the program name) in the current
// directory (the node directory); returns the exit code.
int post_main(const std::vector<std::string>& args, const PostClock& now);

}  // namespace kelvaron
