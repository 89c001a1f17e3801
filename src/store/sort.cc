#include "store/sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/huge_pages.h"
#include "platform/parallel.h"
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

// The eight bytes at `p` as a big-endian number.
std::uint64_t big_endian_at(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

SortKey sort_key(std::string_view key, std::size_t pos) {
  unsigned char prefix[16] = {};
  std::memcpy(prefix, key.data(), std::min<std::size_t>(key.size(), sizeof prefix));
  return SortKey{big_endian_at(prefix), big_endian_at(prefix + 8), pos};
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
// their order. At most 2^32 keys, at least one. `spare` has room for n keys;
// returns where the sorted keys are, `keys` or `spare`.
SortKey* radix_sort_prefixes(SortKey* keys, SortKey* spare, std::size_t n) {
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(kDigits) * kBuckets, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (int d = 0; d < kDigits; ++d) ++counts[static_cast<std::size_t>(d) * kBuckets + digit_of(keys[i], d)];
  }
  for (int d = 0; d < kDigits; ++d) {
    std::uint32_t* count = &counts[static_cast<std::size_t>(d) * kBuckets];
    if (count[digit_of(keys[0], d)] == n) continue;
    std::uint32_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) sum += std::exchange(count[b], sum);
    for (std::size_t i = 0; i < n; ++i) spare[count[digit_of(keys[i], d)]++] = keys[i];
    std::swap(keys, spare);
  }
  return keys;
}

// Room for keys, not cleared: each part is first written by the thread that
// works on it. A hub's keys take megabytes, faulted in by several threads
// at once: in small pages, which cost least so (see PageKind).
class KeyRoom {
 public:
  KeyRoom() = default;
  explicit KeyRoom(std::size_t n)
      : n_(n), p_(n == 0 ? nullptr : static_cast<SortKey*>(allocate_large(n * sizeof(SortKey), PageKind::small))) {}
  KeyRoom(KeyRoom&& other) noexcept : n_(std::exchange(other.n_, 0)), p_(std::exchange(other.p_, nullptr)) {}
  KeyRoom& operator=(KeyRoom&& other) noexcept {
    std::swap(n_, other.n_);
    std::swap(p_, other.p_);
    return *this;
  }
  KeyRoom(const KeyRoom&) = delete;
  KeyRoom& operator=(const KeyRoom&) = delete;
  ~KeyRoom() {
    if (p_ != nullptr) free_large(p_, n_ * sizeof(SortKey));
  }
  SortKey* data() const { return p_; }

 private:
  std::size_t n_ = 0;
  SortKey* p_ = nullptr;
};

constexpr std::size_t kRadixFrom = 2048;
// From this many records on, the sort is split over several threads: the
// keys are dealt into ranges of keys (bounded by keys of a sample), and
// each range is sorted on its own; the ranges follow each other in order.
constexpr std::size_t kRangesFrom = 16384;
constexpr std::size_t kMaxRanges = 4;
constexpr std::size_t kSamplePerRange = 64;

// The order of the sort on two keys: ascending key bytes, and among equal
// keys descending position. `key_at` gives the whole key of the record at a
// position; whole keys are compared only when the prefixes are equal.
template <class KeyAt>
auto key_order(KeyAt& key_at) {
  return [&key_at](const SortKey& a, const SortKey& b) {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    const int c = compare_bytes(key_at(a.pos), key_at(b.pos));
    return c != 0 ? c < 0 : a.pos > b.pos;
  };
}

