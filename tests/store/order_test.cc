#include "store/order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

TEST(NodeSortKey, WorkedExamples) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3:45/6", "003045006000"},
      {"3:45/6.7", "003045006007"},
      {"3:45/6.0", "003045006000"},
      {"45/6", "000045006000"},
      {"3:1234/56", "0031234056000"},
      {"2:250/17", "002250017000"},
      {"", "000000000000"},
      {"3:45", "003000045000"},        // no net separator: the rest is the node part
      {"3:45/6.7.8", "0030450067.8"},  // only the first point splits
      {"a:b/c.d", "00a00b00c00d"},     // parts are taken apart by the separators only
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(node_sort_key(in), out) << in;
}

TEST(NodeSortKey, KeyOrderFollowsCharactersForLongParts) {
  EXPECT_GT(compare_bytes(node_sort_key("3:1234/56"), node_sort_key("3:123/5")), 0);
  EXPECT_LT(compare_bytes(node_sort_key("3:1234/56"), node_sort_key("3:123/999")), 0);
}

TEST(CompareBytes, UnsignedAndPrefixSmaller) {
  EXPECT_LT(compare_bytes("ZETA", "alpha"), 0);
  EXPECT_LT(compare_bytes("ABC", "ABCD"), 0);
  EXPECT_LT(compare_bytes("AB", "AB.X"), 0);
  EXPECT_LT(compare_bytes("A", "\xe9"), 0);
  EXPECT_EQ(compare_bytes("", ""), 0);
}

}  // namespace
}  // namespace kelvaron
