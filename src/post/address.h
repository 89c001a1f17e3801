// FidoNet addresses as kelvaron-post takes and writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

struct FidoAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  bool operator==(const FidoAddress&) const = default;
};

// ZONE:NET/NODE[.POINT] with an optional "@domain", each number 0 to 65535
// and the zone from 1; nothing for any other text.
std::optional<FidoAddress> parse_fido_address(std::string_view text);

// "2:250/17", and ".1" only for a point.
std::string address_text(const FidoAddress& a);

}  // namespace kelvaron
