// Sorting the statistics files: areas by name, nodes by node key, both in
// unsigned byte order; records with equal keys come out in the reverse of
// their order before the sort. Records are moved whole, never changed.
#pragma once

#include <cstddef>
#include <memory>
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

// The order of a file's first records, worked out while the file is
// counted into: their keys never change, so the count may add to their
// counters and append records meanwhile. The order of the whole file is then
// that of the records appended since, sorted alone and merged in; it is the
// order area_sort_order() and node_sort_order() give (that of key bytes and
// descending position is a total one). A file whose first records are in
// order already, as after any run that sorted it, needs only a check of them.
class FirstRecordsOrder {
 public:
  FirstRecordsOrder();  // no records
  FirstRecordsOrder(FirstRecordsOrder&&) noexcept;
  FirstRecordsOrder& operator=(FirstRecordsOrder&&) noexcept;
  ~FirstRecordsOrder();

  // The order of the `count` records whose bytes lie one after the other at
  // `records`; their keys must stay there until this returns (other bytes of
  // the records may change meanwhile, on other threads).
  static FirstRecordsOrder of_areas(const unsigned char* records, std::size_t count);
  static FirstRecordsOrder of_nodes(const unsigned char* records, std::size_t count);

  std::size_t size() const;

  // What the order is kept as; only the sort knows it.
  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
  friend std::vector<std::size_t> area_sort_order(const AreaStatsFile&, const FirstRecordsOrder&);
  friend std::vector<std::size_t> node_sort_order(const NodeStatsFile&, const FirstRecordsOrder&);
};

// The order of the whole file, whose first first.size() records have the keys
// `first` was made from.
std::vector<std::size_t> area_sort_order(const AreaStatsFile& confs, const FirstRecordsOrder& first);
std::vector<std::size_t> node_sort_order(const NodeStatsFile& nodes, const FirstRecordsOrder& first);

// The positions of `keys` in the order of their bytes (equal keys by
// descending position): the order the sort gives records of these keys.
std::vector<std::size_t> byte_order(const std::vector<std::string_view>& keys);

}  // namespace kelvaron
