// The orders the statistics files are kept in: byte order of keys, and the
// sort key of a node address.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvaron {

// Byte-wise comparison with unsigned character codes; a prefix is smaller.
// Inline: the sort and the date order call it for every pair they compare.
inline int compare_bytes(std::string_view a, std::string_view b) {
  // memcmp compares as unsigned char, which is the order wanted.
  const std::size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Node address to its sort key: zone, net, node and point, each padded on the
// left with '0' to at least three characters.
std::string node_sort_key(std::string_view address);

}  // namespace kelvaron
