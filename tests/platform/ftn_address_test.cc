/*
 * Parses each text of one table twice, in the default range and in the packet range, and checks
 * whether it is taken and how it is written back. Where both ranges take a text, they must give
 * equal addresses, so the range decides acceptance and not the value.
 */
#include "platform/ftn_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvaron {
namespace {

// What each range takes: the tossers' files and messages (any) and the
// command line of a post, whose addresses go into a packet's 16-bit fields.
TEST(FtnAddress, ParsedAndWrittenInEachRange) {
  struct Case {
    const char* text;
    // The written form drops leading zeros, a point of 0 and the domain: "02:0250/017" becomes
    // "2:250/17".
    const char* written;  // as text(); nullptr: refused in both ranges
    bool in_a_packet;     // taken in the packet range as well
  };
  // The rows sit on the bounds: 65535 fits a packet in each of the four numbers, 65536 only the
  // default range, and 4294967296 neither. Zone 0 is refused for a packet, while net 0 and node 0
  // are taken.
  for (const Case& c : {
           Case{"2:250/17", "2:250/17", true},
           Case{"2:250/17.0", "2:250/17", true},
           Case{"2:250/17.1", "2:250/17.1", true},
           Case{"2:250/17@fidonet", "2:250/17", true},
           Case{"2:250/17.3@fidonet", "2:250/17.3", true},
           Case{"02:0250/017", "2:250/17", true},
           Case{"1:0/0", "1:0/0", true},
           Case{"65535:65535/65535.65535", "65535:65535/65535.65535", true},
           Case{"0:250/17", "0:250/17", false},
           Case{"65536:1/1", "65536:1/1", false},
           Case{"2:65536/1", "2:65536/1", false},
           Case{"2:250/65536", "2:250/65536", false},
           Case{"2:250/17.65536", "2:250/17.65536", false},
           Case{"4294967295:1/1", "4294967295:1/1", false},
           Case{"4294967296:1/1", nullptr, false},
           Case{"2:250/17@", nullptr, false},
           Case{"2:250/17.1@", nullptr, false},
           Case{"@fidonet", nullptr, false},
           Case{"2:250", nullptr, false},
           Case{"2:250/", nullptr, false},
           Case{"2:250/17.", nullptr, false},
           Case{"2:250/.1", nullptr, false},
           Case{"2:250/17.1.2", nullptr, false},
           Case{"2::250/17", nullptr, false},
           Case{":250/17", nullptr, false},
           Case{"250/17", nullptr, false},
           Case{"2:250/17 ", nullptr, false},
           Case{" 2:250/17", nullptr, false},
           Case{"2:250/17x", nullptr, false},
           Case{"2:-1/17", nullptr, false},
           Case{"2:+1/17", nullptr, false},
           Case{"", nullptr, false},
       }) {
    const std::optional<FtnAddress> any = parse_ftn_address(c.text);
    const std::optional<FtnAddress> packet = parse_ftn_address(c.text, AddressRange::packet);
    if (c.written == nullptr) {
      EXPECT_FALSE(any) << c.text;
    } else {
      // Stops the test here on failure, because the next line dereferences the result.
      ASSERT_TRUE(any) << c.text;
      EXPECT_EQ(any->text(), c.written) << c.text;
    }
    EXPECT_EQ(packet.has_value(), c.in_a_packet) << c.text;
    if (packet && any) {
      EXPECT_EQ(*packet, *any) << c.text;
    }
  }
}

}  // namespace
}  // namespace kelvaron
