/*
 * Tests the pieces from which reports are assembled, without any statistics: dates in words,
 * centred captions, file names, the header block, and number and percentage cells. The put_
 * functions append to a string owned by the caller, so the order of the calls is the order of the
 * text. Bad dates do not stop anything: they become empty or partial words, and the captions are
 * centred around what is left.
 */
#include "reports/report_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "reports/report_fixture.h"

namespace kelvaron {
namespace {

using testing_support::sp;

TEST(DateInWords, WritesTheDateInWordsWithAFourDigitYear) {
  // The century changes between 79 and 80: 791130 is in 2079 and 800229 in 1980. The month must be
  // two digits from 01 to 12, or the whole result is empty, while a day such as 99 is copied
  // unchecked.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"960115", "January 15, 1996"},
      {"960705", "Jully 05, 1996"},
      {"961231", "December 31, 1996"},
      {"960901", "September 01, 1996"},
      {"000101", "January 01, 2000"},
      {"261221", "December 21, 2026"},
      {"791130", "November 30, 2079"},
      {"800229", "February 29, 1980"},
      {"ab0115", "January 15, 19ab"},   // year characters not digits: "19" and them
      {"9 0115", "January 15, 199 "},
      {"960199", "January 99, 1996"},   // the day is used as it stands
      {"9601", "January , 1996"},       // parts beyond the end are empty
      {"96011", "January 1, 1996"},
      {"961315", ""},
      {"960015", ""},
      {"96 115", ""},
      {"96", ""},
      {"", ""},
  };
  for (const auto& [date, words] : cases) EXPECT_EQ(date_in_words(date), words) << date;
  EXPECT_EQ(date_in_words("960901").size(), 18u);
}

TEST(Captions, CentreTo78Or79) {
  EXPECT_EQ(day_caption("960115"), sp(28) + "Day is January 15, 1996" + sp(28));
  EXPECT_EQ(day_caption("960115").size(), 79u);
  EXPECT_EQ(day_caption("261221"), sp(27) + "Day is December 21, 2026" + sp(27));
  EXPECT_EQ(day_caption("261221").size(), 78u);
  EXPECT_EQ(day_caption(""), sp(36) + "Day is " + sp(36));
  EXPECT_EQ(day_caption("961399"), sp(36) + "Day is " + sp(36));

  EXPECT_EQ(interval_caption("Week", "960108", "960114"),
            sp(16) + "Week from January 08, 1996 to January 14, 1996" + sp(16));
  // Neither date has a valid month, so both turn out empty and the 15 characters that remain get
  // 32 spaces on each side.
  EXPECT_EQ(interval_caption("Month", "xx", "961399"), sp(32) + "Month from  to " + sp(32));
  EXPECT_EQ(total_caption("961014"), sp(14) + "Interval from January 01, 1901 to October 14, 1996" + sp(14));
  EXPECT_EQ(total_caption("010101"), sp(14) + "Interval from January 01, 1901 to January 01, 2001" + sp(14));

  // Each side gets half of what is missing to 78, rounded up: lengths 76 and 77 both get one space
  // per side and come to 78 and 79. From 78 on there is no padding, and longer text is not cut.
  const std::vector<std::pair<std::size_t, std::size_t>> lengths = {
      {0, 78}, {1, 79}, {76, 78}, {77, 79}, {78, 78}, {79, 79}, {100, 100}};
  for (const auto& [in, out] : lengths) {
    const std::string caption = centre_caption(std::string(in, 'x'));
    EXPECT_EQ(caption.size(), out) << in;
    // Without an x both searches find nothing, so there is no position to compare.
    if (in == 0) continue;
    // As many spaces after the text as before it.
    EXPECT_EQ(caption.find('x'), caption.size() - caption.rfind('x') - 1) << in;
  }
}

TEST(ReportFile, NameIsPrefixAndSuffixCutTo255) {
  EXPECT_EQ(report_file_name("reports/stats", "-J.TXT"), "reports/stats-J.TXT");
  EXPECT_EQ(report_file_name("", "-D.TXT"), "-D.TXT");
  // 252 + 3 = 255, so the cut falls inside the suffix; a prefix of 255 leaves no room for it at
  // all.
  EXPECT_EQ(report_file_name(std::string(252, 'p'), "-J.TXT"), std::string(252, 'p') + "-J.");
  EXPECT_EQ(report_file_name(std::string(255, 'p'), "-J.TXT"), std::string(255, 'p'));
}

TEST(ReportFile, HeaderBlock) {
  std::string out;
  // The title brings its own indent; the header writes it as given.
  put_header(out, sp(34) + "Daily Report");
  const auto lines = testing_support::report_lines(out);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], sp(23) + "Traffic Statistics (Kelvaron) v1.00");
  EXPECT_EQ(lines[2], sp(34) + "OS/2 version");
  EXPECT_EQ(lines[3], kCreditsLine);
  EXPECT_EQ(lines[4], sp(34) + std::string(12, '-'));
  EXPECT_EQ(lines[5], sp(34) + "Daily Report");
  EXPECT_EQ(lines[6], sp(37) + "------");
  EXPECT_EQ(lines[1].size(), 58u);
  EXPECT_EQ(lines[6].size(), 43u);
}

