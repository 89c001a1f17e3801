// FTS-0001 packets of type 2+ (the FSC-0039 header with its capability
// word) and the packed messages in them, encoded field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ftn_address.h"

namespace kelvaron {

// A local date and time as the packet and its messages carry it.
struct PacketTime {
  int year = 1970;  // full year
  int month = 1;    // 1..12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The longest names and subject a packed message holds (without their NUL).
inline constexpr std::size_t kMaxNameBytes = 35;
inline constexpr std::size_t kMaxSubjectBytes = 71;
// The longest packet password.
inline constexpr std::size_t kMaxPasswordBytes = 8;

// The addresses of a packet and its messages are in the packet's range
// (AddressRange::packet): every number fits the 16-bit fields.
struct PacketHeader {
  FtnAddress from;
  FtnAddress to;
  PacketTime time;
  std::string password;  // up to 8 bytes; empty for none
};

struct PackedMessage {
  FtnAddress from;
  FtnAddress to;
  PacketTime time;
  std::string to_name;    // up to 35 bytes
  std::string from_name;  // up to 35 bytes
  std::string subject;    // up to 71 bytes
  std::string text;       // lines ending in CR; no NUL
};

// The message date field's text: "24 Dec 26  03:47:20".
std::string message_date(const PacketTime& t);

// The whole packet: header, the messages, the two closing zero bytes.
std::string packet_bytes(const PacketHeader& header, const std::vector<PackedMessage>& messages);

}  // namespace kelvaron
