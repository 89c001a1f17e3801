/*
 * Pins down how the date of a log line becomes six digits, year first, and how such dates compare.
 * The comparisons rest on a window for two-digit years, 80 to 99 before 00 to 79, which the
 * full_year test checks by itself.
 */
#include "ingest/dates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

TEST(DateOfLogLine, WorkedExamples) {
  // The year, month and day are taken from fixed columns and put together before the first space
  // becomes a zero: " 5 Jan 98" gives "9801 5" and then "980105". Without its leading space "5 Jan
  // 98" is one column off, so the month is not found and just the "8" of the year is left.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12 Jan 98", "980112"},
      {" 5 Jan 98", "980105"},
      {"05 Jan 98", "980105"},
      {"12 jan 98", "98"},
      {"5 Jan 98", "8"},
      {"31 Dec 96", "961231"},
      {"01 Jan 00", "000101"},
      {" 1 Dec 96", "961201"},
      {"15 Xyz 96", "96"},
      {"15 Oct  6", "061015"},  // a space in the year becomes the zero
      {"", ""},
      {"15 Oct", "1015"},  // no year: the month and day follow an empty year
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(date_of_log_line(in), out) << '"' << in << '"';
}

TEST(DateOfLogLine, OnlyTheFirstSpaceBecomesAZero) {
  // Put together, this is " 801 5"; the zero goes to the year, and the space of the day stays.
  EXPECT_EQ(date_of_log_line(" 5 Jan  8"), "0801 5");
}

TEST(DateOrder, CenturyWindowOrdersAcrossTheYear2000) {
  struct Case {
    const char* later;
    const char* earlier;
  };
  const std::vector<Case> cases = {
      {"000105", "991231"}, {"261222", "981231"}, {"791231", "800101"} /* 2079 after 1980 */,
      {"961016", "961015"}, {"961015", ""},       {"x", "961015"} /* no digits: the text itself */,
      {"961015", "9610"} /* a shorter date is a prefix, so earlier */, {"00x", "99"}, {"20", "19"},
      {"9", "1"} /* neither has a century: the texts */, {"991231", "0"} /* "19991231" against "0" */,
  };
  // Both directions are asked, so an order that called two dates later than each other would fail.
  for (const Case& c : cases) {
    EXPECT_TRUE(date_later(c.later, c.earlier)) << c.later << " > " << c.earlier;
    EXPECT_FALSE(date_later(c.earlier, c.later)) << c.earlier << " > " << c.later;
  }
  EXPECT_FALSE(date_later("", ""));
  EXPECT_FALSE(date_later("961015", "961015"));
  EXPECT_FALSE(date_later("", "961015"));
}

TEST(DateOrder, FullYearWindow) {
  EXPECT_EQ(full_year("80"), 1980);
  EXPECT_EQ(full_year("99"), 1999);
  EXPECT_EQ(full_year("00"), 2000);
  EXPECT_EQ(full_year("79"), 2079);
  EXPECT_EQ(full_year("9"), std::nullopt);
  EXPECT_EQ(full_year("9x"), std::nullopt);
  EXPECT_EQ(full_year(""), std::nullopt);
}

TEST(DateOrder, BetweenIncludesBothBounds) {
  EXPECT_TRUE(date_between("961014", "961014", "961020"));
  EXPECT_TRUE(date_between("961014", "961020", "961020"));
  EXPECT_FALSE(date_between("961014", "961013", "961020"));
  // The lower bound is in 1999 and the upper one in 2000, so as plain text no date would lie
  // between them.
  EXPECT_TRUE(date_between("991230", "000102", "000105"));
}

}  // namespace
}  // namespace kelvaron
