#include "history/page_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace kelvaron {
namespace {

std::string printf_one_decimal(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Whatever the value, the text printf would write: values at and next to
// half tenths (which printf rounds by the exact binary value), negative
// ones, huge ones and ones that are no number.
TEST(OneDecimal, WritesWhatPrintfWrites) {
  const double cases[] = {0.0, -0.0, 0.05, 0.15, 0.25, 0.35, 0.45, 1.05, 2.675, 0.95, 9.95, 99.95, 999999.95,
                          999999.94, 1e6, 1e6 + 0.05, 123456789.25, -0.04, -0.05, -1.25, -760.0, 0.049999999999,
                          0.0500000001, 12.3, 380.0, 1e300, std::nextafter(0.25, 0.0), std::nextafter(0.25, 1.0),
                          HUGE_VAL, -HUGE_VAL, NAN};
  for (const double v : cases) EXPECT_EQ(one_decimal(v), printf_one_decimal(v)) << v;
  // Every hundredth and a spread of thousandths up to a chart's size, and
  // random values over the whole fast range.
  for (int i = 0; i <= 200000; ++i) {
    const double v = i / 100.0;
    ASSERT_EQ(one_decimal(v), printf_one_decimal(v)) << i;
    const double w = i * 0.001 + 3.0 * (i % 7);
    ASSERT_EQ(one_decimal(w), printf_one_decimal(w)) << i;
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(0.0, 1e6);
  for (int i = 0; i < 200000; ++i) {
    const double v = spread(random);
    ASSERT_EQ(one_decimal(v), printf_one_decimal(v)) << v;
  }
}

}  // namespace
}  // namespace kelvaron
