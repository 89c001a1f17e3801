// Little-endian integers read out of bytes, for the binary files of other
// programs (the tossers' statistics and area files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelvaron {

// The 16- and 32-bit unsigned integers at `at`; the bytes must be there.
inline std::uint16_t le16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

inline std::uint32_t le32_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(le16_at(b, at)) | static_cast<std::uint32_t>(le16_at(b, at + 2)) << 16;
}

}  // namespace kelvaron
