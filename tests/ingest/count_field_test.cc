/*
 * Checks, over one table, how parse_count turns the text of a count field into a signed 32-bit
 * number, with 0 as the answer to whatever it cannot read.
 */
#include "ingest/count_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

TEST(CountField, ReadsDecimalNegativeAndHexadecimalAndCountsAnythingElseAsZero) {
  // The range is judged with the sign: $80000000 is 2147483648, one too many, and gives 0, while
  // -$80000000 is the smallest value and stands. That value is written as -2147483647 - 1 because
  // 2147483648 does not fit an int. Spaces are dropped at the ends only, and tabs not at all.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"12", 12},        {"   12", 12},     {"12   ", 12},   {"  007 ", 7},    {"0", 0},
      {"-3", -3},        {" -3  ", -3},     {"-0", 0},        {"$1F", 31},      {"$1f", 31},
      {"$FFFF", 65535},  {"$0", 0},         {"", 0},          {"     ", 0},     {"-", 0},
      {"$", 0},          {"+5", 0},         {"1 2", 0},       {"12x", 0},       {"x12", 0},
      {"--3", 0},        {"-$5", -5},       {"$-5", 0},       {"$G", 0},        {"1.5", 0},
      {"\t5", 0},        {"5\t", 0},        {std::string("5\0", 2), 0},         {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},    {"2147483648", 0}, {"99999999999999999999", 0},
      {"$7FFFFFFF", 2147483647},            {"$80000000", 0},
      // Both signs together: the minus comes first, then the dollar.
      {"-$1F", -31},     {"-$1f", -31},     {" -$1F ", -31},  {"-$0", 0},       {"-$", 0},
      {"$-1F", 0},       {"$$1F", 0},       {"-$-1F", 0},     {"--$1F", 0},     {"-$ 1F", 0},
      {"- $1F", 0},      {"$ 1F", 0},       {"- 5", 0},       {"-$G", 0},       {"$1F-", 0},
      {"-$80000000", -2147483647 - 1},     {"-$80000001", 0}, {"-2147483649", 0},
      {"$00000001F", 31}, {"-$7FFFFFFF", -2147483647},
      // Nine digits and more, on both sides of the short decimal fields.
      {"999999999", 999999999}, {" 999999999 ", 999999999}, {"0000000012", 12}, {"1234567890", 1234567890},
      {"99999999x", 0},  {"9999999999", 0},
  };
  // The quotes make leading and trailing spaces visible when a field fails.
  for (const auto& [field, value] : cases) EXPECT_EQ(parse_count(field), value) << '"' << field << '"';
}

}  // namespace
}  // namespace kelvaron
