/*
 * Turns the system time into local dates and a UTC text, and converts between dates and day counts
 * through the C++ chrono calendar, which settles leap years and month lengths.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>

namespace kelvaron {

CivilDate SystemClock::today() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  CivilDate d;
  d.year = local.tm_year + 1900;
  d.month = local.tm_mon + 1;
  d.day = local.tm_mday;
  d.weekday = local.tm_wday;
  return d;
}

}  // namespace kelvaron

namespace kelvaron {

long days_from_civil(int y, int m, int d) {
  using namespace std::chrono;
  // Month must be 1 to 12; a day past the month's end is added on from its first day, so
  // 2023-02-30 gives the count of 2023-03-02.
  const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  return sys_days{date}.time_since_epoch().count();
}

CivilDate civil_from_days(long z) {
  using namespace std::chrono;
  const sys_days count{days{z}};
  const year_month_day date{count};
  CivilDate c;
  c.year = static_cast<int>(date.year());
  c.month = static_cast<int>(static_cast<unsigned>(date.month()));
  c.day = static_cast<int>(static_cast<unsigned>(date.day()));
  // Counted with Sunday as 0, so day 0 gives 4, a Thursday.
  c.weekday = static_cast<int>(weekday{count}.c_encoding());
  return c;
}

bool is_civil_date(int y, int m, int d) {
  using namespace std::chrono;
  // Checked before the conversion, because chrono's month and day types hold only small values and
  // a large number might turn into a valid one.
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  return year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}.ok();
}

std::string utc_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

}  // namespace kelvaron
