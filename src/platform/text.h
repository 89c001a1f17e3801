// Small helpers over texts as bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvaron {

// Up to `count` characters of `s` from position `from` (0-based): fewer when
// `s` is shorter, none when it ends before `from`.
inline std::string_view piece(std::string_view s, std::size_t from, std::size_t count) {
  return from >= s.size() ? std::string_view() : s.substr(from, count);
}

}  // namespace kelvaron
