// Sorting the statistics files: areas by name, nodes by node key, both in
// unsigned byte order; records with equal keys come out in the reverse of
// their order before the sort. Records are moved whole, never changed.
#pragma once

#include "store/stat_file.h"

namespace kelvaron {

void sort_areas(AreaStatsFile& confs);
void sort_nodes(NodeStatsFile& nodes);

}  // namespace kelvaron
