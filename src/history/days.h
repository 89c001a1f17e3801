// The history's days: YYYYMMDD numbers, their day counts (for windows of N
// days) and their written form YYYY-MM-DD.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace kelvaron {

// Days since 1970-01-01 of a YYYYMMDD, and back.
inline int day_count(int yyyymmdd) {
  return static_cast<int>(days_from_civil(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100));
}

inline int day_of_count(int count) {
  const CivilDate c = civil_from_days(count);
  return c.year * 10000 + c.month * 100 + c.day;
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
  if (!is_civil_date(v / 10000, v / 100 % 100, v % 100)) return std::nullopt;
  return v;
}

// YYMMDD, the form of the report captions, of a YYYYMMDD.
inline std::string short_day(int yyyymmdd) {
  char text[8];
  std::snprintf(text, sizeof text, "%06d", yyyymmdd % 1000000);
  return text;
}

}  // namespace kelvaron