TEST(ReportNumbers, RightJustifiedAndWholeWhenWider) {
  // The 64-bit minimum has no positive counterpart, so it cannot be written by negating the value
  // first.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "       0"},
      {123, "     123"},
      {-5, "      -5"},
      {12345678, "12345678"},
      {123456789, "123456789"},
      {-1234567, "-1234567"},
      {-12345678, "-12345678"},
      {4000000000, "4000000000"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [value, text] : cases) {
    // The bar shows that the number is appended and that earlier text is kept.
    std::string out = "|";
    put_number(out, value, 8);
    EXPECT_EQ(out, "|" + text) << value;
  }
}

TEST(ReportNumbers, PercentageCellIsTheExactQuotientRounded) {
  struct Case {
    std::int32_t count;
    std::int64_t total;
    const char* cell;
  };
  // Hundredths of a percent are count * 10000 / total, with halves rounded away from zero: 1 of
  // 800 gives 12.5 and so 0.13. Binary floating point holds 1.005 as slightly less and would give
  // 1.00, hence the demand for an exact quotient. The number is right-justified in 6 columns and
  // followed by a space; without a percentage the cell is 7 spaces.
  const std::vector<Case> cases = {
      {1, 800, "  0.13 "},      // 0.125: an exact half rounds away from zero
      {201, 20000, "  1.01 "},  // 1.005 exactly
      {100, 400, " 25.00 "},
      {400, 400, "100.00 "},
      {0, 300, "  0.00 "},
      {5, 0, "       "},        // a column total of 0: no percentage
      {0, 0, "       "},
      {1, 3, " 33.33 "},
      {2, 3, " 66.67 "},
      {1, 20000, "  0.01 "},    // 0.005
      {1, 20001, "  0.00 "},    // just below the half
      {-1, 800, " -0.13 "},
      {1, -800, " -0.13 "},
      {-1, -800, "  0.13 "},
      {-1, 20000, " -0.01 "},
      {-1, 1000000, "  0.00 "},  // rounds to zero: no minus sign
      {-400, 400, "-100.00 "},   // wider than 6: written whole
      {2000, 1, "200000.00 "},
      {std::numeric_limits<std::int32_t>::max(), 1, "214748364700.00 "},
      {std::numeric_limits<std::int32_t>::min(), 1, "-214748364800.00 "},
      {std::numeric_limits<std::int32_t>::max(), 4294967294, " 50.00 "},  // product beyond 32 bits
      {21474837, 42949674, " 50.00 "},
  };
  for (const Case& c : cases) {
    std::string out;
    put_percentage(out, c.count, c.total);
    EXPECT_EQ(out, c.cell) << c.count << " / " << c.total;
  }
}

}  // namespace
}  // namespace kelvaron
