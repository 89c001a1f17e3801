// Sorting the statistics files: areas by name, nodes by node key, both in
// unsigned byte order; records with equal keys come out in the reverse of
// their order before the sort. Records are moved whole, never changed.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "store/stat_file.h"

namespace kelvaron {

void sort_areas(AreaStatsFile& confs);
void sort_nodes(NodeStatsFile& nodes);

// The order the sort gives the records, without moving them: record i of
// the sorted file is the one that stands at position order[i].
std::vector<std::size_t> area_sort_order(const AreaStatsFile& confs);
std::vector<std::size_t> node_sort_order(const NodeStatsFile& nodes);

// The positions of `keys` in the order of their bytes (equal keys by
// descending position): the order the sort gives records of these keys.
std::vector<std::size_t> byte_order(const std::vector<std::string_view>& keys);

}  // namespace kelvaron
