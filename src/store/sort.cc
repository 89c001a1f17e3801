#include "store/sort.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ingest/dates.h"

namespace kelvaron {

namespace {

// The first 16 bytes of a key as two big-endian numbers, zero-padded: when
// two keys' prefixes differ they order the keys as the bytes do (a key that
// ends inside the prefix pads with 0 and is then a prefix of the other, so
// the smaller), and only equal prefixes need the whole keys compared. This
// keeps most comparisons out of the records' memory.
struct SortKey {
  std::uint64_t hi = 0, lo = 0;
  std::size_t pos = 0;
};

SortKey sort_key(std::string_view key, std::size_t pos) {
  SortKey k;
  k.pos = pos;
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint64_t c = i < key.size() ? static_cast<unsigned char>(key[i]) : 0;
    if (i < 8) k.hi = k.hi << 8 | c;
    else k.lo = k.lo << 8 | c;
  }
  return k;
}

// The insertion puts each record before the equal ones already placed, so
// records come out by ascending key and, among equal keys, in the reverse of
// their file order. Sorting keys by their bytes, then by descending file
// position, gives exactly that with an unstable O(n log n) sort. `key_at`
// gives the whole key of the record at a file position.
template <class Rec, class KeyAt>
void sort_by_keys(StatFile<Rec>& file, KeyAt key_at) {
  std::vector<SortKey> keys;
  keys.reserve(file.size());
  for (std::size_t i = 0; i < file.size(); ++i) keys.push_back(sort_key(key_at(i), i));
  std::sort(keys.begin(), keys.end(), [&key_at](const SortKey& a, const SortKey& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    const int c = compare_bytes(key_at(a.pos), key_at(b.pos));
    return c != 0 ? c < 0 : a.pos > b.pos;
  });
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].pos;
  file.reorder(order);
}

}  // namespace

void TRI_CONFS(ConfFile& confs) {
  if (confs.size() < 2) return;
  sort_by_keys(confs, [&confs](std::size_t i) { return confs[i].NAME.view(); });
}

void TRI_NODES(NodeFile& nodes) {
  if (nodes.size() < 2) return;
  // Node keys are worked out once per record and live until the sort ends.
  std::vector<std::string> prepared;
  prepared.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) prepared.push_back(PREPNODE(nodes[i].NODE.view()));
  sort_by_keys(nodes, [&prepared](std::size_t i) { return std::string_view(prepared[i]); });
}

}  // namespace kelvaron
