#include "store/sort.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/dates.h"

namespace kelvaron {

namespace {

// The insertion puts each record before the equal ones already placed, so
// records come out by ascending key and, among equal keys, in the reverse of
// their file order. Sorting (key, file position) pairs by key, then by
// descending position, gives exactly that with an unstable O(n log n) sort.
// Each key is computed once; a key may be a view into its record, which
// stays in place until the sorted records replace the file's.
template <class Rec, class KeyFn>
void sort_records(StatFile<Rec>& file, KeyFn key_of) {
  const std::size_t n = file.size();
  if (n < 2) return;
  using Key = decltype(key_of(file[0]));
  std::vector<std::pair<Key, std::size_t>> keyed;
  keyed.reserve(n);
  for (std::size_t i = 0; i < n; ++i) keyed.emplace_back(key_of(file[i]), i);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const int c = compare_bytes(a.first, b.first);
    return c != 0 ? c < 0 : a.second > b.second;
  });
  std::vector<Rec> sorted;
  sorted.reserve(n);
  for (const auto& k : keyed) sorted.push_back(file[k.second]);
  file.replace_all(std::move(sorted));
}

}  // namespace

void TRI_CONFS(ConfFile& confs) {
  sort_records(confs, [](const CONF_REC& r) { return r.NAME.view(); });
}

void TRI_NODES(NodeFile& nodes) {
  sort_records(nodes, [](const NODE_REC& r) { return PREPNODE(r.NODE.view()); });
}

}  // namespace kelvaron
