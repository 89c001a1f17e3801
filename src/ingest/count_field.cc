#include "ingest/count_field.h"

#include <limits>

namespace kelvaron {

namespace {

int digit_value(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16) {
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::int32_t parse_count(std::string_view field) {
  // The log's own fields: digits between spaces in a column of five, taken
  // in one pass (nine digits cannot leave the int32 range).
  if (field.size() <= 9) {
    const std::size_t n = field.size();
    std::size_t i = 0;
    while (i < n && field[i] == ' ') ++i;
    const std::size_t first_digit = i;
    std::int32_t value = 0;
    for (; i < n; ++i) {
      const auto d = static_cast<unsigned>(static_cast<unsigned char>(field[i])) - unsigned{'0'};
      if (d > 9) break;
      value = value * 10 + static_cast<std::int32_t>(d);
    }
    if (i > first_digit) {
      while (i < n && field[i] == ' ') ++i;
      if (i == n) return value;
    }
  }
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  // Most fields are a few decimal digits: nine of them cannot leave the
  // int32 range, so they need no sign, base or limit checks.
  if (!field.empty() && field.size() <= 9) {
    std::int32_t value = 0;
    bool digits = true;
    for (const char c : field) {
      const auto d = static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'};
      if (d > 9) {
        digits = false;
        break;
      }
      value = value * 10 + static_cast<std::int32_t>(d);
    }
    if (digits) return value;
  }
  bool negative = false;
  int base = 10;
  if (!field.empty() && field.front() == '-') {
    negative = true;
    field.remove_prefix(1);
  }
  if (!field.empty() && field.front() == '$') {
    base = 16;
    field.remove_prefix(1);
  }
  if (field.empty()) return 0;
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t value = 0;
  for (const char c : field) {
    const int d = digit_value(c, base);
    if (d < 0) return 0;
    value = value * base + d;
    if (value > kLimit) return 0;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

}  // namespace kelvaron
