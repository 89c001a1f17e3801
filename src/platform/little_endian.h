// Little-endian integers read out of bytes and appended to them, for the
// binary files of other programs (the tossers' statistics and area files).
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaron {

// The 16- and 32-bit unsigned integers at `at`; the bytes must be there.
// On a little-endian machine each is one load.
inline std::uint16_t le16_at(std::string_view b, std::size_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
  }
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

inline std::uint32_t le32_at(std::string_view b, std::size_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
  }
  return static_cast<std::uint32_t>(le16_at(b, at)) | static_cast<std::uint32_t>(le16_at(b, at + 2)) << 16;
}

// The low 16 or 32 bits of `v`, appended to `b`.
inline void append_le16(std::string& b, std::uint32_t v) {
  b += static_cast<char>(v & 0xff);
  b += static_cast<char>((v >> 8) & 0xff);
}

inline void append_le32(std::string& b, std::uint32_t v) {
  append_le16(b, v & 0xffff);
  append_le16(b, v >> 16);
}

}  // namespace kelvaron
