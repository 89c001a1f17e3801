/*
 * Checks the byte layout of area and node records, and the rules for their strings and counters.
 * Sample records are written as hex text, turned into bytes, decoded, compared field by field and
 * encoded again; the result must equal the input, leftover bytes included. The remaining tests
 * cover length bytes that are too large, storing shorter and longer strings, and additions at the
 * int32 limits.
 */
#include "store/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "store/encoded_records.h"

namespace kelvaron {
namespace {

// Hex digits to bytes; spaces and '|' separate fields and are ignored.
std::string hex(const std::string& text) {
  std::string out;
  // Holds the first digit of a pair, or -1 between pairs.
  int high = -1;
  for (const char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    // Upper-case A to F are skipped as well, so the samples must use lower-case digits.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      // "4c" gives 4 * 16 + 12 = 76, the letter 'L'. A last digit without a partner is dropped,
      // which the size checks in the tests would reveal.
      out.push_back(static_cast<char>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

std::string repeat(const std::string& h, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += h + " ";
  return out;
}

// The pointer leads into s, so the string must outlive its use; the tests keep theirs in a named
// variable.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// "ALPHA", its name bytes after the length holding spaces then leftovers
// "zz", then counters of every sign and size, then five dates.
const std::string kConfHex =
    "05 41 4c 50 48 41 " + repeat("20", 43) + "7a 7a |"  // NAME        0
    "01 00 00 00 | fe ff ff ff |"                        // msgs_day 51, dupes_day 55
    "04 03 02 01 | ff ff ff 7f |"                        // msgs_week 59, dupes_week 63
    "00 00 00 80 | 05 00 00 00 |"                        // msgs_month 67, dupes_month 71
    "06 00 00 00 | 07 00 00 00 |"                        // msgs_year 75, dupes_year 79
    "2c 01 00 00 | 00 00 00 00 |"                        // msgs_total 83, dupes_total 87
    "06 39 36 31 30 31 34 |"                             // week_start 91   961014
    "06 39 36 31 30 30 31 |"                             // month_start 98   961001
    "06 39 36 30 31 30 31 |"                             // year_start 105  960101
    "06 39 35 30 37 30 37 |"                             // first_day 112 950707
    "02 39 36 31 30 31 35";                              // last_day 119 "96", leftovers "1015"

TEST(Records, AreaRecordDecodesAtItsOffsetsAndEncodesToTheSameBytes) {
  const std::string raw = hex(kConfHex);
  // Must hold before decoding, which gets a bare pointer and would read past the end of a shorter
  // string. The last field starts at 119 and takes 7 bytes, which makes 126.
  ASSERT_EQ(raw.size(), AreaRecord::kSize);
  const AreaRecord r = decode_area(bytes(raw));
  EXPECT_EQ(r.name.get(), "ALPHA");
  EXPECT_EQ(r.day.msgs, 1);
  // Counters are stored lowest byte first in two's complement: fe ff ff ff is -2, and 2c 01 00 00
  // below is 44 + 256 = 300.
  EXPECT_EQ(r.day.dupes, -2);
  EXPECT_EQ(r.week.msgs, 0x01020304);
  EXPECT_EQ(r.week.dupes, std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(r.month.msgs, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(r.month.dupes, 5);
  EXPECT_EQ(r.year.msgs, 6);
  EXPECT_EQ(r.year.dupes, 7);
  EXPECT_EQ(r.total.msgs, 300);
  EXPECT_EQ(r.total.dupes, 0);
  EXPECT_EQ(r.week_start.get(), "961014");
  EXPECT_EQ(r.month_start.get(), "961001");
  EXPECT_EQ(r.year_start.get(), "960101");
  EXPECT_EQ(r.first_day.get(), "950707");
  EXPECT_EQ(r.last_day.get(), "96");
  // The leftovers "zz" and "1015" aren't part of any decoded value, yet they must come back in
  // place.
  EXPECT_EQ(encoded(r), raw);
}

// The counters hold 1 to 14 in file order and then -1, so two swapped offsets can't go unnoticed.
const std::string kNodeHex =
    "06 32 3a 32 35 30 2f " + repeat("00", 16) + "41 42 |"  // NODE      0  "2:250/", leftovers
    "01 00 00 00 | 02 00 00 00 |"                           // received_day 25, dupes_day 29
    "03 00 00 00 | 04 00 00 00 |"                           // received_week 33, dupes_week 37
    "05 00 00 00 | 06 00 00 00 |"                           // received_month 41, dupes_month 45
    "07 00 00 00 | 08 00 00 00 |"                           // received_year 49, dupes_year 53
    "09 00 00 00 | 0a 00 00 00 |"                           // received_total 57, dupes_total 61
    "0b 00 00 00 | 0c 00 00 00 | 0d 00 00 00 |"             // sent_day 65, sent_week 69, sent_month 73
    "0e 00 00 00 | ff ff ff ff |"                           // sent_year 77, sent_total 81
    "06 39 36 31 30 31 34 |"                                // week_start 85
    "06 39 36 31 30 30 31 |"                                // month_start 92
    "06 39 36 30 31 30 31 |"                                // year_start 99
    "06 39 35 30 37 30 37 |"                                // first_day 106
    "06 39 36 31 30 31 35";                                 // last_day 113

TEST(Records, NodeRecordDecodesAtItsOffsetsAndEncodesToTheSameBytes) {
  const std::string raw = hex(kNodeHex);
  ASSERT_EQ(raw.size(), NodeRecord::kSize);
  const NodeRecord r = decode_node(bytes(raw));
  EXPECT_EQ(r.address.get(), "2:250/");
  // Listed in file order: received and dupes for each period, then the five sent counts.
  const std::int32_t counters[] = {r.day.received, r.day.dupes, r.week.received, r.week.dupes, r.month.received,
                                   r.month.dupes, r.year.received,   r.year.dupes,  r.total.received, r.total.dupes,
                                   r.day.sent, r.week.sent,  r.month.sent, r.year.sent, r.total.sent};
  // Stops before the fifteenth counter, the sent total, which holds -1 and is checked by itself.
  for (int i = 0; i < 14; ++i) EXPECT_EQ(counters[i], i + 1) << "counter " << i;
  EXPECT_EQ(r.total.sent, -1);
  EXPECT_EQ(r.week_start.get(), "961014");
  EXPECT_EQ(r.month_start.get(), "961001");
  EXPECT_EQ(r.year_start.get(), "960101");
  EXPECT_EQ(r.first_day.get(), "950707");
  EXPECT_EQ(r.last_day.get(), "961015");
  EXPECT_EQ(encoded(r), raw);
}

TEST(Records, LengthByteAboveTheCapacityReadsAsTheCapacityAndIsKept) {
  std::string raw = hex(kNodeHex);
  // Claims 255 characters where the field has room for 24.
  raw[0] = static_cast<char>(0xff);
  for (std::size_t i = 1; i <= 24; ++i) raw[i] = static_cast<char>('a' + i % 26);
  // Taken at its word, 9 would run into the month_start field; only the six characters of "961014"
  // may be read.
  raw[85] = 9;  // week_start, capacity 6
  const NodeRecord r = decode_node(bytes(raw));
  EXPECT_EQ(r.address.length(), 24u);
  EXPECT_EQ(r.address.get(), raw.substr(1, 24));
  EXPECT_EQ(r.week_start.get(), "961014");
  // The length bytes 255 and 9 are written back as they were, not as the 24 and 6 used for
  // reading.
  EXPECT_EQ(encoded(r), raw);
}

TEST(Records, StoringAStringWritesItsLengthAndCharactersOnly) {
  FixedString<6> d;
  d.set("961015");
  d.set("97");
  EXPECT_EQ(d.get(), "97");
  // "97" replaces the length and the first two characters and leaves "1015" from the earlier date.
  // The literal is split because the hex escape would otherwise take in the digits that follow it.
  EXPECT_EQ(std::string(d.raw.begin(), d.raw.end()), std::string("\x02" "971015", 7));
  FixedString<24> n;
  // 28 characters go into room for 24, so the last four are cut.
  n.set("1234567890123456789012345678");
  EXPECT_EQ(n.get(), "123456789012345678901234");
}

TEST(Records, AddingACountSaturatesAtTheInt32Limits) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(add_count(5, -3), 2);
  // Zero is no lower bound: a count may become negative.
  EXPECT_EQ(add_count(0, -3), -3);
  EXPECT_EQ(add_count(kMax - 1, 5), kMax);
  EXPECT_EQ(add_count(kMax, kMax), kMax);
  EXPECT_EQ(add_count(kMin + 1, -5), kMin);
  // Opposite extremes need no clamping: -2147483648 + 2147483647 is -1.
  EXPECT_EQ(add_count(kMin, kMax), -1);
}

}  // namespace
}  // namespace kelvaron
