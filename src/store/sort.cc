#include "store/sort.h"

#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/dates.h"

namespace kelvaron {

namespace {

// A stable sort of the reversed sequence gives the order of an insertion
// that puts each record before the equal ones already placed. Each key is
// computed once; a key may be a view into its record, which stays in place
// until the sorted records replace the file's.
template <class Rec, class KeyFn>
void sort_records(StatFile<Rec>& file, KeyFn key_of) {
  const std::size_t n = file.size();
  if (n < 2) return;
  std::vector<decltype(key_of(file[0]))> keys;
  keys.reserve(n);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    keys.push_back(key_of(file[n - 1 - i]));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return compare_bytes(keys[a], keys[b]) < 0; });
  std::vector<Rec> sorted;
  sorted.reserve(n);
  for (const std::size_t i : order) sorted.push_back(file[n - 1 - i]);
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
