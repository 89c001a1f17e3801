#include "store/sort.h"

#include "ingest/dates.h"
#include "platform/parallel.h"
#include "platform/threads_setting.h"
#include "store/order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kelvaron {
namespace {

// Records told apart by a counter, with distinct leftover bytes after the
// key, so that any change of bytes shows.
AreaStatsFile areas(const std::vector<std::string>& names) {
  AreaStatsFile f;
  std::int32_t n = 0;
  for (const std::string& name : names) {
    AreaRecord r;
    r.name.fill(static_cast<unsigned char>('a' + n));
    r.name.set(name);
    r.total.msgs = n++;
    f.append(r);
  }
  return f;
}

NodeStatsFile nodes(const std::vector<std::string>& addresses) {
  NodeStatsFile f;
  std::int32_t n = 0;
  for (const std::string& a : addresses) {
    NodeRecord r;
    r.address.fill(static_cast<unsigned char>('a' + n));
    r.address.set(a);
    r.total.sent = n++;
    f.append(r);
  }
  return f;
}

template <class File>
std::vector<std::int32_t> order(const File& f) {
  std::vector<std::int32_t> out;
  for (const auto& r : f.records()) {
    if constexpr (std::is_same_v<File, AreaStatsFile>) out.push_back(r.total.msgs); else out.push_back(r.total.sent);
  }
  return out;
}

struct SortCase {
  const char* name;
  std::vector<std::string> keys;
  std::vector<std::int32_t> order;  // the records' former positions, in their new order
};

TEST(Sort, AreasComeOutInUnsignedByteOrderOfTheirNames) {
  const std::vector<SortCase> cases = {
      {"empty", {}, {}},
      {"one", {"B"}, {0}},
      {"two out of order", {"B", "A"}, {1, 0}},
      {"three", {"ZOO", "BOOKS", "CARS"}, {1, 2, 0}},
      {"upper case first", {"alpha", "ZETA"}, {1, 0}},
      {"prefix first", {"ABCD", "ABC"}, {1, 0}},
      {"dot after end", {"AB.X", "AB"}, {1, 0}},
      {"high bytes last", {"\xe9t\xe9", "zz", "\x01"}, {2, 1, 0}},
      {"leading space first", {"A", " B"}, {1, 0}},
      {"equal keys reversed", {"X", "A", "X", "X"}, {1, 3, 2, 0}},
  };
  for (const SortCase& c : cases) {
    AreaStatsFile f = areas(c.keys);
    const std::string before = f.encode();
    sort_areas(f);
    EXPECT_EQ(order(f), c.order) << c.name;
    std::string bytes = f.encode();
    EXPECT_EQ(bytes.size(), before.size()) << c.name;
    // Every record's bytes are those it had at its former position.
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(bytes.substr(i * AreaRecord::kSize, AreaRecord::kSize),
                before.substr(static_cast<std::size_t>(c.order[i]) * AreaRecord::kSize, AreaRecord::kSize))
          << c.name;
    }
  }
}

TEST(Sort, NodesComeOutInTheOrderOfTheirKeys) {
  const std::vector<SortCase> cases = {
      {"two out of order", {"2:250/17.1", "2:250/17"}, {1, 0}},
      {"long part shifts the key", {"2:250/17", "2:1000/5"}, {1, 0}},
      {"equal keys reversed", {"2:250/17", "2:250/17.0"}, {1, 0}},
      {"equal keys reversed among others", {"2:250/17.0", "1:1/1", "2:250/17", "3:1/1", "2:250/17.000"}, {1, 4, 2, 0, 3}},
      {"zone then net then node then point", {"2:1/2.1", "1:9/9", "2:1/2", "2:1/1.5", "1:10/1"}, {1, 4, 3, 2, 0}},
      {"without zone or net", {"3:45/6", "45/6", "6"}, {2, 1, 0}},
  };
  for (const SortCase& c : cases) {
    NodeStatsFile f = nodes(c.keys);
    const std::string before = f.encode();
    sort_nodes(f);
    EXPECT_EQ(order(f), c.order) << c.name;
    std::string bytes = f.encode();
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(bytes.substr(i * NodeRecord::kSize, NodeRecord::kSize),
                before.substr(static_cast<std::size_t>(c.order[i]) * NodeRecord::kSize, NodeRecord::kSize))
          << c.name;
    }
  }
}

