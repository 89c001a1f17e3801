// A post: the messages that texts become in one area, and the packet that
// carries them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ftn_address.h"
#include "post/charset.h"
#include "post/packet.h"

namespace kelvaron {

inline constexpr const char* kProgramId = "Kelvaron 1.00";

struct PostOptions {
  std::string area;
  FtnAddress from_address;
  FtnAddress to_address;
  std::string from_name = "Kelvaron";
  std::string to_name = "All";
  std::optional<std::string> subject;  // else each text's own
  std::string origin = "Echomail traffic statistics";
  Charset charset = Charset::cp437;
  std::size_t max_size = 16000;  // bytes of a message's whole text
  std::string password;
};

// A text to post: where it came from (for messages) and its lines.
struct PostText {
  std::string name;
  std::vector<std::string> lines;
};

// One message of a post, in the charset.
struct PostPart {
  std::string subject;
  std::string body;  // lines ending in CR
};

// The bytes a message's text takes besides its lines.
std::size_t text_overhead(const PostOptions& o);

// The messages of the texts, each split into parts that keep the whole
// message text within `max_size`, in order. A character the charset cannot
// hold is a Failure naming the text.
std::vector<PostPart> post_parts(const PostOptions& o, const std::vector<PostText>& texts);

// The packet of the parts, their MSGIDs numbered from `first_serial`.
std::string post_packet(const PostOptions& o, const std::vector<PostPart>& parts, std::uint32_t first_serial,
                        const PacketTime& time, int utc_offset_minutes);

// The TZUTC kludge's value of an offset in minutes: "0100", "-0500", "0000".
std::string utc_offset_text(int minutes);

}  // namespace kelvaron
