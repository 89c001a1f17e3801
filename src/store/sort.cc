#include "store/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/huge_pages.h"
#include "store/order.h"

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
  unsigned char prefix[16] = {};
  std::memcpy(prefix, key.data(), std::min<std::size_t>(key.size(), sizeof prefix));
  SortKey k;
  k.pos = pos;
  for (std::size_t i = 0; i < 8; ++i) {
    k.hi = k.hi << 8 | prefix[i];
    k.lo = k.lo << 8 | prefix[8 + i];
  }
  return k;
}

// The radix sort's digits: eleven bits, twelve of them over a prefix, so
// that the counts of all twelve (96 KiB) stay in the cache.
constexpr int kDigitBits = 11;
constexpr int kDigits = (128 + kDigitBits - 1) / kDigitBits;
constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;

// Digit d of a prefix, counted from the lowest bits of `lo`.
std::size_t digit_of(const SortKey& k, int d) {
  const int shift = d * kDigitBits;
  std::uint64_t v = shift < 64 ? k.lo >> shift : k.hi >> (shift - 64);
  if (shift < 64 && shift + kDigitBits > 64) v |= k.hi << (64 - shift);
  return static_cast<std::size_t>(v & (kBuckets - 1));
}

// Orders the keys by (hi, lo) with a stable radix sort from the lowest digit;
// a digit that every key shares is skipped. Keys that agree in (hi, lo) keep
// their order. At most 2^32 keys.
// A hub's keys take megabytes: in huge pages, their first touch is cheaper.
using SortKeys = std::vector<SortKey, HugePageAllocator<SortKey>>;

void radix_sort_prefixes(SortKeys& keys) {
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(kDigits) * kBuckets, 0);
  for (const SortKey& k : keys) {
    for (int d = 0; d < kDigits; ++d) ++counts[static_cast<std::size_t>(d) * kBuckets + digit_of(k, d)];
  }
  SortKeys moved(keys.size());
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* count = &counts[static_cast<std::size_t>(d) * kBuckets];
    if (count[digit_of(keys[0], d)] == keys.size()) continue;
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) sum += std::exchange(count[b], sum);
    for (const SortKey& k : keys) moved[count[digit_of(k, d)]++] = k;
    keys.swap(moved);
  }
}

// The insertion puts each record before the equal ones already placed, so
// records come out by ascending key and, among equal keys, in the reverse of
// their file order: the order of (key bytes, descending file position).
// `key_at` gives the whole key of the record at a file position. Large files
// are sorted by the key prefixes with a radix sort and only the runs of equal
// prefixes by comparing whole keys; small ones by comparisons alone. Both
// give the one order, as no two records have the same position.
template <class KeyAt>
std::vector<std::size_t> order_of_keys(std::size_t count, KeyAt key_at) {
  SortKeys keys;
  keys.reserve(count);
  for (std::size_t i = 0; i < count; ++i) keys.push_back(sort_key(key_at(i), i));
  const auto before = [&key_at](const SortKey& a, const SortKey& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    const int c = compare_bytes(key_at(a.pos), key_at(b.pos));
    return c != 0 ? c < 0 : a.pos > b.pos;
  };
  constexpr std::size_t kRadixFrom = 2048;
  if (keys.size() < kRadixFrom || keys.size() > std::numeric_limits<std::uint32_t>::max()) {
    std::sort(keys.begin(), keys.end(), before);
  } else {
    radix_sort_prefixes(keys);
    for (auto run = keys.begin(); run != keys.end();) {
      auto end = run + 1;
      while (end != keys.end() && end->hi == run->hi && end->lo == run->lo) ++end;
      if (end - run > 1) std::sort(run, end, before);
      run = end;
    }
  }
  std::vector<std::size_t> order(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].pos;
  return order;
}

}  // namespace

std::vector<std::size_t> byte_order(const std::vector<std::string_view>& keys) {
  return order_of_keys(keys.size(), [&keys](std::size_t i) { return keys[i]; });
}

std::vector<std::size_t> area_sort_order(const AreaStatsFile& confs) {
  return order_of_keys(confs.size(), [&confs](std::size_t i) { return confs[i].name.view(); });
}

std::vector<std::size_t> node_sort_order(const NodeStatsFile& nodes) {
  // Node keys are worked out once per record and live until the sort ends.
  std::vector<std::string> prepared;
  prepared.reserve(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) prepared.push_back(node_sort_key(nodes[i].address.view()));
  return order_of_keys(nodes.size(), [&prepared](std::size_t i) { return std::string_view(prepared[i]); });
}

void sort_areas(AreaStatsFile& confs) {
  if (confs.size() < 2) return;
  confs.reorder(area_sort_order(confs));
}

void sort_nodes(NodeStatsFile& nodes) {
  if (nodes.size() < 2) return;
  nodes.reorder(node_sort_order(nodes));
}

}  // namespace kelvaron
