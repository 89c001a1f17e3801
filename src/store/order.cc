#include "store/order.h"

#include <algorithm>
#include <cstring>

namespace kelvaron {

namespace {

std::string pad3(std::string s) {
  if (s.size() < 3) s.insert(0, 3 - s.size(), '0');
  return s;
}

}  // namespace

int compare_bytes(std::string_view a, std::string_view b) {
  // memcmp compares as unsigned char, which is the order wanted.
  const std::size_t n = std::min(a.size(), b.size());
  if (n > 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

std::string node_sort_key(std::string_view address) {
  std::string_view n = address;
  std::string z, r, a, p;
  if (const std::size_t c = n.find(':'); c != std::string_view::npos) {
    z = n.substr(0, c);
    n.remove_prefix(c + 1);
  }
  if (const std::size_t c = n.find('/'); c != std::string_view::npos) {
    r = n.substr(0, c);
    n.remove_prefix(c + 1);
  }
  if (const std::size_t c = n.find('.'); c == std::string_view::npos) {
    a = n;
    p = "000";
  } else {
    a = n.substr(0, c);
    p = n.substr(c + 1);
  }
  return pad3(std::move(z)) + pad3(std::move(r)) + pad3(std::move(a)) + pad3(std::move(p));
}

}  // namespace kelvaron
