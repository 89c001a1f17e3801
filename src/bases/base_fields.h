// What the three kinds of message base share in their fields: DOS and Unix
// time stamps, the FTS-0001 date text, fixed-size NUL-ended names, node
// addresses, the kludge lines inside a message's text, and the digest that
// tells whether a message is still the one read before.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bases/message_base.h"
#include "platform/content_hash.h"

namespace kelvaron {

// More bytes than any message's text or header fields hold: a length above
// it is damage, not a message (packets keep a message far smaller).
constexpr std::uint64_t kMostMessageBytes = 16u << 20;

// A DOS date word and time word (2-second steps); none when the date is 0
// or not a valid date.
std::optional<BaseTime> dos_time(std::uint16_t date, std::uint16_t time);

// Seconds since 1970-01-01 00:00 in the node's own time (JAM's dates); none
// for 0.
std::optional<BaseTime> unix_time(std::uint32_t seconds);

// The date text of FTS-0001 ("23 Dec 26  18:02:10", or the older
// "Wed 23 Dec 26 18:02"); none when it is neither or not a valid date.
std::optional<BaseTime> fts_date(std::string_view text);

// The bytes of a fixed-size field up to its first NUL (what may follow the
// NUL is not part of it).
std::string_view up_to_nul(std::string_view field);

// "Z:N/F", with ".P" for a point; empty when all of them are 0.
std::string node_address(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point);

// Takes a message body apart: lines that begin with ^A (kludges, PATH among
// them) and SEEN-BY lines go to `kludges` without the ^A and the line end
// (a bare ^A line is dropped); the rest is appended to `text` as it is. A
// line ends at CR, LF or CR LF.
void split_body(std::string_view body, std::vector<std::string>& kludges, std::string& text);

// A digest of fields, fed in order: XXH3, or with DigestHash::legacy the
// 32-bit FNV-1a that positions of earlier versions keep.
class Digest {
 public:
  explicit Digest(DigestHash hash = DigestHash::xxh3);
  Digest& add(std::string_view bytes);
  Digest& add(std::uint32_t value);
  std::uint64_t value() const;

 private:
  DigestHash hash_;
  XXH3_state_t state_;  // by value: no allocation per message
  std::uint32_t fnv_ = 2166136261u;
};

}  // namespace kelvaron