// The insertion puts each record before the equal ones already placed, so
// records come out by ascending key and, among equal keys, in the reverse of
// their file order: the order of (key bytes, descending file position).
// `key_at` gives the whole key of the record at a file position. Large files
// are sorted by the key prefixes with a radix sort and only the runs of equal
// prefixes by comparing whole keys; small ones by comparisons alone. Both
// give the one order, as no two records have the same position; so does a
// sort in ranges of keys, whatever bounds the ranges. Returns the keys of
// records 0 ... count - 1 in that order.
template <class KeyAt>
KeyRoom sorted_keys(std::size_t count, KeyAt key_at) {
  const auto before = key_order(key_at);
  const bool radix = count >= kRadixFrom && count <= std::numeric_limits<std::uint32_t>::max();
  // Sorts n keys in place (with room for as many in `spare`); the sorted
  // keys end in `keys`.
  const auto sort_into = [&](SortKey* keys, SortKey* spare, std::size_t n) {
    if (n == 0) return;
    if (n < kRadixFrom || spare == nullptr) {
      std::sort(keys, keys + n, before);
      return;
    }
    SortKey* const sorted = radix_sort_prefixes(keys, spare, n);
    for (SortKey* run = sorted; run != sorted + n;) {
      SortKey* end = run + 1;
      while (end != sorted + n && end->hi == run->hi && end->lo == run->lo) ++end;
      if (end - run > 1) std::sort(run, end, before);
      run = end;
    }
    if (sorted != keys) std::copy_n(sorted, n, keys);
  };
  const std::size_t ranges = radix && count >= kRangesFrom ? std::min(kMaxRanges, thread_count()) : 1;
  KeyRoom keys(count);
  std::optional<KeyRoom> spare;
  if (radix) spare.emplace(count);
  if (ranges <= 1) {
    for (std::size_t i = 0; i < count; ++i) keys.data()[i] = sort_key(key_at(i), i);
    sort_into(keys.data(), radix ? spare->data() : nullptr, count);
    return keys;
  }
  // The ranges' bounds: evenly spaced keys of a sorted sample.
  std::vector<SortKey> bounds;
  {
    std::vector<SortKey> sample;
    const std::size_t n = kSamplePerRange * ranges;
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t i = count * j / n;
      sample.push_back(sort_key(key_at(i), i));
    }
    std::sort(sample.begin(), sample.end(), before);
    for (std::size_t r = 1; r < ranges; ++r) bounds.push_back(sample[r * kSamplePerRange]);
  }
  // The records are taken in `ranges` slices of the file, one per thread,
  // to make their keys and find each key's range: how many bounds come
  // before it.
  const auto slice_start = [&](std::size_t t) { return count * t / ranges; };
  std::vector<std::uint8_t> range_of(count);
  std::vector<std::size_t> dealt(ranges * ranges, 0);  // [slice][range]
  run_together(ranges, [&](std::size_t t) {
    std::array<std::size_t, kMaxRanges> in_range{};
    for (std::size_t i = slice_start(t); i < slice_start(t + 1); ++i) {
      const SortKey k = sort_key(key_at(i), i);
      keys.data()[i] = k;
      std::size_t r = 0;
      while (r < bounds.size() && before(bounds[r], k)) ++r;
      range_of[i] = static_cast<std::uint8_t>(r);
      ++in_range[r];
    }
    std::copy_n(in_range.begin(), ranges, dealt.begin() + static_cast<std::ptrdiff_t>(t * ranges));
  });
  // Where each slice's keys of each range go: the ranges one after the
  // other, and in each the slices in file order.
  std::vector<std::size_t> range_start(ranges + 1, 0);
  std::vector<std::size_t> next(ranges * ranges, 0);
  {
    std::size_t at = 0;
    for (std::size_t r = 0; r < ranges; ++r) {
      range_start[r] = at;
      for (std::size_t t = 0; t < ranges; ++t) {
        next[t * ranges + r] = at;
        at += dealt[t * ranges + r];
      }
    }
    range_start[ranges] = at;
  }
  run_together(ranges, [&](std::size_t t) {
    for (std::size_t i = slice_start(t); i < slice_start(t + 1); ++i) {
      spare->data()[next[t * ranges + range_of[i]]++] = keys.data()[i];
    }
  });
  run_together(ranges, [&](std::size_t r) {
    const std::size_t from = range_start[r];
    sort_into(spare->data() + from, keys.data() + from, range_start[r + 1] - from);
  });
  return std::move(*spare);
}

template <class KeyAt>
std::vector<std::size_t> order_of_keys(std::size_t count, KeyAt key_at) {
  const KeyRoom keys = sorted_keys(count, key_at);
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = keys.data()[i].pos;
  return order;
}

// True when the keys of records 0 ... count - 1 ascend strictly: the sort
// would leave them where they are (two equal keys it would swap).
template <class KeyAt>
bool in_key_order(std::size_t count, KeyAt key_at) {
  for (std::size_t i = 1; i < count; ++i) {
    if (compare_bytes(key_at(i - 1), key_at(i)) >= 0) return false;
  }
  return true;
}

// Node keys are worked out once per record, on several threads for many
// records, and live until the sort ends.
template <class KeyAt>
std::vector<std::string> node_keys(std::size_t from, std::size_t to, KeyAt address_at) {
  const std::size_t n = to - from;
  std::vector<std::string> prepared(n);
  const std::size_t slices = n >= kRangesFrom ? std::min(kMaxRanges, thread_count()) : 1;
  run_together(slices, [&](std::size_t t) {
    for (std::size_t i = n * t / slices; i < n * (t + 1) / slices; ++i) {
      prepared[i] = node_sort_key(address_at(from + i));
    }
  });
  return prepared;
}

}  // namespace

// The first records' order: their sorted keys, or none when they are in
// order as they stand (node keys are kept worked out, for the merge).
struct FirstRecordsOrder::Parts {
  std::size_t count = 0;
  bool in_file_order = true;
  KeyRoom keys;
  std::vector<std::string> node_keys;
};

