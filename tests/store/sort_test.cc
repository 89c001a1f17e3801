#include "store/sort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

// Records told apart by a counter, with distinct leftover bytes after the
// key, so that any change of bytes shows.
ConfFile areas(const std::vector<std::string>& names) {
  ConfFile f;
  std::int32_t n = 0;
  for (const std::string& name : names) {
    CONF_REC r;
    r.NAME.fill(static_cast<unsigned char>('a' + n));
    r.NAME.set(name);
    r.MSGTOT = n++;
    f.append(r);
  }
  return f;
}

NodeFile nodes(const std::vector<std::string>& addresses) {
  NodeFile f;
  std::int32_t n = 0;
  for (const std::string& a : addresses) {
    NODE_REC r;
    r.NODE.fill(static_cast<unsigned char>('a' + n));
    r.NODE.set(a);
    r.MSGTOTS = n++;
    f.append(r);
  }
  return f;
}

template <class File>
std::vector<std::int32_t> order(const File& f) {
  std::vector<std::int32_t> out;
  for (const auto& r : f.records()) {
    if constexpr (std::is_same_v<File, ConfFile>) out.push_back(r.MSGTOT); else out.push_back(r.MSGTOTS);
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
    ConfFile f = areas(c.keys);
    const std::string before = f.encode();
    TRI_CONFS(f);
    EXPECT_EQ(order(f), c.order) << c.name;
    std::string bytes = f.encode();
    EXPECT_EQ(bytes.size(), before.size()) << c.name;
    // Every record's bytes are those it had at its former position.
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(bytes.substr(i * CONF_REC::kSize, CONF_REC::kSize),
                before.substr(static_cast<std::size_t>(c.order[i]) * CONF_REC::kSize, CONF_REC::kSize))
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
    NodeFile f = nodes(c.keys);
    const std::string before = f.encode();
    TRI_NODES(f);
    EXPECT_EQ(order(f), c.order) << c.name;
    std::string bytes = f.encode();
    for (std::size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(bytes.substr(i * NODE_REC::kSize, NODE_REC::kSize),
                before.substr(static_cast<std::size_t>(c.order[i]) * NODE_REC::kSize, NODE_REC::kSize))
          << c.name;
    }
  }
}

TEST(Sort, TheKeyIndexFollowsTheNewOrder) {
  ConfFile f = areas({"ZOO", "BOOKS", "CARS"});
  TRI_CONFS(f);
  EXPECT_EQ(f.find("BOOKS"), 0u);
  EXPECT_EQ(f.find("CARS"), 1u);
  EXPECT_EQ(f.find("ZOO"), 2u);
}

}  // namespace
}  // namespace kelvaron
