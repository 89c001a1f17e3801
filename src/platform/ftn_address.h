// FidoNet addresses, zone:net/node.point, as the tossers' files, the
// messages and the command lines write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

struct FtnAddress {
  unsigned zone = 0;
  unsigned net = 0;
  unsigned node = 0;
  unsigned point = 0;
  bool operator==(const FtnAddress&) const = default;
  // zone:net/node, ".point" only for a point: the summary log's form.
  std::string text() const;
};

// Which numbers an address may hold.
enum class AddressRange {
  // Any unsigned 32-bit number, zone 0 too: what is read from the tossers'
  // files and messages, taken as written.
  any,
  // The zone 1 to 65535, the others 0 to 65535: what a packet's 16-bit
  // fields hold.
  packet,
};

// ZONE:NET/NODE[.POINT], optionally followed by "@domain" (not an empty
// one), the numbers decimal digits only; nothing for any other text.
std::optional<FtnAddress> parse_ftn_address(std::string_view text, AddressRange range = AddressRange::any);

}  // namespace kelvaron
