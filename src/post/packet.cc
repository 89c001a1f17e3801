/*
 * Encodes a packet as bytes appended in order to one string: the fixed header of 58 bytes, the
 * messages, then the closing zero. Numbers go in through the little-endian helpers, and texts are
 * either padded to a fixed width or ended by a NUL. The order of the appends is the format, so a
 * line moved or dropped shifts what follows it.
 */
#include "post/packet.h"

#include <cstdio>

#include "platform/little_endian.h"

namespace kelvaron {

namespace {

constexpr std::uint32_t kPacketType = 2;
constexpr std::uint32_t kMessageType = 2;
// Kelvaron has no product code of its own: 0xFE is the one for programs
// without one. Version 1.00.
constexpr std::uint32_t kProductLow = 0xfe;
constexpr std::uint32_t kProductHigh = 0x00;
constexpr std::uint32_t kRevisionMajor = 1;
constexpr std::uint32_t kRevisionMinor = 0;
// Capability word: type 2+ only; the validation copy is byte-swapped.
constexpr std::uint32_t kCapabilityWord = 0x0001;
constexpr std::uint32_t kCapabilityValid = 0x0100;

// Longer text is cut. Text that fills the field gets no NUL, as with a password of 8 bytes; "abc"
// in 8 bytes is followed by five NULs.
void append_fixed(std::string& b, const std::string& text, std::size_t size) {
  std::string field = text.substr(0, size);
  field.resize(size, '\0');
  b += field;
}

void append_nul_terminated(std::string& b, const std::string& text) {
  b += text;
  b += '\0';
}

std::uint32_t u(int v) { return static_cast<std::uint32_t>(v); }

}  // namespace

std::string message_date(const PacketTime& t) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[32];
  // The year keeps its last two digits, so a date in range takes 19 bytes and the padding to 20
  // supplies its NUL. Month 1 gives index 12 % 12 = 0, month 12 gives 23 % 12 = 11.
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", t.day % 100, kMonths[(t.month + 11) % 12],
                t.year % 100, t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

std::string packet_bytes(const PacketHeader& h, const std::vector<PackedMessage>& messages) {
  std::string b;
  append_le16(b, h.from.node);
  append_le16(b, h.to.node);
  append_le16(b, u(h.time.year));
  append_le16(b, u(h.time.month - 1));  // 0 = January
  append_le16(b, u(h.time.day));
  append_le16(b, u(h.time.hour));
  append_le16(b, u(h.time.minute));
  append_le16(b, u(h.time.second));
  append_le16(b, 0);  // baud
  append_le16(b, kPacketType);
  append_le16(b, h.from.net);
  append_le16(b, h.to.net);
  b += static_cast<char>(kProductLow);
  b += static_cast<char>(kRevisionMajor);
  append_fixed(b, h.password, kMaxPasswordBytes);
  append_le16(b, h.from.zone);  // the zones of FTS-0001 type 2 readers
  append_le16(b, h.to.zone);
  append_le16(b, 0);  // auxNet: the point is in its own field
  append_le16(b, kCapabilityValid);
  b += static_cast<char>(kProductHigh);
  b += static_cast<char>(kRevisionMinor);
  append_le16(b, kCapabilityWord);
  append_le16(b, h.from.zone);
  append_le16(b, h.to.zone);
  append_le16(b, h.from.point);
  append_le16(b, h.to.point);
  append_le32(b, 0);  // product specific data
  for (const PackedMessage& m : messages) {
    append_le16(b, kMessageType);
    append_le16(b, m.from.node);
    append_le16(b, m.to.node);
    append_le16(b, m.from.net);
    append_le16(b, m.to.net);
    append_le16(b, 0);  // attributes
    append_le16(b, 0);  // cost
    append_fixed(b, message_date(m.time), 20);
    // The recipient's name goes first, though the sender's node did above. A NUL inside one of
    // these texts would end its field early and shift the rest.
    append_nul_terminated(b, m.to_name);
    append_nul_terminated(b, m.from_name);
    append_nul_terminated(b, m.subject);
    append_nul_terminated(b, m.text);
  }
  // Stands where the next message's type would be.
  append_le16(b, 0);
  return b;
}

}  // namespace kelvaron