// The order the insertion gives: each record in turn goes before the first
// placed one whose key is not smaller, comparing bytes unsigned.
std::vector<std::int32_t> insertion_order(const std::vector<std::string>& keys) {
  std::vector<std::int32_t> placed;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto at = placed.begin();
    while (at != placed.end() && compare_bytes(keys[static_cast<std::size_t>(*at)], keys[i]) < 0) ++at;
    placed.insert(at, static_cast<std::int32_t>(i));
  }
  return placed;
}

// Keys from a few characters, so that many share long beginnings (past the
// 16 bytes compared first), repeat, or are beginnings of others; NUL and
// 0xFF bytes among them.
std::vector<std::string> crowded_keys(std::size_t n, std::size_t max_length, std::uint32_t seed) {
  const std::string alphabet = std::string("AB.\xff", 4) + std::string(1, '\0');
  std::vector<std::string> keys;
  std::uint32_t x = seed;
  const auto next = [&x] { return x = x * 1664525U + 1013904223U; };
  for (std::size_t i = 0; i < n; ++i) {
    std::string key = next() % 3 == 0 ? "COMMON.PREFIX.OF.MANY." : "";
    const std::size_t length = next() % (max_length - key.size() + 1);
    for (std::size_t j = 0; j < length; ++j) key += alphabet[(next() >> 8) % (next() % 4 == 0 ? 5 : 2)];
    keys.push_back(key.substr(0, max_length));
  }
  return keys;
}

TEST(Sort, LargeFilesComeOutInTheInsertionOrder) {
  // Large enough for the radix path; the expected order is the insertion's.
  for (const std::size_t n : {2047u, 2048u, 3001u}) {
    const std::vector<std::string> names = crowded_keys(n, 50, static_cast<std::uint32_t>(n));
    AreaStatsFile f = areas(names);
    sort_areas(f);
    // Written straight after the sort, and again once the records have moved.
    const std::string written = f.encode();
    EXPECT_EQ(order(f), insertion_order(names)) << n << " areas";
    EXPECT_EQ(f.encode(), written) << n << " areas";
  }
  std::vector<std::string> addresses;
  std::vector<std::string> prepared;
  std::uint32_t x = 7;
  for (std::size_t i = 0; i < 2600; ++i) {
    x = x * 1664525U + 1013904223U;
    std::string a = std::to_string(x % 3 + 1) + ":" + std::to_string((x >> 4) % 40) + "/" + std::to_string((x >> 12) % 300);
    if ((x >> 20) % 4 == 0) a.append(".").append(std::to_string((x >> 24) % 9));
    addresses.push_back(a);
    prepared.push_back(node_sort_key(a));
  }
  NodeStatsFile f = nodes(addresses);
  sort_nodes(f);
  const std::string written = f.encode();
  EXPECT_EQ(order(f), insertion_order(prepared));
  EXPECT_EQ(f.encode(), written);
}

