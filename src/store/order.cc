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
