// The orders the statistics files are kept in: byte order of keys, and the
// sort key of a node address.
#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

// Byte-wise comparison with unsigned character codes; a prefix is smaller.
int compare_bytes(std::string_view a, std::string_view b);

// Node address to its sort key: zone, net, node and point, each padded on the
// left with '0' to at least three characters.
std::string node_sort_key(std::string_view address);

}  // namespace kelvaron