// The insertion's order for any number of keys: ascending bytes, equal
// keys by descending position (what insertion_order gives, without its
// quadratic time).
std::vector<std::int32_t> key_then_later_first(const std::vector<std::string>& keys) {
  std::vector<std::int32_t> out(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) out[i] = static_cast<std::int32_t>(i);
  std::sort(out.begin(), out.end(), [&keys](std::int32_t a, std::int32_t b) {
    const int c = compare_bytes(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
    return c != 0 ? c < 0 : a > b;
  });
  return out;
}

// Large files are sorted in ranges of keys on several threads: whatever the
// threads, the ranges' bounds falling among equal keys and equal prefixes,
// the order is the one of a single sort.
TEST(Sort, FilesSortedOnSeveralThreadsComeOutInTheSameOrder) {
  struct Case {
    const char* threads;
    std::size_t n;
  };
  const Case cases[] = {{"1", 16384}, {"2", 16384}, {"4", 16384}, {"3", 20011}, {"8", 40000}};
  for (const Case& c : cases) {
    const ThreadsSetting setting(c.threads);
    const std::vector<std::string> names = crowded_keys(c.n, 50, static_cast<std::uint32_t>(c.n) + 1);
    AreaStatsFile f = areas(names);
    sort_areas(f);
    EXPECT_EQ(order(f), key_then_later_first(names)) << c.n << " areas on " << c.threads << " threads";

    std::vector<std::string> addresses;
    std::vector<std::string> prepared;
    std::uint32_t x = static_cast<std::uint32_t>(c.n);
    for (std::size_t i = 0; i < c.n; ++i) {
      x = x * 1664525U + 1013904223U;
      std::string a = std::to_string(x % 3 + 1) + ":" + std::to_string((x >> 4) % 40) + "/" + std::to_string((x >> 12) % 300);
      if ((x >> 20) % 4 == 0) a.append(".").append(std::to_string((x >> 24) % 9));
      addresses.push_back(a);
      prepared.push_back(node_sort_key(a));
    }
    NodeStatsFile g = nodes(addresses);
    sort_nodes(g);
    EXPECT_EQ(order(g), key_then_later_first(prepared)) << c.n << " nodes on " << c.threads << " threads";
  }
}

// The order of a file's first records, worked out before more are appended,
// with the appended ones merged in, is the order of one sort of the whole
// file, whatever the first records and the appended ones are.
struct MergeCase {
  const char* name;
  std::vector<std::string> first;  // the keys the file holds
  std::vector<std::string> added;  // the keys appended afterwards
};

std::vector<std::string> numbered(const char* stem, std::size_t from, std::size_t n, std::size_t step = 1) {
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back(stem + std::to_string(100000 + from + i * step));
  return keys;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<MergeCase> merge_cases() {
  const std::string long_prefix = "COMMON.PREFIX.OF.MANY.AREAS.";  // past the 16 bytes compared first
  const std::vector<std::string> crowded = crowded_keys(3000, 50, 11);
  const std::vector<std::string> many = crowded_keys(20000, 50, 12);
  return {
      {"no records", {}, {}},
      {"one record, none added", {"B"}, {}},
      {"one record, one added before it", {"B"}, {"A"}},
      {"one record, one added after it", {"B"}, {"C"}},
      {"none first, all added", {}, {"ZOO", "BOOKS", "CARS", "ALPHA"}},
      {"none added", {"ZOO", "BOOKS", "CARS"}, {}},
      {"first in order, added among them", {"B", "D", "F"}, {"E", "A", "G", "C"}},
      {"first out of order", {"F", "B", "D"}, {"C", "G", "A"}},
      {"equal keys among the first", {"X", "A", "X", "M"}, {"B", "Y"}},
      {"first in order but for two equal keys", {"A", "B", "B", "C"}, {"BB"}},
      {"equal keys among the added", {"M"}, {"X", "A", "X", "X"}},
      {"added keys equal to first ones", {"M", "X", "A"}, {"X", "A", "M", "N"}},
      {"prefixes of one another", {"ABC", "AB", "ABCD"}, {"A", "ABCDE", "ABC"}},
      {"long shared prefixes",
       {long_prefix + "C", long_prefix + "A", long_prefix + "CC"},
       {long_prefix + "B", long_prefix + "CB", long_prefix, long_prefix + "A"}},
      {"first sorted, long, added at both ends and inside",
       numbered("AREA.", 0, 4000, 2), joined(numbered("AREA.", 1, 300, 13), {"A", "ZZZ"})},
      {"first sorted but for its last record", joined(numbered("AREA.", 0, 3000), {"AREA.0"}), {"AREA.5"}},
      {"many first out of order, a few added", crowded, crowded_keys(50, 50, 13)},
      {"few first, many added", crowded_keys(40, 50, 14), crowded},
      {"many first, many added, on several threads",
       many, crowded_keys(18000, 50, 15)},
  };
}

// Node addresses whose keys sort apart from their bytes, with equal keys
// from different addresses.
std::vector<std::string> addresses(std::size_t n, std::uint32_t seed) {
  std::vector<std::string> out;
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525U + 1013904223U;
    std::string a = std::to_string(x % 3 + 1) + ":" + std::to_string((x >> 4) % 40) + "/" + std::to_string((x >> 12) % 300);
    if ((x >> 20) % 4 == 0) a.append(".").append(std::to_string((x >> 24) % 9));
    if ((x >> 28) % 8 == 0) a.append(".0");
    out.push_back(a);
  }
  return out;
}

std::vector<MergeCase> node_merge_cases() {
  return {
      {"none added", {"2:250/17", "1:1/1"}, {}},
      {"all added", {}, {"2:250/17", "1:1/1", "2:1000/5"}},
      {"one record, one added", {"2:250/17"}, {"2:25/17"}},
      {"equal keys first and added", {"2:250/17", "1:1/1"}, {"2:250/17.0", "1:1/1.000", "2:250/17"}},
      {"first in key order, not in byte order", {"2:99/1", "2:250/17", "2:1000/5"}, {"2:100/1", "3:1/1"}},
      {"many first, a few added", addresses(5000, 3), addresses(30, 4)},
      {"many first, many added, on several threads", addresses(20000, 5), addresses(17000, 6)},
  };
}

template <class File>
std::vector<std::int32_t> merged_order_of(const MergeCase& c, File (*make)(const std::vector<std::string>&)) {
  File f = make(c.first);
  FirstRecordsOrder first;
  if constexpr (std::is_same_v<File, AreaStatsFile>) {
    first = FirstRecordsOrder::of_areas(f.hold_room(), f.size());
  } else {
    first = FirstRecordsOrder::of_nodes(f.hold_room(), f.size());
  }
  EXPECT_EQ(first.size(), c.first.size()) << c.name;
  const File added = make(joined(c.first, c.added));
  for (std::size_t i = c.first.size(); i < added.size(); ++i) f.append(added[i]);
  std::vector<std::size_t> order;
  if constexpr (std::is_same_v<File, AreaStatsFile>) {
    order = area_sort_order(f, first);
  } else {
    order = node_sort_order(f, first);
  }
  f.release_room();
  std::vector<std::int32_t> out;
  for (const std::size_t i : order) out.push_back(static_cast<std::int32_t>(i));
  return out;
}

TEST(Sort, AppendedRecordsMergedIntoTheFirstRecordsOrderComeOutAsInOneSort) {
  for (const MergeCase& c : merge_cases()) {
    EXPECT_EQ(merged_order_of<AreaStatsFile>(c, areas), key_then_later_first(joined(c.first, c.added))) << c.name;
  }
  for (const MergeCase& c : node_merge_cases()) {
    std::vector<std::string> prepared;
    for (const std::string& a : joined(c.first, c.added)) prepared.push_back(node_sort_key(a));
    EXPECT_EQ(merged_order_of<NodeStatsFile>(c, nodes), key_then_later_first(prepared)) << c.name;
  }
}

// The first records' order is worked out on another thread while records
// are appended, past the room the file had, and the first ones counted in
// place: it reads the keys where the records lay, which stay there.
TEST(Sort, TheFirstRecordsOrderIsWorkedOutWhileTheFileGrows) {
  const std::vector<std::string> first = crowded_keys(20000, 50, 21);
  const std::vector<std::string> more = crowded_keys(30000, 50, 22);
  AreaStatsFile f = areas(first);
  FirstRecordsOrder order;
  {
    const unsigned char* room = f.hold_room();
    Background ordered([&order, room, n = f.size()] { order = FirstRecordsOrder::of_areas(room, n); });
    const AreaStatsFile added = areas(joined(first, more));
    for (std::size_t i = 0; i < first.size(); ++i) f.at(i).add_to_every_period(1, 1);
    for (std::size_t i = first.size(); i < added.size(); ++i) f.append(added[i]);
    ordered.wait();
    ASSERT_NE(f.view(0).bytes(), room) << "the appends were to move the records";
  }
  const std::vector<std::size_t> merged = area_sort_order(f, order);
  f.release_room();
  EXPECT_EQ(merged, area_sort_order(f));
}

TEST(Sort, TheKeyIndexFollowsTheNewOrder) {
  AreaStatsFile f = areas({"ZOO", "BOOKS", "CARS"});
  sort_areas(f);
  EXPECT_EQ(f.find("BOOKS"), 0u);
  EXPECT_EQ(f.find("CARS"), 1u);
  EXPECT_EQ(f.find("ZOO"), 2u);
}

}  // namespace
}  // namespace kelvaron
