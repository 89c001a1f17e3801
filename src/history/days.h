// The history's days: YYYYMMDD numbers, their day counts (for windows of N
// days) and their written form YYYY-MM-DD.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

// Days since 1970-01-01 of a proleptic Gregorian date.
constexpr int day_count(int yyyymmdd) {
  int y = yyyymmdd / 10000;
  const int m = yyyymmdd / 100 % 100;
  const int d = yyyymmdd % 100;
  y -= m <= 2 ? 1 : 0;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The YYYYMMDD of a day count.
constexpr int day_of_count(int count) {
  const int z = count + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  const int d = doy - (153 * mp + 2) / 5 + 1;
  const int m = mp < 10 ? mp + 3 : mp - 9;
  return (yoe + era * 400 + (m <= 2 ? 1 : 0)) * 10000 + m * 100 + d;
}

inline std::string iso_day(int yyyymmdd) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000 % 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
  return text;
}

// YYYY-MM-DD of a real date as YYYYMMDD; nothing for any other text.
inline std::optional<int> parse_iso_day(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int v = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  if (day_of_count(day_count(v)) != v || v % 100 == 0 || v / 100 % 100 == 0) return std::nullopt;
  return v;
}

// YYMMDD, the form of the report captions, of a YYYYMMDD.
inline std::string short_day(int yyyymmdd) {
  char text[8];
  std::snprintf(text, sizeof text, "%06d", yyyymmdd % 1000000);
  return text;
}

}  // namespace kelvaron
