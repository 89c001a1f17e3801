/*
 * Turns a FidoNet address from text into numbers and back. Parsing takes the numbers off the front
 * of one shrinking view, zone first, and stops at the first that fails; writing is left to
 * ftn_address_text.
 */
#include "post/address.h"

#include <charconv>

#include "platform/text.h"

namespace kelvaron {

namespace {

// A decimal number up to `stop` (or the end) at the front of `text`, taken off it.
std::optional<std::uint16_t> take_number(std::string_view& text, char stop) {
  const std::size_t end = stop == '\0' ? text.size() : text.find(stop);
  if (end == std::string_view::npos || end == 0) return std::nullopt;
  unsigned value = 0;
  // The digits must reach exactly to the separator, so "2x:250/17" fails, and 65536 parses but is
  // refused by the range test.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + end, value);
  if (ec != std::errc() || ptr != text.data() + end || value > 0xffff) return std::nullopt;
  text.remove_prefix(stop == '\0' ? end : end + 1);
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<FidoAddress> parse_fido_address(std::string_view text) {
  if (const std::size_t at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  const auto zone = take_number(text, ':');
  const auto net = zone ? take_number(text, '/') : std::nullopt;
  if (!net) return std::nullopt;
  const bool has_point = text.find('.') != std::string_view::npos;
  const auto node = take_number(text, has_point ? '.' : '\0');
  // With no dot the point is 0; "2:250/17." leaves an empty text here, which take_number refuses.
  const auto point = node && has_point ? take_number(text, '\0') : std::optional<std::uint16_t>(0);
  if (!node || !point || !text.empty() || *zone == 0) return std::nullopt;
  return FidoAddress{*zone, *net, *node, *point};
}

std::string address_text(const FidoAddress& a) {
  return ftn_address_text(a.zone, a.net, a.node, a.point);
}

}  // namespace kelvaron
