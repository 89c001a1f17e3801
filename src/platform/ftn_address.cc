/*
 * Parses an address by consuming one view from the front: each helper cuts off what it matched, so
 * any text left at the end means a malformed address.
 */
#include "platform/ftn_address.h"

#include <charconv>

#include "platform/text.h"

namespace kelvaron {

namespace {

// The decimal number at the front of `s`, taken off it.
bool take_number(std::string_view& s, unsigned& v) {
  // For an unsigned value from_chars accepts no sign or leading space, and reports a number too
  // large instead of wrapping it.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end == s.data()) return false;
  s.remove_prefix(static_cast<std::size_t>(end - s.data()));
  return true;
}

// The number and then `separator`, both taken off `s`.
bool take_number_then(std::string_view& s, unsigned& v, char separator) {
  if (!take_number(s, v) || s.empty() || s.front() != separator) return false;
  s.remove_prefix(1);
  return true;
}

}  // namespace

std::string FtnAddress::text() const { return ftn_address_text(zone, net, node, point); }

std::optional<FtnAddress> parse_ftn_address(std::string_view s, AddressRange range) {
  // Only the domain's presence is checked: "1:2/3@x" goes on as "1:2/3", while "1:2/3@" is
  // refused.
  if (const std::size_t at = s.find('@'); at != std::string_view::npos) {
    if (at + 1 == s.size()) return std::nullopt;
    s = s.substr(0, at);
  }
  FtnAddress a;
  if (!take_number_then(s, a.zone, ':') || !take_number_then(s, a.net, '/') || !take_number(s, a.node)) {
    return std::nullopt;
  }
  // Without this part the point stays 0, so "1:2/3" and "1:2/3.0" compare equal.
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    if (!take_number(s, a.point)) return std::nullopt;
  }
  if (!s.empty()) return std::nullopt;
  if (range == AddressRange::packet) {
    constexpr unsigned kMax = 0xffff;
    if (a.zone == 0 || a.zone > kMax || a.net > kMax || a.node > kMax || a.point > kMax) return std::nullopt;
  }
  return a;
}

}  // namespace kelvaron