namespace {

// Merges the records from first.count on, sorted alone, into the first
// records' order. `key_at` gives the whole key of any record of the file.
template <class KeyAt>
std::vector<std::size_t> merged_order(const FirstRecordsOrder::Parts& first, std::size_t count, KeyAt key_at) {
  const std::size_t old = first.count;
  const std::size_t added = count - old;
  const KeyRoom sorted_added = sorted_keys(added, [&key_at, old](std::size_t j) { return key_at(old + j); });
  const auto before = key_order(key_at);
  const auto old_key = [&](std::size_t i) {
    return first.in_file_order ? sort_key(key_at(i), i) : first.keys.data()[i];
  };
  // The first of the first records' keys from `from` on that comes after
  // `k`: found by steps doubling from `from`, then halving, as the records
  // appended are mostly far fewer than those before them.
  const auto first_after = [&](std::size_t from, const SortKey& k) {
    std::size_t lo = from, hi = from;
    for (std::size_t step = 1;; step *= 2) {
      hi = lo + step;
      if (hi > old) {
        hi = old;
        break;
      }
      if (before(k, old_key(hi - 1))) break;
      lo = hi;
    }
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (before(k, old_key(mid))) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  };
  std::vector<std::size_t> order(count);
  std::size_t i = 0, at = 0;
  const auto take_first_records = [&](std::size_t to) {
    if (first.in_file_order) {
      for (; i < to; ++i) order[at++] = i;
    } else {
      for (; i < to; ++i) order[at++] = first.keys.data()[i].pos;
    }
  };
  for (std::size_t j = 0; j < added; ++j) {
    SortKey k = sorted_added.data()[j];
    k.pos += old;
    take_first_records(first_after(i, k));
    order[at++] = k.pos;
  }
  take_first_records(old);
  return order;
}

template <class Rec>
auto key_in(const unsigned char* records) {
  return [records](std::size_t i) { return RecordView<Rec>(records + i * Rec::kSize).key(); };
}

}  // namespace

FirstRecordsOrder::FirstRecordsOrder() : parts_(std::make_unique<Parts>()) {}
FirstRecordsOrder::FirstRecordsOrder(FirstRecordsOrder&&) noexcept = default;
FirstRecordsOrder& FirstRecordsOrder::operator=(FirstRecordsOrder&&) noexcept = default;
FirstRecordsOrder::~FirstRecordsOrder() = default;

std::size_t FirstRecordsOrder::size() const { return parts_ ? parts_->count : 0; }

FirstRecordsOrder FirstRecordsOrder::of_areas(const unsigned char* records, std::size_t count) {
  FirstRecordsOrder f;
  Parts& p = *f.parts_;
  const auto key_at = key_in<AreaRecord>(records);
  p.count = count;
  p.in_file_order = in_key_order(count, key_at);
  if (!p.in_file_order) p.keys = sorted_keys(count, key_at);
  return f;
}

FirstRecordsOrder FirstRecordsOrder::of_nodes(const unsigned char* records, std::size_t count) {
  FirstRecordsOrder f;
  Parts& p = *f.parts_;
  p.count = count;
  p.node_keys = node_keys(0, count, key_in<NodeRecord>(records));
  const auto key_at = [&p](std::size_t i) { return std::string_view(p.node_keys[i]); };
  p.in_file_order = in_key_order(count, key_at);
  if (!p.in_file_order) p.keys = sorted_keys(count, key_at);
  return f;
}

std::vector<std::size_t> byte_order(const std::vector<std::string_view>& keys) {
  return order_of_keys(keys.size(), [&keys](std::size_t i) { return keys[i]; });
}

std::vector<std::size_t> area_sort_order(const AreaStatsFile& confs) {
  // The records settled here, once: the keys are then read on several threads.
  confs.settle();
  return order_of_keys(confs.size(), [&confs](std::size_t i) { return confs.key(i); });
}

std::vector<std::size_t> node_sort_order(const NodeStatsFile& nodes) {
  nodes.settle();
  const std::vector<std::string> prepared =
      node_keys(0, nodes.size(), [&nodes](std::size_t i) { return nodes.key(i); });
  return order_of_keys(prepared.size(), [&prepared](std::size_t i) { return std::string_view(prepared[i]); });
}

std::vector<std::size_t> area_sort_order(const AreaStatsFile& confs, const FirstRecordsOrder& first) {
  if (!first.parts_ || first.parts_->count > confs.size()) return area_sort_order(confs);
  confs.settle();
  return merged_order(*first.parts_, confs.size(), [&confs](std::size_t i) { return confs.key(i); });
}

std::vector<std::size_t> node_sort_order(const NodeStatsFile& nodes, const FirstRecordsOrder& first) {
  if (!first.parts_ || first.parts_->count > nodes.size()) return node_sort_order(nodes);
  nodes.settle();
  const FirstRecordsOrder::Parts& p = *first.parts_;
  const std::vector<std::string> added =
      node_keys(p.count, nodes.size(), [&nodes](std::size_t i) { return nodes.key(i); });
  return merged_order(p, nodes.size(), [&p, &added](std::size_t i) {
    return std::string_view(i < p.count ? p.node_keys[i] : added[i - p.count]);
  });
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
