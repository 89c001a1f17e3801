#include "store/order.h"

#include <algorithm>
#include <cstring>

namespace kelvaron {

std::string node_sort_key(std::string_view address) {
  std::string_view n = address;
  std::string_view z, r, a, p;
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
  // Each part left-padded with '0' to three characters (a longer one is
  // kept whole), in one string made at its size: most keys fit its own
  // storage.
  const std::string_view parts[] = {z, r, a, p};
  std::size_t size = 0;
  for (const std::string_view part : parts) size += std::max<std::size_t>(3, part.size());
  std::string key(size, '0');
  std::size_t at = 0;
  for (const std::string_view part : parts) {
    const std::size_t width = std::max<std::size_t>(3, part.size());
    std::copy(part.begin(), part.end(), key.begin() + static_cast<std::ptrdiff_t>(at + width - part.size()));
    at += width;
  }
  return key;
}

}  // namespace kelvaron
