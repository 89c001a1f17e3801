// The hash under which the in-memory indexes file a name or an address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kelvaron {

namespace key_hash_detail {

inline std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 31);
}

// `n` (1 to 7) bytes as one number, the first byte lowest.
inline std::uint64_t load_word(const unsigned char* p, std::size_t n) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t{p[i]} << (8 * i);
  return w;
}

}  // namespace key_hash_detail

// Eight bytes at a time, each word mixed in by a multiply and a shift, then
// a final avalanche so that the low bits (the slot) depend on all. The words
// are read in the machine's byte order: the hash lives in memory only.
inline std::uint64_t key_hash(std::string_view key) {
  using key_hash_detail::load_word;
  using key_hash_detail::mix;
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ key.size();
  const auto* p = reinterpret_cast<const unsigned char*>(key.data());
  std::size_t n = key.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = mix(h, word);
  }
  if (n != 0) h = mix(h, load_word(p, n));
  h ^= h >> 32;
  h *= 0x94d049bb133111ebULL;
  return h ^ (h >> 29);
}

}  // namespace kelvaron
