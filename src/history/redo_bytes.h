// The pieces of the history's redo encodings: varints, length-prefixed
// bytes, and the checksum that ends an encoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/content_hash.h"
#include "platform/varint.h"

namespace kelvaron {

inline void put_text(std::string& out, std::string_view s) {
  put_varint(out, s.size());
  out.append(s);
}

inline void put_signed(std::string& out, std::int64_t v) { put_varint(out, zigzag(v)); }

// 8 bytes of a hash, least significant first.
inline std::string checksum_bytes(std::uint64_t hash) {
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((hash >> (8 * i)) & 0xff);
  return out;
}

// The checksum that ends an encoding: the content hash of `body`.
inline std::string checksum_of(std::string_view body) { return checksum_bytes(ContentIdentity::of(body).hash); }

// Whether `sum` is the checksum of `body`, also as a run of the journal's
// version 2 made it (its redo bytes are still carried out).
inline bool checksum_matches(std::string_view body, std::string_view sum) {
  return sum == checksum_of(body) || sum == checksum_bytes(LegacyContentHasher::of(body).hash);
}

// Reads an encoding front to back; any shortfall makes it fail.
struct RedoReader {
  const char* p;
  const char* end;
  bool ok = true;

  std::uint64_t number() {
    std::uint64_t v = 0;
    if (ok && (p = get_varint(p, end, v)) == nullptr) ok = false;
    if (!ok) p = end;
    return v;
  }
  std::int64_t signed_number() { return unzigzag(number()); }
  std::string_view text() {
    const std::uint64_t n = number();
    if (!ok || n > static_cast<std::uint64_t>(end - p)) {
      ok = false;
      return {};
    }
    const std::string_view s(p, static_cast<std::size_t>(n));
    p += n;
    return s;
  }
};

}  // namespace kelvaron
