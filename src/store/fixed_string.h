// A length-prefixed string field of a fixed capacity, kept as its raw bytes
// so that bytes beyond the length survive a read and a rewrite unchanged.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaron {

template <std::size_t Capacity>
struct FixedString {
  static constexpr std::size_t capacity = Capacity;
  static constexpr std::size_t size_on_disk = Capacity + 1;

  // raw[0] is the length byte, raw[1..Capacity] the characters.
  std::array<unsigned char, Capacity + 1> raw{};

  // The significant characters; a length byte above the capacity reads as the capacity.
  std::size_t length() const { return std::min<std::size_t>(raw[0], Capacity); }
  std::string get() const {
    return std::string(reinterpret_cast<const char*>(raw.data() + 1), length());
  }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(raw.data() + 1), length());
  }
  // Stores the length byte and the characters, cut to the capacity; the bytes
  // after them keep what they held.
  void set(std::string_view s) {
    const std::size_t n = std::min(s.size(), Capacity);
    raw[0] = static_cast<unsigned char>(n);
    std::copy_n(reinterpret_cast<const unsigned char*>(s.data()), n, raw.begin() + 1);
  }
  // Fills every character byte with `c` (the length byte is left alone).
  void fill(unsigned char c) { std::fill(raw.begin() + 1, raw.end(), c); }

  bool operator==(const FixedString&) const = default;
};

}  // namespace kelvaron
